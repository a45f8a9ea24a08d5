# Configures, builds and runs the ThreadSanitizer build of the frame hand-off test.
# Arguments: SOURCE_DIR (the project), WORK_DIR (a folder in the build tree), GENERATOR.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/video_player/tsan -B ${WORK_DIR} -G ${GENERATOR}
          -DTOLVEK_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Debug
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the sanitizer build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the sanitizer build failed")
endif()
set(ENV{TSAN_OPTIONS} "halt_on_error=1 second_deadlock_stack=1 exitcode=66")
execute_process(COMMAND ${WORK_DIR}/texture_handoff_tsan RESULT_VARIABLE ran
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
# Kernels with more address-space randomisation than the sanitizer's memory layout allows make
# it stop before the first test; without randomisation the same binary runs.
if(NOT ran EQUAL 0 AND out MATCHES "unexpected memory mapping")
  find_program(SETARCH setarch)
  if(SETARCH)
    execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${SETARCH} ${machine} -R ${WORK_DIR}/texture_handoff_tsan
                    RESULT_VARIABLE ran OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
endif()
message("${out}")
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the hand-off test failed under ThreadSanitizer (${ran})")
endif()
if(NOT out MATCHES "\\[  PASSED  \\]")
  message(FATAL_ERROR "the hand-off test did not run")
endif()
