// The one way the server starts another program: directly, without a
// shell, bounded in time and in output, and always reaped.
//
// The program is started by path (never looked up in PATH) with its
// arguments passed one by one, so blanks, ";", quotes or "$" in an argument
// stay inside that argument. It gets /dev/null as standard input and
// standard error, a pipe as standard output, no other descriptor of the
// server, the default signal dispositions and an empty signal mask, and a
// process group of its own. When the time runs out or the output passes the
// limit, the whole group gets SIGKILL, so a child the program started goes
// too. The run ends when the program ends: its output is what it wrote
// until then (what the pipe holds is read without waiting for the pipe to
// close, since a child it left may keep it open), and whatever is left of
// its group is killed; a child that left the group is neither waited for
// nor killed. The program is always reaped before RunProgram returns.
//
// Threads: any thread may call RunProgram, several at once; calls share no
// state. Nothing else in the server may wait for children it did not start
// (no waitpid(-1)), or a run could lose its exit status.
#ifndef KELMAR_PLATFORM_PROCESS_H_
#define KELMAR_PLATFORM_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kelmar {

struct RunLimits {
  // From the start of the program to its end.
  std::chrono::milliseconds timeout{10000};
  // Bytes of standard output accepted; one more fails the run.
  size_t max_output = 4096;
};

enum class RunOutcome {
  kExited,         // ended by itself in time; exit_code holds its code
  kNotStarted,     // could not be started (missing, not executable, ...)
  kTimedOut,       // killed when the time ran out
  kOutputTooLong,  // killed when its output passed the limit
  kSignalled,      // ended by a signal it did not get from us
};

struct RunResult {
  RunOutcome outcome = RunOutcome::kNotStarted;
  int exit_code = -1;  // only for kExited
  // Standard output as read (up to the limit, also on failure).
  std::string output;
  // Why the run failed, for logs; empty on kExited.
  std::string detail;

  // Ended by itself in time with exit code 0.
  bool succeeded() const {
    return outcome == RunOutcome::kExited && exit_code == 0;
  }
};

// Runs `path` with `args` (argv[0] is `path`) and waits for it within
// `limits`. The environment is the server's.
RunResult RunProgram(const std::string& path,
                     const std::vector<std::string>& args,
                     const RunLimits& limits);

}  // namespace kelmar

#endif  // KELMAR_PLATFORM_PROCESS_H_
