// Builds the precompiled header that every test program shares (see CMakeLists.txt). The program
// is never run. It has no main of its own: it takes the test programs' one from tolvek_test_main,
// so that it links exactly as they do (an own main met that one whenever the linker pulled
// test_main.o in for another of its symbols, as in the sanitized build).
