// Builds the precompiled header that every test program shares (see CMakeLists.txt); the program
// itself does nothing.
int main() { return 0; }
