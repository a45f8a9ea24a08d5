#include <fcntl.h>
#include <sys/file.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>

extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GLib keeps quark names in one array, which it replaces with a larger copy at every 2048th quark
// and never frees (readers take it without a lock). The first array comes from GLib's load-time
// constructor: a stack of g_malloc and unnamed GLib frames that no suppression can tell from a
// leak of ours (the fast unwinder stops at g_malloc), and a display test makes more than 2048
// quarks. While that array is still the current one, find it through GLib's own pointer to it (a
// heap block of 2048 entries whose entry 1 is quark 1's name) and let LeakSanitizer ignore it.
void ignoreGlibsFirstQuarkArray() {
  constexpr size_t kBlock = 2048 * sizeof(char*);
  struct Search {
    const char* first = g_quark_to_string(1);
    bool found = false;
  } search;
  if (!search.first) return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& s = *static_cast<Search*>(data);
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libglib-2.0.so")) return 0;
        for (int i = 0; i < info->dlpi_phnum && !s.found; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
          const uintptr_t begin = (info->dlpi_addr + ph.p_vaddr + 7) & ~uintptr_t{7};
          const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
          for (uintptr_t at = begin; at + sizeof(void*) <= end; at += sizeof(void*)) {
            void* block;
            std::memcpy(&block, reinterpret_cast<const void*>(at), sizeof block);
            if (!block || !__sanitizer_get_ownership(block) || __sanitizer_get_allocated_size(block) != kBlock) continue;
            if (static_cast<char**>(block)[1] != s.first) continue;
            __lsan_ignore_object(block);
            s.found = true;
            break;
          }
        }
        return 1;
      },
      &search);
}
#endif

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

GLogWriterFunc& logTap() {
  static GLogWriterFunc tap = nullptr;
  return tap;
}

// Whether a toolkit message is about misuse by this program: every critical (a check that failed
// on a call it was given), GObject's warnings (signals, properties, references), and GTK's warnings
// about sizes and allocations. GTK's other warnings are about the machine (a locale the C library
// lacks, a missing icon) and fail nothing.
bool misuse(const char* domain, GLogLevelFlags level, const char* message) {
  const bool toolkit = g_str_equal(domain, "Gtk") || g_str_equal(domain, "Gdk") || g_str_equal(domain, "GLib-GObject");
  if (!toolkit) return false;
  if (level & G_LOG_LEVEL_CRITICAL) return true;
  if (!(level & G_LOG_LEVEL_WARNING)) return false;
  if (g_str_equal(domain, "GLib-GObject")) return true;
  return std::strstr(message, "allocat") || std::strstr(message, "size");
}

// GTK reports misuse it survives (a widget asked for after it was finalized, margins wider than an
// allocation, an event stamped from a destroyed window) as criticals and warnings, which the program
// reports as errors: each one fails the test it happens in. A domain handler of a test's own
// (g_log_set_handler) still sees GTK's criticals first.
GLogWriterOutput failOnToolkitMisuse(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
  if (GLogWriterFunc tap = logTap()) tap(level, fields, n, data);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    const char* domain = "";
    const char* message = "";
    for (gsize k = 0; k < n; ++k) {
      if (g_str_equal(fields[k].key, "GLIB_DOMAIN") && fields[k].value) domain = static_cast<const char*>(fields[k].value);
      if (g_str_equal(fields[k].key, "MESSAGE") && fields[k].value) message = static_cast<const char*>(fields[k].value);
    }
    if (misuse(domain, level, message))
      ADD_FAILURE() << domain << ((level & G_LOG_LEVEL_CRITICAL) ? " critical: " : " warning: ") << message;
  }
  return g_log_writer_default(level, fields, n, data);
}

}  // namespace

namespace tolvek::test {
void setLogTap(GLogWriterFunc tap) { logTap() = tap; }
}  // namespace tolvek::test

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
#if defined(__SANITIZE_ADDRESS__)
  ignoreGlibsFirstQuarkArray();
#endif
  claimDisplay();
  g_log_set_writer_func(failOnToolkitMisuse, nullptr, nullptr);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
