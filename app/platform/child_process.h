// A running external program whose standard streams the application joins on the main loop:
// started from an argument vector (never through a shell), with extra environment on top of
// ours; its output read chunk by chunk (with pause for back-pressure), bytes queued into its
// input in order, its exit code awaitable by anyone, and signals.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "core/media/shared_future.h"

namespace tolvek {

// The program could not be started at all; what() is the system's message.
class ProcessStartError : public ProcessError {
 public:
  ProcessStartError(std::string program, const std::string& message)
      : ProcessError(message), program_(std::move(program)) {}
  const std::string& program() const { return program_; }

 private:
  std::string program_;
};

class ChildProcess {
 public:
  // argv[0] is looked up in PATH. Throws ProcessStartError.
  static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const std::string& program() const { return program_; }
  int pid() const { return pid_; }
  // Throws ProcessError("stdio is not connected") when a pipe is missing.
  GInputStream* stdoutStream() const;
  GInputStream* stderrStream() const;
  GOutputStream* stdinStream() const;
  // The exit code; minus the signal number when a signal ended it.
  SharedFuture<int> exitCode() const { return exit_; }
  bool exited() const { return exit_.ready(); }
  void sendSignal(int signal);
  // SIGTERM, then SIGCONT so that a stopped program still receives it.
  void terminate();

 private:
  ChildProcess() = default;
  GSubprocess* proc_ = nullptr;
  std::string program_;
  int pid_ = 0;
  SharedFuture<int> exit_;
};

// Reads a stream chunk by chunk until it ends, fails or is cancelled. onChunk gets each chunk;
// onEnd is called once (error true when reading failed), never after cancel().
class StreamReader {
 public:
  StreamReader(GInputStream* stream, std::function<void(std::string)> onChunk,
               std::function<void(bool error)> onEnd = nullptr, size_t chunkSize = 65536);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void pause();
  void resume();
  void cancel();
  bool paused() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

// Splits a stream into lines ("\n", a trailing "\r" dropped); the last unterminated piece is
// delivered at the end.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  void feed(std::string_view chunk);
  void finish();

 private:
  std::string pending_;
  std::function<void(const std::string&)> onLine_;
};

// Bytes written in order into a program's standard input. Before attach() chunks wait in the
// queue; close() ends the input once everything queued was written. onBacklog(true) asks the
// producer to pause when too much is waiting, onBacklog(false) to go on.
class ByteSink {
 public:
  ByteSink();
  ~ByteSink();
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void setBacklogListener(std::function<void(bool high)> fn);
  bool backlogHigh() const;
  void push(std::string chunk);
  void attach(GOutputStream* stream);
  // Completes when the input was closed (or failed: then with the error).
  SharedFuture<bool> close();
  SharedFuture<bool> finished() const;
  bool closed() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

// Reads a stream to its end and drops what it holds (so a program never blocks on a full pipe).
void discardStream(GInputStream* stream);

// Waits until future is ready, at most ms.
Task<void> waitAtMost(SharedFuture<bool> future, int64_t ms);

}  // namespace tolvek
