// Runs an external program without a shell: the argument vector goes to the program as it is,
// so no outside text can turn into a command. A run has a time-out; when it is up, the program
// and everything it started in its process group are killed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

struct ProcessOptions {
  // Time to wait for the exit code; the program is killed when it is up.
  int64_t timeoutMs = 8000;
  // Time to wait, after the exit, for the rest of the standard output.
  int64_t outputGraceMs = 1000;
  // The child's environment (PATH in it is also where a bare program name is looked up);
  // none runs it with this process's environment.
  std::optional<std::map<std::string, std::string>> environment;
  // Keep the standard error; it is read and discarded otherwise.
  bool captureStderr = false;
};

struct ProcessResult {
  int exitCode = -1;       // -1 when the program was killed at its time-out or died by a signal
  bool timedOut = false;
  bool outputComplete = true;  // false when the output did not end within the grace time
  std::string out;         // raw bytes of the standard output ("" when not complete)
  std::string err;         // raw bytes of the standard error (with captureStderr)
};

// Thrown when the program cannot be started at all.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts argv[0] (looked up in PATH when it has no "/") with argv[1..] and completes with what
// it printed. Timers run on appClock(). Throws ProcessError when the program cannot start.
Task<ProcessResult> runProcess(std::vector<std::string> argv, ProcessOptions options = {});

}  // namespace tolvek
