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

# tolvek_test(NAME <exe> DEPS <targets...> [LABELS ...] [WRAPPER <cmd...>])
# One test program per test folder from every *_test.cpp in it; each test case is its own CTest test.
function(tolvek_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "DEPS;LABELS;WRAPPER;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${T_NAME} ${srcs} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest tolvek_test_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_WRAPPER)
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${T_WRAPPER})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
