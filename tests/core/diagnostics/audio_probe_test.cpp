/*
 * Checks how the audio probe turns what `pactl` prints into the flat JSON properties of a
 * diagnostics report. The fixture tests run the whole path: a shell script posing as `pactl`
 * answers collectAudioSystem through a HardwareHost, and audioDevicesProps flattens the resulting
 * AudioSystem, with or without the call's own device lists. The plain tests skip the process and
 * call the parsers, the kind and name rules and the flattening directly. Where JSON is compared as
 * text, key order and the absence of a key are part of the expectation.
 */
#include <fstream>
#include <sys/stat.h>

#include "core/diagnostics/audio_probe.h"
#include "support/diag_fixture.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// Pasted between single quotes into the fake script, so the path must not contain a single quote
// itself.
const std::string kFixtures = DIAG_FIXTURES;

class AudioProbeTest : public ::testing::Test {
 protected:
  // AppLog is one instance for the whole process; resetting it on both sides keeps one test's log
  // state out of the next.
  void SetUp() override { AppLog::instance().resetForTests(); }
  void TearDown() override { AppLog::instance().resetForTests(); }
  // A `pactl` first on the PATH whose answers come from the canned files.
  void fakePactl(const std::string& body) {
    fs::create_directories(dir / "bin");
    // The temporary stream truncates an earlier script, so a test may call this again to change
    // the answers, and it closes the file at the end of the statement, before anything runs it.
    std::ofstream(dir / "bin" / "pactl") << "#!/bin/sh\nF='" << kFixtures << "'\n" << body;
    ::chmod((dir / "bin" / "pactl").c_str(), 0755);
  }
  HardwareHost host(std::map<std::string, std::string> env = {}) {
    // Replaces any PATH the caller passed. The fake's folder comes first so that it wins, and the
    // system folders stay because the scripts call `cat` and `sleep`.
    env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
    return HardwareHost(dir.path(), env);
  }
  TempDir dir;
};

// `$*` joins the arguments with blanks, so a pattern has to match the whole command line: another
// order or an extra option ends in exit 1.
const char* kServesEverything =
    "case \"$*\" in\n"
    "  '--format=json info') cat \"$F/pactl_info.json\" ;;\n"
    "  '--format=json list sinks') cat \"$F/pactl_sinks.json\" ;;\n"
    "  '--format=json list sources') cat \"$F/pactl_sources.json\" ;;\n"
    "  info) cat \"$F/pactl_info.txt\" ;;\n"
    "  *) exit 1 ;;\n"
    "esac\n";

TEST_F(AudioProbeTest, PactlJsonDescribesServerAndDevicesWithScrubbedNames) {
  fakePactl(kServesEverything);
  HardwareHost h = host();
  AudioSystem sys = runUntilComplete(collectAudioSystem(h));
  EXPECT_EQ(sys.api, "pipewire");
  EXPECT_EQ(sys.serverVersion, "1.0.5");
  ASSERT_EQ(sys.endpoints.size(), 7u);  // 4 sinks (one named .monitor), 3 sources (2 monitors skipped)

  CallAudioDevices app;
  // This label is the system's default microphone behind a "Padrão:" prefix, so no app_in_ keys
  // are expected. The selected speaker is not the default output and gets app_out_ keys, its
  // hardware address cut from the name.
  app.inputs = {{"default", "Default"}, {"mic-2", "Padrão: Microfone interno"}};
  app.outputs = {{"default", "Default"}, {"spk-3", "USB Speakers 12:34:56:78:9A:BC"}};
  app.selectedInput = "mic-2";
  app.selectedOutput = "spk-3";
  JsonObject props = audioDevicesProps(sys, app, 48000);
  // The default device has the bare in_ or out_ prefix and the others are numbered from 1. in2 and
  // out2 are Bluetooth and show a kind but no name.
  EXPECT_EQ(toJson(props),
            R"j({"api":"pipewire","api_version":"1.0.5","default_rate":48000,"default_channels":2,)j"
            R"j("default_format":"float32le","in_count":3,"in_kind":"builtin","in_name":"Microfone interno",)j"
            R"j("in_rate":48000,"in_channels":2,"in_bits":32,"in_format":"s32le","in1_kind":"usb",)j"
            R"j("in1_name":"Blue Yeti","in2_kind":"bluetooth","out_count":4,"out_kind":"builtin",)j"
            R"j("out_name":"Built-in Audio Analog Stereo","out_rate":48000,"out_channels":2,"out_bits":24,)j"
            R"j("out_format":"s24-32le","out_latency_ms":21.33,"out_profile":"analog-stereo","out1_kind":"hdmi",)j"
            R"j("out1_name":"GA104 High Definition Audio Controller Digital Stereo (HDMI)","out2_kind":"bluetooth",)j"
            R"j("out3_kind":"virtual","out3_name":"Loopback sink","app_out_kind":"usb",)j"
            R"j("app_out_name":"USB Speakers","rtc_in_rate":48000})j");
  // The Bluetooth sink's codec and profile are kept on the endpoint.
  EXPECT_EQ(sys.endpoints[2].codec, "ldac");
  EXPECT_EQ(sys.endpoints[2].profile, "a2dp-sink");
  EXPECT_EQ(sys.endpoints[2].latencyMs, 40.0);
}

TEST_F(AudioProbeTest, PactlWithoutJsonGivesServerFieldsFromTextAndNoDevices) {
  // JSON calls fail as with a pactl that lacks the option; plain `info` still answers, which
  // leaves the server fields but no device lists.
  fakePactl(
      "case \"$1\" in --format=json) echo \"pactl: unrecognized option '--format=json'\" >&2; exit 1 ;; esac\n"
      "[ \"$1\" = info ] && cat \"$F/pactl_info.txt\"\n");
  HardwareHost h = host();
  AudioSystem sys = runUntilComplete(collectAudioSystem(h));
  EXPECT_EQ(toJson(audioDevicesProps(sys, std::nullopt, 0)),
            R"({"api":"pulseaudio","api_version":"16.1","default_rate":44100,"default_channels":2,)"
            R"("default_format":"s16le","in_count":0,"out_count":0})");
}

TEST_F(AudioProbeTest, NoServerAnswerFallsBackToTheSocketGuess) {
  // The variable says /run/user/7 while the file lies below the temporary folder: the host
  // resolves paths under the root it was given. An empty regular file is enough for the guess.
  fs::create_directories(dir / "run/user/7");
  std::ofstream(dir / "run/user/7/pipewire-0") << "";
  HardwareHost h = host({{"XDG_RUNTIME_DIR", "/run/user/7"}});  // no pactl at all
  AudioSystem sys = runUntilComplete(collectAudioSystem(h));
  EXPECT_EQ(toJson(audioDevicesProps(sys, std::nullopt, std::nullopt)), R"({"api":"pipewire","in_count":0,"out_count":0})");

  // A pactl that prints garbage and one that hangs (killed at 4 s) count as no answer.
  fakePactl("echo '{not json'\n");
  EXPECT_EQ(runUntilComplete(collectAudioSystem(h)).api, "pipewire");
  // `exec` turns the shell into the sleeping process, so the kill hits the sleeper itself and no
  // child is left holding the output pipe open.
  fakePactl("[ \"$1\" = --format=json ] && exec sleep 30\nexit 1\n");
  auto t0 = g_get_monotonic_time();
  EXPECT_EQ(runUntilComplete(collectAudioSystem(h)).api, "pipewire");
  // In microseconds. One 4 s time-out fits under 7 s, two in a row (8 s) would not, so a hang must
  // not be waited out once per query.
  EXPECT_LT(g_get_monotonic_time() - t0, 7000000);
}

TEST(AudioParse, ServerNameSampleSpecAndInfoText) {
  JsonObject info;
  info["server_name"] = "pulseaudio";
  info["server_version"] = "16.1";
  // Device lists that are empty or unreadable give no endpoints; they do not make the parse fail.
  auto sys = parsePactl(info, "", "[]");
  EXPECT_EQ(sys.api, "pulseaudio");
  EXPECT_EQ(sys.serverVersion, "16.1");
  EXPECT_TRUE(sys.endpoints.empty());
  EXPECT_FALSE(parsePactl(JsonObject{}, "{}", "x").api);

  auto sample = parseSampleSpec("  s24-32le 2ch 48000Hz ");
  EXPECT_EQ(sample.format, "s24-32le");
  EXPECT_EQ(sample.channels, 2);
  EXPECT_EQ(sample.rate, 48000);
  // One unreadable part rejects the whole spec: even the valid "s16le" is not kept.
  EXPECT_FALSE(parseSampleSpec("s16le stereo").format);

  EXPECT_FALSE(parsePactlInfoText("Connection failure: Connection refused\n"));
  // The value keeps its own colon ("a:b"), and the keys come out under the JSON names, so
  // parsePactl takes either source. The version is then read from inside the server name.
  auto text = parsePactlInfoText("Server Name: PulseAudio (on PipeWire 0.3.65)\nDefault Sink: a:b\n");
  ASSERT_TRUE(text);
  EXPECT_EQ(toJson(*text), R"j({"server_name":"PulseAudio (on PipeWire 0.3.65)","default_sink_name":"a:b"})j");
  EXPECT_EQ(parsePactl(*text, "", "").serverVersion, "0.3.65");
}

TEST(AudioParse, KindsAndScrubbedNames) {
  // Several names fit two kinds and pin the precedence: "Jabra BT headset" is bluetooth before
  // headset, "Monitor of Speakers" virtual before builtin. "Bt808" shows that BT counts only as a
  // separate word.
  struct {
    const char* name;
    const char* kind;
  } kinds[] = {{"AirPods Pro", "bluetooth"},        {"Jabra BT headset", "bluetooth"},
               {"Loopback Audio", "virtual"},        {"Monitor of Speakers", "virtual"},
               {"USB Audio Device", "usb"},          {"LG DP monitor", "hdmi"},
               {"Fone de Ouvido", "headset"},        {"Alto-falantes", "builtin"},
               {"Realtek ALC897 Analog", "builtin"}, {"Scarlett 2i2", "other"},
               {"Bt808 mixer", "other"}};
  for (const auto& k : kinds) EXPECT_EQ(audioKind(k.name), k.kind) << k.name;

  JsonObject props;
  props["device.form_factor"] = "headphone";
  // The properties build up over these calls: an hdmi port outranks the headphone form factor, and
  // a usb bus outranks the port.
  EXPECT_EQ(pulseKind(props, "Something", std::nullopt), "headset");
  EXPECT_EQ(pulseKind(props, "Card", std::string("hdmi-output-1")), "hdmi");
  props["device.bus"] = "usb";
  EXPECT_EQ(pulseKind(props, "Card", std::string("hdmi-output-1")), "usb");
  EXPECT_EQ(pulseKind(JsonObject{}, "Studio Monitor", std::nullopt), "other");

  // An empty `out` means that no name may be reported at all. Both the straight and the
  // typographic apostrophe mark an owner, and a double blank after it leaves no leading space.
  struct {
    const char* in;
    const char* kind;
    std::optional<std::string> out;
  } names[] = {
      {"Fone de Ouvido de João Silva", "headset", "Fone"},
      {"Alto-falantes de Maria", "builtin", "Alto-falantes"},
      {"Maria's  Speaker", "builtin", "Speaker"},
      {"Maria’s Speaker", "builtin", "Speaker"},
      {"Dock 12:34:56:78:9A:BC Audio", "usb", "Dock Audio"},
      {"DEADBEEF01", "usb", std::nullopt},
      {"Headset WH-1000XM4", "bluetooth", std::nullopt},
      {"Caixa do escritório", "other", "Caixa do escritório"},
      {"João's Mic", "other", "Mic"},
      {"", "other", std::nullopt},
  };
  for (const auto& n : names) EXPECT_EQ(scrubDeviceName(n.in, n.kind), n.out) << n.in;
}

TEST(AudioProps, OtherEndpointsAreNumberedAndAppDevicesTakeOverWhenTheServerListsNone) {
  AudioSystem sys;
  for (int k = 1; k <= 5; ++k) {
    AudioEndpoint e;
    e.isInput = true;
    e.label = "Mic " + std::to_string(k);
    e.kind = "usb";
    // Mic 3 takes the bare prefix; Mic 1, 2 and 4 become in1 to in3 in list order. Mic 5 gets no
    // keys but still counts in in_count.
    e.isDefault = k == 3;
    sys.endpoints.push_back(e);
  }
  auto p = audioDevicesProps(sys, std::nullopt, std::nullopt);
  EXPECT_EQ(optInt(p, "in_count"), 5);
  EXPECT_EQ(optString(p, "in_name"), "Mic 3");
  EXPECT_EQ(optString(p, "in1_name"), "Mic 1");
  EXPECT_EQ(optString(p, "in2_name"), "Mic 2");
  EXPECT_EQ(optString(p, "in3_name"), "Mic 4");
  EXPECT_FALSE(p.contains("in4_name"));
  EXPECT_EQ(optInt(p, "out_count"), 0);

  CallAudioDevices app;
  // The entry with the id "default" leads although it is listed second. The outputs have no such
  // entry, and there the sole device leads.
  app.inputs = {{"a", "Headset Mic"}, {"default", "Default - Headset Mic"}};
  app.outputs = {{"o1", "HDMI Output"}};
  auto fromApp = audioDevicesProps(AudioSystem{}, app, std::nullopt);
  EXPECT_EQ(toJson(fromApp), R"({"in_count":2,"in_kind":"headset","in_name":"Default - Headset Mic","in1_kind":"headset",)"
                             R"("in1_name":"Headset Mic","out_count":1,"out_kind":"hdmi","out_name":"HDMI Output"})");
}

TEST(AudioProps, SelectedCallDevicesThatAreTheSystemDefaultAddNothing) {
  AudioSystem sys;
  AudioEndpoint mic;
  mic.isInput = true;
  mic.label = "Microfone interno";
  mic.kind = "builtin";
  mic.isDefault = true;
  sys.endpoints.push_back(mic);
  // `added` tells whether the selection is reported as a device of its own. "Defaulted Mic" is,
  // because "Default" must end at a word boundary; the id "missing" matches no input and adds
  // nothing.
  struct {
    const char* id;
    const char* label;
    bool added;
  } cases[] = {
      {"default", "Some Mic", false},
      {"x", "Default", false},
      {"x", "Default Mic", false},
      {"x", "Communications - Mic", false},
      {"x", "Padrão: Microfone interno", false},   // the second test: same as the system's name
      {"x", "Padrão Microfone externo", false},    // "o" then a blank is a word boundary
      {"x", "Defaulted Mic", true},
      {"missing", "unused", false},
  };
  for (const auto& c : cases) {
    CallAudioDevices app;
    app.inputs = {{"x", c.label}, {"default", "Default"}};
    app.selectedInput = c.id;
    auto p = audioDevicesProps(sys, app, 0);
    EXPECT_EQ(p.contains("app_in_kind"), c.added) << c.label;
    // A rate of 0 counts as unknown and is left out, as nullopt is.
    EXPECT_FALSE(p.contains("rtc_in_rate"));
  }
}

}  // namespace
