// RunProgram with small shell scripts written into a temporary folder: exit
// codes, a missing program, the time and output limits (with the whole
// process group killed), arguments passed untouched, the descriptors the
// program gets, and several runs at once.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  // Writes an executable shell script `name` with `body` and returns its
  // path.
  std::string Script(const std::string& name, const std::string& body) {
    dir_.Write(name, "#!/bin/sh\n" + body);
    ::chmod(dir_.File(name).c_str(), 0700);
    return dir_.File(name);
  }

  RunResult Run(const std::string& path, std::vector<std::string> args = {},
                std::chrono::milliseconds timeout = 10s,
                size_t max_output = 4096) {
    RunLimits limits;
    limits.timeout = timeout;
    limits.max_output = max_output;
    return RunProgram(path, args, limits);
  }

  testing::TempDir dir_;
};

// A process that is gone or only waits to be reaped by someone else.
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos ||
         (paren + 2 < line.size() && line[paren + 2] == 'Z');
}

TEST_F(ProcessTest, ExitCodesAndOutput) {
  RunResult ok = Run(Script("ok", "printf 'a#b\\n'\nexit 0\n"));
  EXPECT_TRUE(ok.succeeded());
  EXPECT_EQ(ok.output, "a#b\n");

  RunResult one = Run(Script("one", "echo partial\nexit 1\n"));
  EXPECT_EQ(one.outcome, RunOutcome::kExited);
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_FALSE(one.succeeded());
  EXPECT_EQ(one.output, "partial\n");

  RunResult missing = Run(dir_.File("nothing-here"));
  EXPECT_EQ(missing.outcome, RunOutcome::kNotStarted);
  EXPECT_FALSE(missing.succeeded());
  EXPECT_FALSE(missing.detail.empty());

  // A bare name is a path relative to the current folder, never a PATH
  // search: "sh" is not found here.
  EXPECT_EQ(Run("sh").outcome, RunOutcome::kNotStarted);

  RunResult stderr_only = Run(Script("err", "echo noise >&2\necho out\n"));
  EXPECT_TRUE(stderr_only.succeeded());
  EXPECT_EQ(stderr_only.output, "out\n");
}

TEST_F(ProcessTest, TimeoutKillsTheWholeGroup) {
  std::string pid_file = dir_.File("grandchild.pid");
  std::string script = Script("hang",
                              "sleep 300 &\n"
                              "echo $! > '" +
                                  pid_file +
                                  "'\n"
                                  "wait\n");
  RunResult r = Run(script, {}, 500ms);
  EXPECT_EQ(r.outcome, RunOutcome::kTimedOut);
  EXPECT_FALSE(r.succeeded());
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  // SIGKILL is delivered asynchronously; allow it a bounded moment.
  bool gone = false;
  for (int i = 0; i < 500 && !(gone = Gone(grandchild)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(ProcessTest, TheAnswerIsTakenWhenTheProgramEnds) {
  // Both children keep the output pipe open after the program has answered
  // and ended; one of them left the process group. The run must not wait
  // for them: with a time limit this long, waiting shows as a time-out.
  std::string in_group = dir_.File("in-group.pid");
  std::string left = dir_.File("left.pid");
  std::string body = "sleep 300 &\n";
  body += "echo $! > '" + in_group + "'\n";
  body += "setsid sleep 300 &\n";
  body += "echo $! > '" + left + "'\n";
  body += "printf '1#2\\n'\n";
  std::string script = Script("answer-and-leave", body);
  RunResult r = Run(script, {}, 60s);
  pid_t group_child = 0, left_child = 0;
  std::ifstream(in_group) >> group_child;
  std::ifstream(left) >> left_child;
  if (left_child > 0) ::kill(left_child, SIGKILL);
  EXPECT_EQ(r.outcome, RunOutcome::kExited) << r.detail;
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "1#2\n");
  ASSERT_GT(group_child, 0);
  ASSERT_GT(left_child, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !(gone = Gone(group_child)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);  // what stayed in the group is killed
}

TEST_F(ProcessTest, ProgramThatClosesItsOutputStillCounts) {
  // Output closed early, then the program hangs: the time limit applies.
  RunResult r = Run(Script("closed", "exec 1>&-\nsleep 300\n"), {}, 300ms);
  EXPECT_EQ(r.outcome, RunOutcome::kTimedOut);
}

TEST_F(ProcessTest, OutputOverTheLimitFails) {
  std::string script = Script("big", "head -c \"$1\" /dev/zero | tr '\\0' x\n");
  RunResult at_limit = Run(script, {"4096"});
  EXPECT_TRUE(at_limit.succeeded());
  EXPECT_EQ(at_limit.output.size(), 4096u);

  RunResult over = Run(script, {"4097"});
  EXPECT_EQ(over.outcome, RunOutcome::kOutputTooLong);
  EXPECT_EQ(over.output.size(), 4096u);

  // A program that writes for ever is stopped at the limit, not the time.
  RunResult endless = Run(Script("endless", "yes\n"), {}, 60s);
  EXPECT_EQ(endless.outcome, RunOutcome::kOutputTooLong);
}

TEST_F(ProcessTest, ArgumentsArePassedUntouched) {
  std::string script = Script("args", "printf '%s|' \"$#\" \"$@\"\n");
  const std::vector<std::string> args = {"1;touch x", "a b",  "'q'", "\"d\"",
                                         "$(id)",     "`id`", "",    "*"};
  RunResult r = Run(script, args);
  ASSERT_TRUE(r.succeeded());
  std::string expected = "8|";
  for (const std::string& a : args) expected += a + "|";
  EXPECT_EQ(r.output, expected);
  EXPECT_FALSE(dir_.Exists("x"));
}

TEST_F(ProcessTest, OnlyTheThreeStandardDescriptors) {
  // A descriptor of the server without close-on-exec.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  std::string script = Script("fds",
                              "[ -e /proc/$$/fd/57 ] && echo leaked\n"
                              "readlink /proc/$$/fd/0\n"
                              "readlink /proc/$$/fd/2\n"
                              "read line && echo 'read something'\n"
                              "exit 0\n");
  RunResult r = Run(script);
  ::close(57);
  ::close(fd);
  ASSERT_TRUE(r.succeeded()) << r.detail;
  EXPECT_EQ(r.output, "/dev/null\n/dev/null\n");
}

TEST_F(ProcessTest, SeveralRunsAtOnce) {
  std::string script = Script("echo", "sleep 0.05\necho \"$1\"\n");
  constexpr int kThreads = 8;
  std::vector<RunResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        RunResult r = Run(script, {"run" + std::to_string(i)});
        if (round == 0 || !r.succeeded()) results[i] = r;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(results[i].succeeded()) << i << results[i].detail;
    EXPECT_EQ(results[i].output, "run" + std::to_string(i) + "\n");
  }
}

}  // namespace
}  // namespace kelmar
