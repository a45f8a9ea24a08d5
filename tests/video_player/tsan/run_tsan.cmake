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
execute_process(COMMAND ${WORK_DIR}/texture_handoff_tsan RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the hand-off test failed under ThreadSanitizer (${ran})")
endif()
