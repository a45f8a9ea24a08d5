/*
 * Checks the hardware probe by laying out a small machine on disk and comparing the probe's
 * answers with known ones. HardwareProbeTest owns a temporary folder, MachineTree fills it with
 * files, links and scripts placed as under /proc, /sys and /etc, and host() gives a HardwareHost
 * rooted there with a chosen environment. A test fills the tree first and then runs the probe's
 * coroutines to their end with runUntilComplete. The plain parser and display tests pass text or
 * structs directly and need no tree, while the last test runs on the real machine.
 */
#include <fstream>
#include <sys/stat.h>

#include "core/diagnostics/audio_probe.h"
#include "core/diagnostics/hardware_probe.h"
#include "support/diag_fixture.h"
#include "fake_toolkit.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// A machine as files under a temporary root.
class MachineTree {
 public:
  explicit MachineTree(const fs::path& root) : root_(root) {}
  void file(const std::string& path, const std::string& content) {
    // relative_path() drops the leading slash. Joining root_ with an absolute path would discard
    // root_, and the test would write to the real /proc or /etc.
    fs::path p = root_ / fs::path(path).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // The target is stored as given and need not exist, so a test can also make a dangling link.
  // create_symlink throws when the path is already there.
  void link(const std::string& path, const std::string& target) {
    fs::path p = root_ / fs::path(path).relative_path();
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
  }
  void dir(const std::string& path) { fs::create_directories(root_ / fs::path(path).relative_path()); }
  // A graphics card whose device folder is the PCI slot.
  void card(const std::string& card, const std::string& slot, const std::string& vendor, const std::string& device,
            const std::string& driver, bool boot) {
    // The slot folder holds the card's files, and /sys/class/drm only links to it. An empty device
    // or driver leaves that entry out, while an empty vendor still writes a file holding just a
    // newline.
    const std::string dev = "/sys/devices/pci0000:00/" + slot;
    file(dev + "/vendor", vendor + "\n");
    if (!device.empty()) file(dev + "/device", device + "\n");
    file(dev + "/boot_vga", boot ? "1\n" : "0\n");
    // No driver folder is created here, so the link dangles and the driver's name can only come
    // from the last part of its target.
    if (!driver.empty()) link(dev + "/driver", "../../../bus/pci/drivers/" + driver);
    // The target is relative, so it stays inside the temporary root: from /sys/class/drm/card2,
    // three steps up lead to /sys.
    link("/sys/class/drm/" + card + "/device", "../../../devices/pci0000:00/" + slot);
  }
  // An executable script on the fixture's PATH.
  void program(const std::string& name, const std::string& body) {
    fs::path p = root_ / "bin" / name;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable. Writing the same name again replaces the old script.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
  }
  std::string binDir() const { return (root_ / "bin").string(); }

 private:
  fs::path root_;
};

// AppLog is one instance shared by the whole process, so it is reset on both sides of a test to
// keep lines from leaking between tests.
class HardwareProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::instance().resetForTests(); }
  void TearDown() override { AppLog::instance().resetForTests(); }
  HardwareHost host(std::map<std::string, std::string> env = {}) {
    // The fixture's bin folder comes first, so a script named lspci wins over an installed one.
    // The system folders stay in the list because scripts call tools such as sleep. A PATH given
    // by the test is kept.
    if (!env.count("PATH")) env["PATH"] = tree.binDir() + ":/usr/bin:/bin";
    return HardwareHost(dir.path(), env);
  }
  // dir must be declared before tree, because members are built in declaration order and tree
  // takes its root from dir.
  TempDir dir;
  MachineTree tree{dir.path()};
};

TEST(HardwareParse, OsReleaseQuotesAndLines) {
  auto os = parseOsRelease(
      "# comment=x\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME='Debian 12'\n"
      "ID=debian\n"
      "=novalue\n"
      "noequals\n"
      "ODD=\"\n"
      "MIXED=\"abc'\n"
      "SPACED =  \" padded \"  \n"
      "ID=debian2\n");
  EXPECT_EQ(os["NAME"], "Debian GNU/Linux");
  EXPECT_EQ(os["PRETTY_NAME"], "Debian 12");
  // A repeated key keeps its last value, so debian2 replaces debian.
  EXPECT_EQ(os["ID"], "debian2");
  // A lone quote is both the first and the last character. It does not count as a pair, so it
  // stays.
  EXPECT_EQ(os["ODD"], "\"");
  EXPECT_EQ(os["MIXED"], "\"abc'");
  // Blanks around the name and around the quoted value go first, then the quotes. Blanks inside
  // the quotes survive.
  EXPECT_EQ(os["SPACED"], " padded ");
  EXPECT_FALSE(os.count(""));
  EXPECT_FALSE(os.count("# comment"));
}

TEST(HardwareParse, CpuMemoryAndMachineNames) {
  auto cpu = parseCpuinfo(
      "processor\t: 0\nmodel name\t: Ryzen 7\nphysical id\t: 0\ncore id\t: 0\n\n"
      "processor\t: 1\nmodel name\t: Other\nphysical id\t: 0\ncore id\t: 1\n\n"
      "processor\t: 2\nphysical id\t: 1\ncore id\t: 0\n\n"
      "processor\t: 3\nphysical id\t: 1\ncore id\t: 0\n");
  // Four processor entries give four logical processors, and the first model name wins over the
  // later one. Physical cores are the distinct pairs of physical id and core id: (0,0), (0,1),
  // (1,0) and (1,0) again make 3.
  EXPECT_EQ(cpu.logical, 4);
  EXPECT_EQ(cpu.model, "Ryzen 7");
  EXPECT_EQ(cpu.physical, 3);
  // Without a model name the Hardware line supplies the model. Without core ids the physical count
  // has no value, which differs from a count of zero.
  auto arm = parseCpuinfo("processor : 0\nHardware : BCM2835\nprocessor : 1\n");
  EXPECT_EQ(arm.model, "BCM2835");
  EXPECT_EQ(arm.logical, 2);
  EXPECT_FALSE(arm.physical);
  auto empty = parseCpuinfo("garbage\n\x01\x02");
  EXPECT_FALSE(empty.logical);
  EXPECT_FALSE(empty.model);

  // Kilobytes are divided by 1024 and cut, not rounded: 2047 / 1024 is 1.99 and gives 1. The line
  // is found by its name, so MemFree before it does not matter.
  EXPECT_EQ(parseMeminfoMb("MemFree: 1 kB\nMemTotal:       2047 kB\n"), 1);
  EXPECT_EQ(parseMeminfoMb("MemTotal: 16384000 kB\n"), 16000);
  EXPECT_FALSE(parseMeminfoMb("MemTotal: lots\n"));

  // Placeholder texts count as no name, whatever their letter case, and so does a blank one.
  for (const char* junk : {"To Be Filled By O.E.M.", "System Product Name", "Default string", "None", "  ",
                           "OEM", "o.e.m. box", "Not Applicable"})
    EXPECT_FALSE(cleanMachine(junk)) << junk;
  EXPECT_EQ(cleanMachine(" ThinkPad X1 \n"), "ThinkPad X1");
  // "None" is only refused as the whole text, so a name that merely begins with it is kept.
  EXPECT_EQ(cleanMachine("None of them"), "None of them");
}

TEST(HardwareParse, VendorsPciIdsAndLspci) {
  struct {
    const char* id;
    const char* vendor;
  } vendors[] = {{"0x10de", "nvidia"}, {"1002", "amd"},       {"0x1022", "amd"},    {"0x8086", "intel"},
                 {"0x106B", "apple"},  {"5143", "qualcomm"},  {"13b5", "arm"},      {"1414", "microsoft"},
                 {"1af4", "virtio"},   {"15ad", "vmware"},    {"1234", "qemu"},     {"1013", "cirrus"},
                 {"1a03", "aspeed"},   {"1d0f", "amazon"},    {"80ee", "virtualbox"}, {"0x1b36", "other"}};
  // Ids work with or without the 0x prefix and in either letter case, as 0x106B shows. An id
  // outside the known list gives "other", while a missing id gives no value.
  for (const auto& v : vendors) EXPECT_EQ(pciVendor(std::string(v.id)), v.vendor) << v.id;
  EXPECT_FALSE(pciVendor(std::nullopt));

  const std::string db =
      "# pci.ids\n"
      "10de  NVIDIA Corporation\n"
      "\t2484  GA104 [GeForce RTX 3070]\n"
      "\t\t1043 87b8  Sub device\n"
      "\t2485  Other\n"
      "1002  AMD\n"
      "\t2486  Not this vendor's\n";
  EXPECT_EQ(pciIdsModel(db, "0x10de", "0x2484"), "GA104 [GeForce RTX 3070]");
  EXPECT_FALSE(pciIdsModel(db, "10de", "2486"));  // the block ends without it
  EXPECT_FALSE(pciIdsModel(db, "10de", "1043"));  // sub-device lines never answer
  // The same device id is looked up under its own vendor here, which shows that the search is tied
  // to the vendor's block.
  EXPECT_EQ(pciIdsModel(db, "1002", "2486"), "Not this vendor's");
  EXPECT_FALSE(pciIdsModel("", "10de", "2484"));

  // The model is the third quoted field, after the class and the vendor. A blank third field or a
  // line with only two gives no value.
  EXPECT_EQ(parseLspciModel(R"(01:00.0 "VGA compatible controller" "NVIDIA Corporation" "GA104 [GeForce RTX 3070]" -ra1)"),
            "GA104 [GeForce RTX 3070]");
  EXPECT_FALSE(parseLspciModel(R"(01:00.0 "VGA" "NVIDIA" "  ")"));
  EXPECT_FALSE(parseLspciModel(R"(01:00.0 "VGA" "NVIDIA")"));
  // The architecture is what follows the underscore, and a name without one is returned whole.
  EXPECT_EQ(archOf("linux_x64"), "x64");
  EXPECT_EQ(archOf("fuchsia"), "fuchsia");
}

TEST_F(HardwareProbeTest, EnvironmentRulesForBackendRendererSoundAndPackage) {
  // GDK_BACKEND is read without regard to case and outranks DISPLAY. A backend the probe does not
  // know, such as broadway, is passed over and DISPLAY decides.
  EXPECT_EQ(linuxBackend(host({{"GDK_BACKEND", "Wayland,x11"}, {"DISPLAY", ":0"}})), "wayland");
  EXPECT_EQ(linuxBackend(host({{"GDK_BACKEND", "broadway"}, {"DISPLAY", ":0"}})), "x11");
  EXPECT_EQ(linuxBackend(host({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}})), "wayland");
  // An empty variable counts as unset, so no backend is reported.
  EXPECT_FALSE(linuxBackend(host({{"DISPLAY", ""}})));
  EXPECT_EQ(renderApi(host({{"LIBGL_ALWAYS_SOFTWARE", "1"}})), "software");
  EXPECT_EQ(renderApi(host({{kToolkitRendererVariable, "software"}})), "software");
  // Only the value "1" asks for software drawing here; "true" is not accepted.
  EXPECT_EQ(renderApi(host({{"LIBGL_ALWAYS_SOFTWARE", "true"}})), "opengl");

  EXPECT_FALSE(linuxSound(host()));
  // The tree only grows from here: the bare folder gives alsa, the pulse socket path outranks it,
  // and pipewire-0 outranks both even though the pulse file is still present.
  tree.dir("/run/user/1000");
  EXPECT_EQ(linuxSound(host({{"XDG_RUNTIME_DIR", "/run/user/1000"}})), "alsa");
  tree.file("/run/user/1000/pulse/native", "");
  EXPECT_EQ(linuxSound(host({{"XDG_RUNTIME_DIR", "/run/user/1000"}})), "pulseaudio");
  tree.file("/run/user/1000/pipewire-0", "");
  EXPECT_EQ(linuxSound(host({{"XDG_RUNTIME_DIR", "/run/user/1000"}})), "pipewire");

  // packageKind answers the first rule that applies.
  auto kind = [&](std::map<std::string, std::string> env, const std::string& exe) {
    HardwareHost h = host(env);
    h.executable = exe;
    return packageKind(h);
  };
  // The traces of three package systems exist together at first and are then removed one by one,
  // so the answers reveal the order: deb, aur, rpm, and system when none is left.
  tree.file("/var/lib/dpkg/info/tolvek.list", "");
  tree.dir("/var/lib/pacman/local/tolvek-1.0-1");
  tree.dir("/var/lib/rpm");
  EXPECT_EQ(kind({{"FLATPAK_ID", "x"}, {"APPIMAGE", "/a"}}, "/home/u/tolvek"), "flatpak");
  // An empty FLATPAK_ID counts as unset, so the next rule, APPIMAGE, answers.
  EXPECT_EQ(kind({{"FLATPAK_ID", ""}, {"APPIMAGE", "/a"}}, "/home/u/tolvek"), "appimage");
  // A program under a home folder is a tar install even though the dpkg list is present, so the
  // location is judged before the package databases.
  EXPECT_EQ(kind({}, "/home/u/tolvek/tolvek"), "tar");
  EXPECT_EQ(kind({}, "/usr/bin/tolvek"), "deb");
  fs::remove(dir / "var/lib/dpkg/info/tolvek.list");
  EXPECT_EQ(kind({}, "/opt/tolvek/tolvek"), "aur");
  fs::remove_all(dir / "var/lib/pacman");
  EXPECT_EQ(kind({}, "/opt/tolvek/tolvek"), "rpm");
  fs::remove_all(dir / "var/lib/rpm");
  // The rpm database may live in either of two places, and this one alone is enough.
  tree.dir("/usr/lib/sysimage/rpm");
  EXPECT_EQ(kind({}, "/opt/tolvek/tolvek"), "rpm");
  fs::remove_all(dir / "usr/lib/sysimage");
  EXPECT_EQ(kind({}, "/opt/tolvek/tolvek"), "system");
}

TEST_F(HardwareProbeTest, GraphicsAdaptersInCardOrderWithEveryModelSource) {
  // Connectors and render nodes sit beside the cards in the same folder and must not be counted as
  // adapters.
  tree.dir("/sys/class/drm/card0-HDMI-A-1");
  tree.dir("/sys/class/drm/renderD128");
  // The temporary host lives until the end of the full expression, so it outlasts the coroutine
  // that reads from it.
  EXPECT_TRUE(runUntilComplete(linuxGpus(*std::make_unique<HardwareHost>(host()))).empty());

  // card10 sorts before card2 (text order).
  tree.card("card2", "0000:00:02.0", "0x8086", "0x9a49", "i915", true);
  tree.card("card10", "0000:01:00.0", "0x10de", "0x2484", "nvidia", false);
  // With no device id there is no pci value, yet the adapter is still listed because its vendor is
  // known to be present.
  tree.card("card3", "0000:02:00.0", "0x1b36", "", "", false);
  tree.card("card4", "0000:03:00.0", "", "0x1", "", false);  // no vendor: skipped
  // The padding around the model name has to be trimmed away.
  tree.file("/proc/driver/nvidia/gpus/0000:01:00.0/information", "Model: \t GeForce RTX 3070  \nIRQ: 1\n");
  tree.file("/proc/driver/nvidia/version", "NVRM version: NVIDIA UNIX x86_64 Kernel Module  535.54.03  Tue\n");
  tree.file("/sys/module/i915/version", "");
  // The script ignores its arguments and would answer "Iris Xe Graphics" for the nvidia card too,
  // so that card's model below proves that the driver's own file is asked first.
  tree.program("lspci", "echo '00:02.0 \"VGA compatible controller\" \"Intel\" \"Iris Xe Graphics\"'\n");
  HardwareHost h = host();
  auto gpus = runUntilComplete(linuxGpus(h));
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(gpus[0].vendor, "nvidia");
  EXPECT_EQ(gpus[0].model, "GeForce RTX 3070");
  EXPECT_EQ(gpus[0].driverVersion, "535.54.03");
  EXPECT_EQ(gpus[0].pci, "10de:2484");
  EXPECT_FALSE(gpus[0].bootVga);
  EXPECT_EQ(gpus[1].vendor, "intel");
  EXPECT_EQ(gpus[1].model, "Iris Xe Graphics");
  EXPECT_EQ(gpus[1].driver, "i915");
  // An empty version file gives an empty text, not a missing value.
  EXPECT_EQ(gpus[1].driverVersion, "");
  EXPECT_TRUE(gpus[1].bootVga);
  EXPECT_EQ(gpus[2].vendor, "other");
  EXPECT_FALSE(gpus[2].pci);
  EXPECT_FALSE(gpus[2].driver);

  JsonObject props;
  // The boot adapter is described first, so intel moves ahead of nvidia despite its card order.
  // The second adapter gets only vendor and model, and the third appears only in gpu_count.
  addGpuProps(props, gpus);
  EXPECT_EQ(toJson(props), R"({"gpu_count":3,"gpu_vendor":"intel","gpu_model":"Iris Xe Graphics",)"
                           R"("gpu_pci":"8086:9a49","gpu_driver":"i915","gpu_driver_version":"",)"
                           R"("gpu2_vendor":"nvidia","gpu2_model":"GeForce RTX 3070"})");
  JsonObject none;
  addGpuProps(none, {});
  EXPECT_EQ(toJson(none), R"({"gpu_vendor":"none","gpu_count":0})");
  // Two known boot adapters keep their card order; an unknown vendor ranks after both.
  JsonObject two;
  addGpuProps(two, {GpuInfo{"other", "X", {}, {}, {}, true}, GpuInfo{"amd", "A", {}, {}, {}, true},
                    GpuInfo{"intel", "I", {}, {}, {}, true}});
  EXPECT_EQ(optString(two, "gpu_vendor"), "amd");
  EXPECT_EQ(optString(two, "gpu2_vendor"), "intel");
}

TEST_F(HardwareProbeTest, NvidiaWithoutDriverFilesFallsBackToLspciThenPciIdsThenModuleVersion) {
  tree.card("card0", "0000:01:00.0", "0x10de", "0x2484", "nvidia", true);
  // There is no /proc/driver/nvidia here, so the version comes from the kernel module and the
  // model from lspci or the id database.
  tree.file("/sys/module/nvidia/version", "550.1\n");
  tree.file("/usr/share/misc/pci.ids", "10de  NVIDIA\n\t2484  GA104 from the database\n");
  tree.program("lspci", "exit 1\n");  // fails without output
  HardwareHost h = host();
  auto gpus = runUntilComplete(linuxGpus(h));
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].model, "GA104 from the database");
  EXPECT_EQ(gpus[0].driverVersion, "550.1");

  tree.program("lspci", "echo '01:00.0 \"VGA\" \"NVIDIA\" \"From lspci\"'\nexit 1\n");  // output despite exit 1
  // The same host is probed again, so the new answer also shows that the earlier lspci result was
  // not remembered. Output from lspci outranks pci.ids even when the program fails.
  gpus = runUntilComplete(linuxGpus(h));
  EXPECT_EQ(gpus[0].model, "From lspci");
}

TEST_F(HardwareProbeTest, MachineDescriptionFromAFixtureTree) {
  tree.file("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                               "ID=debian\nVERSION_ID=\"12\"\n");
  // Both os-release files exist, and the one under /etc wins.
  tree.file("/usr/lib/os-release", "PRETTY_NAME=ignored\n");
  tree.file("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  // This placeholder name is refused, so the expected text below has no machine key.
  tree.file("/sys/devices/virtual/dmi/id/product_name", "To Be Filled By O.E.M.\n");
  // Both processors share physical id 0 and core id 0, so two logical processors make one physical
  // core.
  tree.file("/proc/cpuinfo", "processor : 0\nmodel name : Test CPU\nphysical id : 0\ncore id : 0\n"
                             "processor : 1\nmodel name : Test CPU\nphysical id : 0\ncore id : 0\n");
  tree.file("/proc/meminfo", "MemTotal:        8388608 kB\n");
  tree.card("card0", "0000:00:02.0", "0x8086", "0x9a49", "i915", true);
  tree.file("/sys/module/i915/version", "1.6\n");
  tree.program("lspci", "echo '00:02.0 \"VGA\" \"Intel\" \"Iris\"'\n");
  // The empty session type leaves its key out, and LANG loses its ".UTF-8" ending.
  HardwareHost h = host({{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", ""}, {"DISPLAY", ":0"},
                         {"LANG", "pt_BR.UTF-8"}});
  auto props = runUntilComplete(hardwareProps(h));
  // Comparing the whole text pins the order of the keys as well as their values. Only the
  // architecture is computed, because it depends on the machine that runs the test.
  EXPECT_EQ(toJson(props),
            R"j({"os":"linux","os_name":"Debian GNU/Linux 12 (bookworm)","distro":"debian","os_version":"12",)j"
            R"j("kernel":"6.1.0-18-amd64","desktop":"GNOME","backend":"x11","cpu_model":"Test CPU","cpu_logical":2,)j"
            R"j("cpu_physical":1,"ram_mb":8192,"gpu_count":1,"gpu_vendor":"intel","gpu_model":"Iris",)j"
            R"j("gpu_pci":"8086:9a49","gpu_driver":"i915","gpu_driver_version":"1.6","locale":"pt_BR",)j"
            R"j("arch":")j" + archOf(h.abi()) + R"j(","package":"system","renderer":"skia","render_api":"opengl"})j");
}

TEST_F(HardwareProbeTest, UnreadableAndGarbageFilesLeaveKeysOut) {
  tree.file("/etc/os-release", "PRETTY_NAME=\"\"\nNAME=Fallback\n");  // an empty PRETTY_NAME wins, then drops
  // The length is given because the text holds a NUL byte. Without it the string would end after
  // the first two bytes.
  tree.file("/proc/cpuinfo", std::string("\xff\xfe\x00garbage", 10));  // not UTF-8: unreadable
  tree.file("/proc/meminfo", "MemTotal: many\n");
  tree.dir("/proc/sys/kernel/osrelease");  // a folder where a file should be
  // The card's device link leads nowhere, so no vendor can be read and the adapter is skipped.
  // That is why gpu_vendor is "none" below.
  tree.link("/sys/class/drm/card0/device", "../../../devices/missing");
  HardwareHost h = host({{"LANG", "C"}});
  // A fixed count keeps the fallback below independent of the machine running the test.
  h.processorCount = 6;
  auto props = runUntilComplete(hardwareProps(h));
  EXPECT_FALSE(props.contains("os_name"));
  EXPECT_FALSE(props.contains("kernel"));
  EXPECT_FALSE(props.contains("cpu_model"));
  EXPECT_FALSE(props.contains("ram_mb"));
  EXPECT_EQ(optInt(props, "cpu_logical"), 6);  // from the host when cpuinfo gave none
  EXPECT_EQ(optString(props, "gpu_vendor"), "none");
  EXPECT_EQ(optString(props, "locale"), "C");
}

TEST_F(HardwareProbeTest, RunnerAnswersNoneForFailuresAndKillsAHangingProgram) {
  tree.program("quiet_fail", "exit 1\n");
  tree.program("loud_fail", "echo partial\nexit 1\n");
  tree.program("bad_utf8", "printf '\\377\\376'\n");
  tree.program("hang", "sleep 30\n");
  HardwareHost h = host();
  // What a program printed decides more than its exit code: failing silently gives no value,
  // failing after printing still gives the text. Output that is not UTF-8 and a program that is
  // not installed give no value either.
  EXPECT_FALSE(runUntilComplete(h.run("quiet_fail", {})));
  EXPECT_EQ(runUntilComplete(h.run("loud_fail", {})), "partial\n");
  EXPECT_FALSE(runUntilComplete(h.run("bad_utf8", {})));
  EXPECT_FALSE(runUntilComplete(h.run("not_installed", {"--x"})));
  auto t0 = g_get_monotonic_time();
  EXPECT_FALSE(runUntilComplete(h.run("hang", {}, 200)));
  // The clock counts microseconds, so this allows 3 s. The script sleeps for 30 s, and a runner
  // that waited for it would go far past the limit.
  EXPECT_LT(g_get_monotonic_time() - t0, 3000000);
  // Missing paths give empty answers instead of throwing, so callers need no check beforehand.
  EXPECT_FALSE(h.read("/nope"));
  EXPECT_FALSE(h.link("/nope"));
  EXPECT_TRUE(h.list("/nope").empty());
  EXPECT_FALSE(h.exists("/nope"));
}

TEST(HardwareDisplays, MonitorsFromTheServiceOrTheToolkit) {
  ServiceScreens service;
  // The service gives logical sizes, which are multiplied by the scale: 1280x720 at 1.5 becomes
  // 1920x1080. A missing scale counts as 1.
  service.displays = {{"a", 1280, 720, 1.5}, {"b", 1920, 1080, std::nullopt}, {"c", 800, 600, 1.0}};
  service.primaryId = "b";
  // Refresh rates are borrowed from toolkit displays of nearly the same pixel size. For a width of
  // 1920, 1923 still matches but 1924 does not; otherwise the 75 of the last entry would win over
  // 144.
  std::vector<ToolkitDisplay> toolkit = {{1920, 1080, 1.5, 60}, {1923, 1080, 1, 144}, {1924, 1080, 1, 75}};
  auto screens = screensFrom(toolkit, service);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].width, 1920);
  EXPECT_EQ(screens[0].refreshRate, 144);  // the later of two matching toolkit displays
  EXPECT_EQ(screens[1].refreshRate, 144);
  EXPECT_FALSE(screens[2].refreshRate);
  EXPECT_FALSE(screens[0].primary);
  EXPECT_TRUE(screens[1].primary);

  // Sizes and rate are rounded to whole numbers and the scale to two places: 1000.4 gives 1000,
  // 700.6 gives 701, 1.254 gives 1.25 and 59.94 gives 60. The last field has no value, so it adds
  // no key.
  WindowInfo win{1000.4, 700.6, 1.254, 59.94, true, std::nullopt};
  auto props = displaysProps(screens, win);
  EXPECT_EQ(toJson(props), R"({"count":3,"primary":1,"d0_w":1920,"d0_h":1080,"d0_lw":1280,"d0_lh":720,)"
                           R"("d0_scale":1.5,"d0_hz":144,"d1_w":1920,"d1_h":1080,"d1_lw":1920,"d1_lh":1080,)"
                           R"("d1_scale":1.0,"d1_hz":144,"win_w":1000,"win_h":701,"win_scale":1.25,"win_hz":60,)"
                           R"("win_max":true})");
  // The window alone does not change the signature; a monitor does.
  WindowInfo resized = win;
  resized.width = 640;
  auto sig = displaysSignature(props);
  EXPECT_EQ(displaysSignature(displaysProps(screens, resized)), sig);
  EXPECT_NE(propsSignature(displaysProps(screens, resized)), propsSignature(props));
  screens[1].scale = 2;
  EXPECT_NE(displaysSignature(displaysProps(screens, resized)), sig);
  // Keys are sorted before they are joined, so the signature does not depend on the order in which
  // they were added.
  EXPECT_EQ(propsSignature(parseJson(R"({"b":1,"a":"x","c":true})").as_object()), "a=x;b=1;c=true");

  // Without the service: the toolkit's displays, the first one primary.
  auto fallback = screensFrom({{2560, 1440, 2, 0}}, {});
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].logicalWidth, 1280);
  EXPECT_TRUE(fallback[0].primary);
  auto p = displaysProps(fallback, std::nullopt);
  EXPECT_FALSE(p.contains("d0_hz"));  // a rate of 0 is left out
  EXPECT_EQ(optInt(displaysProps({}, std::nullopt), "primary"), 0);
}

TEST_F(HardwareProbeTest, HostWindowAndScreensThroughTheToolkit) {
  // The toolkit is declared before the host, which keeps a plain pointer to it, so it is destroyed
  // after the host.
  FakeToolkit toolkit;
  HardwareHost h = host();
  EXPECT_FALSE(runUntilComplete(h.window()));
  h.toolkit = &toolkit;
  EXPECT_FALSE(runUntilComplete(h.window()));  // no view
  toolkit.toolkitView = ToolkitView{2240, 1480, 2, std::nullopt};
  // A failing window state query costs only the maximized and fullscreen values. The size still
  // arrives, as 2240 / 2 = 1120.
  h.windowState = []() -> Task<std::optional<WindowState>> { throw std::runtime_error("wm"); };
  auto w = runUntilComplete(h.window());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 1120);
  EXPECT_FALSE(w->refreshRate);
  EXPECT_FALSE(w->maximized);
  h.windowState = []() -> Task<std::optional<WindowState>> { co_return WindowState{true, false}; };
  toolkit.toolkitView->displayRefreshRate = 60;
  w = runUntilComplete(h.window());
  EXPECT_EQ(w->fullscreen, true);
  EXPECT_EQ(w->maximized, false);
  EXPECT_EQ(w->refreshRate, 60);

  toolkit.toolkitDisplays = {{1920, 1080, 1, 60}};
  // screenService now throws, and the screens must come from the toolkit's own displays, with the
  // first one primary.
  toolkit.serviceFails = true;
  auto screens = runUntilComplete(h.screens());
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(screens[0].primary);
}

// The real machine: whatever it has, the probe answers.
TEST(HardwareRealHost, ProbeAnswersOnThisMachine) {
  // The default host uses the real file system and environment, so the checks below cover only
  // what holds on a Linux machine in general.
  HardwareHost h;
  auto props = runUntilComplete(hardwareProps(h), 30000);
  EXPECT_EQ(optString(props, "os"), "linux");
  EXPECT_TRUE(props.contains("arch"));
  EXPECT_TRUE(props.contains("gpu_vendor"));
  EXPECT_TRUE(props.contains("package"));
  EXPECT_GT(optInt(props, "cpu_logical").value_or(0), 0);
  for (const auto& kv : props) {
    if (kv.value().is_string()) {
      EXPECT_FALSE(trim(sv(kv.value().get_string())).empty()) << kv.key();
    }
  }

  // The sound server: whatever answers (here nothing may), the description has both counts.
  auto t0 = g_get_monotonic_time();
  AudioSystem sound = runUntilComplete(collectAudioSystem(h), 30000);
  // Four runs of 4 s make 16 s, which leaves 4 s of slack below the 20 s limit.
  EXPECT_LT(g_get_monotonic_time() - t0, 20000000);  // four runs of at most 4 s each
  JsonObject audio = audioDevicesProps(sound, std::nullopt, std::nullopt);
  EXPECT_TRUE(audio.contains("in_count"));
  EXPECT_TRUE(audio.contains("out_count"));
}

}  // namespace
