# tolvek_module(NAME <target> [DEPS <targets...>] [PCH <headers...> | PCH_REUSE <target>])
# One static library per source folder, built from every .cpp in that folder (not its subfolders).
# Modules register themselves so that libapp.so can take them all in.
function(tolvek_module)
  cmake_parse_arguments(M "" "NAME;PCH_REUSE" "DEPS;PCH" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${M_NAME} STATIC ${srcs})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  if(M_PCH)
    target_precompile_headers(${M_NAME} PRIVATE ${M_PCH})
  elseif(M_PCH_REUSE)
    # One precompiled header shared by modules with the same heavy includes (gtkmm).
    target_precompile_headers(${M_NAME} REUSE_FROM ${M_PCH_REUSE})
  endif()
  set_property(GLOBAL APPEND PROPERTY TOLVEK_APP_MODULES ${M_NAME})
endfunction()

# tolvek_test(NAME <exe> DEPS <targets...> LABELS <kind> [more labels...] [WRAPPER <cmd...>])
# One test program per test folder from every *_test.cpp in it; each test case is its own CTest test.
# LABELS names what the tests need, one of TOLVEK_TEST_KINDS:
#   unit      nothing: no network, no display
#   loopback  sockets on 127.0.0.1 (the fake homeserver, a loopback server)
#   display   an X display (GTK widgets, the embedder, the runner)
#   slow      more than about a minute (fuzzing, sanitizer builds); `test.sh --quick` leaves them out
set(TOLVEK_TEST_KINDS unit loopback display slow)
set(TOLVEK_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of the test programs' own files")
function(tolvek_check_test_labels what labels)
  foreach(kind ${TOLVEK_TEST_KINDS})
    if(kind IN_LIST labels)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${what}: LABELS must name one of ${TOLVEK_TEST_KINDS} (got '${labels}')")
endfunction()

# FILES <a_test.cpp...> builds the program from just those files of the folder, for tests that need
# less (or more) than the folder's others; such calls come before the folder's globbing call, which
# then leaves their files out.
function(tolvek_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "DEPS;LABELS;WRAPPER;SOURCES;FILES" ${ARGN})
  tolvek_check_test_labels(${T_NAME} "${T_LABELS}")
  # The tests of the core layers (base, l10n, core/*) also carry the label core, and
  # tolvek_core_tests builds just their programs: the sanitizer build CI runs by default.
  file(RELATIVE_PATH test_folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(test_folder MATCHES "^(base|l10n|core)(/|$)")
    list(APPEND T_LABELS core)
  endif()
  get_directory_property(claimed TOLVEK_CLAIMED_TEST_FILES)
  get_directory_property(globbed TOLVEK_TEST_FOLDER_GLOBBED)
  if(T_FILES)
    if(globbed)
      message(FATAL_ERROR "${T_NAME}: a tolvek_test with FILES must come before the folder's globbing one")
    endif()
    set(srcs)
    foreach(f ${T_FILES})
      list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY TOLVEK_CLAIMED_TEST_FILES ${srcs})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(claimed)
      list(REMOVE_ITEM srcs ${claimed})
    endif()
    set_property(DIRECTORY PROPERTY TOLVEK_TEST_FOLDER_GLOBBED TRUE)
  endif()
  add_executable(${T_NAME} ${srcs} ${T_SOURCES})
  # Test code gains nothing from full optimisation, and compiles much faster without it.
  target_compile_options(${T_NAME} PRIVATE ${TOLVEK_TEST_OPTIMIZE})
  # Programs that link an interface module read gtkmm in nearly every file: theirs includes it.
  set(pch tolvek_test_pch)
  foreach(dep ${T_DEPS})
    if(dep MATCHES "^tolvek_ui")
      set(pch tolvek_ui_test_pch)
    endif()
  endforeach()
  target_precompile_headers(${T_NAME} REUSE_FROM ${pch})
  # Per kind, the programs that run those tests: the sanitizer build makes only some kinds.
  foreach(kind ${T_LABELS})
    set_property(GLOBAL APPEND PROPERTY TOLVEK_TEST_PROGRAMS_${kind} ${T_NAME})
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest tolvek_test_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_WRAPPER)
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${T_WRAPPER})
  endif()
  # A display test owns its X server's keyboard focus, pointer and clipboard while it runs. With
  # a resource file naming a pool of servers (scripts/test.sh), CTest gives each running display
  # test one of its own; without one, the tests' main makes those on one server take turns.
  set(display_props)
  if("display" IN_LIST T_LABELS)
    set(display_props RESOURCE_GROUPS display:1 ENVIRONMENT TOLVEK_TEST_NEEDS_DISPLAY=1)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${display_props} TIMEOUT ${T_TIMEOUT})
  # The discovered tests' properties travel as one flat list, where a list of labels would lose
  # all but its first; the labels are set after discovery instead, from the list of test names.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${labels_file}"
       "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
