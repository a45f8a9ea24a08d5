/*
 * Runs pactl and reads its text output, and watches whether the source behind one process's
 * recording stream goes away. The parsers work on lines alone, so the two list calls only join a
 * runner to a parser. RouteMonitor puts the lines of a running subscribe command into queue_;
 * drain() passes them one at a time to handleEvent(), which reports the loss or lets
 * refreshSource() look the stream up again. A session or the monitor itself may end during an
 * await, which is why life_ and generation_ are checked afterwards.
 */
#include "platform/pactl.h"

#include <glib.h>

#include <csignal>
#include <cstdlib>

#include "base/text.h"
#include "platform/child_process.h"

namespace tolvek {

namespace {

bool begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Takes digits only, no sign or blanks. Eighteen digits always fit an int64_t, so the loop cannot
// overflow.
std::optional<int64_t> wholeNumber(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string afterColon(std::string_view line) {
  const size_t colon = line.find(':');
  return trimmed(line.substr(colon + 1));
}

std::string propertyValue(std::string_view line) {
  const size_t eq = line.find('=');
  std::string v = eq == std::string_view::npos ? std::string() : trimmed(line.substr(eq + 1));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  LineSplitter split([&](const std::string& l) { lines.push_back(l); });
  split.feed(text);
  split.finish();
  return lines;
}

std::map<std::string, std::string> environmentWithCLocale() {
  std::map<std::string, std::string> env;
  gchar** all = g_get_environ();
  for (gchar** e = all; e && *e; ++e) {
    std::string_view kv(*e);
    const size_t eq = kv.find('=');
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  g_strfreev(all);
  env["LC_ALL"] = "C";
  return env;
}

bool isWordChar(char c) { return g_ascii_isalnum(c) || c == '_'; }

}  // namespace

// The base is initialised before the members, so the lambda still reads args before it is moved
// into args_. The arguments list and sources with code 1 give "pactl list sources (1): " followed
// by the message.
PactlError::PactlError(std::vector<std::string> args, std::string message, int code)
    : ProcessError([&] {
        std::string cmd = "pactl";
        for (const auto& a : args) cmd += " " + a;
        return cmd + " (" + std::to_string(code) + "): " + message;
      }()),
      args_(std::move(args)),
      code_(code) {}

Task<std::vector<std::string>> runPactl(std::vector<std::string> args) {
  std::vector<std::string> argv = {"pactl"};
  // Copied rather than moved, since a failure below still hands args to PactlError.
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.environment = environmentWithCLocale();
  options.captureStderr = true;
  ProcessResult r = co_await runProcess(std::move(argv), std::move(options));
  if (!g_utf8_validate(r.out.data(), gssize(r.out.size()), nullptr) ||
      !g_utf8_validate(r.err.data(), gssize(r.err.size()), nullptr))
    throw PactlError(std::move(args), "output is not UTF-8", r.exitCode);
  const std::string err = trimmed(r.err);
  if (r.exitCode != 0 || !err.empty()) throw PactlError(std::move(args), err, r.exitCode);
  co_return splitLines(r.out);
}

// A header line opens a block, and the block is judged only when the next header or the end of the
// input closes it. node.name is preferred to Name as the id. Monitor sources are left out,
// recognised by their id or by their description.
std::vector<InputDevice> parsePactlSources(const std::vector<std::string>& lines) {
  std::vector<InputDevice> out;
  bool open = false;
  std::optional<std::string> nodeName, name, description;
  std::vector<int> rates;
  auto close = [&] {
    if (!open) return;
    const std::optional<std::string> id = nodeName ? nodeName : name;
    if (id && description && !ends(*id, ".monitor") && !begins(*description, "Monitor of"))
      out.push_back(InputDevice{*id, *description, InputDeviceType::unknown, rates});
  };
  for (const auto& raw : lines) {
    if (begins(raw, "Source #")) {
      close();
      open = true;
      nodeName.reset();
      name.reset();
      description.reset();
      rates.clear();
      continue;
    }
    if (!open) continue;
    const std::string line = trimmed(raw);
    if (begins(line, "node.name")) {
      nodeName = propertyValue(line);
    } else if (begins(line, "Name:")) {
      name = afterColon(line);
      // Stands in until a Description line follows, so a source without one is still listed under
      // its name.
      description = name;
    } else if (begins(line, "Description:")) {
      description = afterColon(line);
    } else if (begins(line, "Sample Specification:")) {
      const size_t hz = line.find("Hz");
      if (hz != std::string::npos) {
        // Walks back over the digits before Hz: "s16le 2ch 48000Hz" gives 48000.
        size_t a = hz;
        while (a > 0 && g_ascii_isdigit(line[a - 1])) --a;
        if (auto v = wholeNumber(std::string_view(line).substr(a, hz - a))) rates = {int(*v)};
      }
    }
  }
  close();
  return out;
}

std::set<std::string> parseShortSourceNames(const std::vector<std::string>& lines) {
  std::set<std::string> out;
  for (const auto& line : lines) {
    auto fields = tabFields(line);
    if (fields.size() < 2 || ends(fields[1], ".monitor")) continue;
    out.insert(fields[1]);
  }
  return out;
}

// "Event 'new' on source-output #12" gives kind new, facility source-output and index 12. Text
// after the digits makes wholeNumber() fail, so the whole line is refused.
std::optional<PactlEvent> parsePactlEvent(const std::string& line) {
  // Event '<word>' on <word-or-dash> #<digits>, the whole line.
  std::string_view s(line);
  if (!begins(s, "Event '")) return std::nullopt;
  s.remove_prefix(7);
  size_t n = 0;
  while (n < s.size() && isWordChar(s[n])) ++n;
  if (n == 0 || n >= s.size() || s[n] != '\'') return std::nullopt;
  PactlEvent e;
  e.kind = std::string(s.substr(0, n));
  s.remove_prefix(n + 1);
  if (!begins(s, " on ")) return std::nullopt;
  s.remove_prefix(4);
  n = 0;
  while (n < s.size() && (isWordChar(s[n]) || s[n] == '-')) ++n;
  if (n == 0 || !begins(s.substr(n), " #")) return std::nullopt;
  e.facility = std::string(s.substr(0, n));
  s.remove_prefix(n + 2);
  auto index = wholeNumber(s);
  if (!index) return std::nullopt;
  e.index = *index;
  return e;
}

std::optional<int64_t> parseStreamSource(const std::vector<std::string>& lines, int64_t pid) {
  // -1 stands for "not read" in both fields.
  int64_t blockPid = -1, blockSource = -1;
  for (const auto& raw : lines) {
    if (begins(raw, "Source Output #")) {
      // The pid is tested at the next header, once the block's fields have been read, because it
      // may come after the source line. Leaving the loop keeps blockSource of the first match; the
      // last block has no header after it and is tested below the loop.
      if (blockPid == pid) break;
      blockPid = blockSource = -1;
      continue;
    }
    const std::string line = trimmed(raw);
    if (begins(line, "Source:")) {
      blockSource = wholeNumber(trimmed(std::string_view(line).substr(7))).value_or(-1);
    } else if (begins(line, "application.process.id")) {
      std::string v = propertyValue(line);
      std::erase(v, '"');
      blockPid = wholeNumber(v).value_or(-1);
    }
  }
  if (blockPid != pid || blockSource < 0 || blockSource == 4294967295LL) return std::nullopt;
  return blockSource;
}

std::set<int64_t> parseShortIndexes(const std::vector<std::string>& lines) {
  std::set<int64_t> out;
  for (const auto& line : lines)
    if (auto v = wholeNumber(tabFields(line)[0])) out.insert(*v);
  return out;
}

Task<std::vector<InputDevice>> listPactlInputDevices(PactlRunner run) {
  std::vector<std::string> args = {"list", "sources"};
  co_return parsePactlSources(co_await run(std::move(args)));
}

Task<std::set<std::string>> listPactlSourceNames(PactlRunner run) {
  std::vector<std::string> args = {"list", "short", "sources"};
  co_return parseShortSourceNames(co_await run(std::move(args)));
}

// ---- RouteMonitor ----

RouteMonitor::RouteMonitor(std::string program, PactlRunner run) : program_(std::move(program)), run_(std::move(run)) {}

// life_ ends first so that a suspended drain() or refreshSource() finds alive false when it
// resumes and leaves the members alone.
RouteMonitor::~RouteMonitor() {
  life_.end();
  stop();
}

void RouteMonitor::watch(int64_t pid, std::function<void()> onLost) {
  stop();
  pid_ = pid;
  onLost_ = std::move(onLost);
}

// The new generation_ makes an unfinished refreshSource() drop its result. Queued lines stay, but
// handleEvent() ignores them while onLost_ is empty.
void RouteMonitor::stop() {
  ++generation_;
  onLost_ = nullptr;
  pid_.reset();
  source_.reset();
  reader_.reset();
  if (proc_) proc_->sendSignal(SIGTERM);
  proc_.reset();
}

// The made-up event at the end finds the current source without waiting for a change; its index 0
// is not used, as the stream is found by pid.
void RouteMonitor::start(int64_t pid, std::function<void()> onLost) {
  watch(pid, std::move(onLost));
  const uint64_t generation = generation_;
  auto proc = ChildProcess::start({program_, "subscribe"}, {{"LC_ALL", "C"}});
  // A stop() or another start() during the launch leaves this process without a session, so it is
  // ended here.
  if (generation != generation_) {
    proc->sendSignal(SIGTERM);
    return;
  }
  proc_ = proc;
  discardStream(proc->stderrStream());
  auto lines = std::make_shared<LineSplitter>([this](const std::string& line) { enqueue(line); });
  reader_ = std::make_unique<StreamReader>(
      proc->stdoutStream(),
      [this, lines](std::string chunk) {
        if (!g_utf8_validate(chunk.data(), gssize(chunk.size()), nullptr)) return;
        lines->feed(chunk);
      },
      [lines](bool) { lines->finish(); });
  // Looks the stream's source up at once.
  enqueue("Event 'new' on source-output #0");
}

void RouteMonitor::enqueue(std::string line) {
  queue_.push_back(std::move(line));
  // One drain() at a time keeps the events in order; a line added meanwhile is picked up by its
  // loop.
  if (!draining_) spawn("print", drain());
}

Task<void> RouteMonitor::drain() {
  auto alive = life_.watch();
  draining_ = true;
  while (alive && !queue_.empty()) {
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    // The failure comes back as a value, so one failed lookup is printed and the next event still
    // gets its turn.
    auto failure = co_await attempt(handleEvent(line));
    if (!alive) co_return;
    if (failure) g_print("voz: monitor de rota: %s\n", describeException(failure).c_str());
  }
  draining_ = false;
}

Task<void> RouteMonitor::handleEvent(std::string line) {
  auto event = parsePactlEvent(line);
  if (!event || !onLost_) co_return;
  if (event->kind == "remove" && event->facility == "source") {
    if (source_ == event->index) routeLost();
    co_return;
  }
  if ((event->kind == "new" || event->kind == "change") && event->facility == "source-output")
    co_await refreshSource();
}

Task<void> RouteMonitor::refreshSource() {
  if (!pid_) co_return;
  auto alive = life_.watch();
  const uint64_t generation = generation_;
  const int64_t pid = *pid_;
  std::vector<std::string> outputsArgs = {"list", "source-outputs"};
  auto found = parseStreamSource(co_await run_(std::move(outputsArgs)), pid);
  if (!alive || generation != generation_ || !found) co_return;
  if (found == source_) co_return;
  // The stream has changed source, and the live list tells why. With source_ 5 and the stream now
  // on 7: if 5 is still listed, the stream was merely moved and 7 is adopted; if 5 is gone, the
  // route is lost, even when its remove event has not been handled yet.
  if (source_) {
    const int64_t before = *source_;
    std::vector<std::string> sourcesArgs = {"list", "short", "sources"};
    auto live = parseShortIndexes(co_await run_(std::move(sourcesArgs)));
    if (!alive || generation != generation_) co_return;
    if (!live.count(before)) {
      routeLost();
      co_return;
    }
  }
  source_ = found;
}

// The callback is taken out before stop() clears it and runs last, because it may start the
// monitor again or destroy it.
void RouteMonitor::routeLost() {
  auto callback = std::move(onLost_);
  stop();
  if (callback) callback();
}

}  // namespace tolvek
