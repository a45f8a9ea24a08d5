#include <fcntl.h>
#include <sys/file.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Display tests take the keyboard focus, the pointer and the clipboard of their X server, so two
// of them never share one. Under scripts/test.sh, CTest hands each display test a server of its
// own from a pool ("id:<display number>,slots:1"); run any other way, display tests on the same
// server take turns through a lock file, held until the process ends.
void claimDisplay() {
  if (!std::getenv("TOLVEK_TEST_NEEDS_DISPLAY")) return;
  if (const char* group = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY")) {
    const std::string allocation = group;
    if (allocation.rfind("id:", 0) == 0) {
      const size_t comma = allocation.find(',');
      const std::string id = allocation.substr(3, comma == std::string::npos ? std::string::npos : comma - 3);
      setenv("DISPLAY", (":" + id).c_str(), 1);
      return;
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (!display) return;
  std::string name = "/tmp/.tolvek-test-display-";
  for (const char* c = display; *c; ++c) name += (*c == '/' || *c == ':') ? '_' : *c;
  name += ".lock";
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);  // released when the process ends
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  claimDisplay();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
