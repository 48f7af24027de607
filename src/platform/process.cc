#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace kelmar {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Closes a descriptor once, whatever path leaves the run.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string ErrnoText(const char* what, int err) {
  return std::string(what) + ": " + strerror(err);
}

// A descriptor that becomes readable when the child ends, so the wait can
// share one poll with the output pipe; -1 where the kernel has none (then
// the wait polls at short intervals).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Whether the child has ended, without reaping it: until it is reaped its
// pid, and so its process group id, cannot be taken by another process,
// which makes the group kill below safe.
bool HasEnded(pid_t pid) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  if (::waitid(P_PID, static_cast<id_t>(pid), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

// Reads, without waiting, the bytes `fd` holds at this moment, handing each
// piece to `take`; false as soon as `take` refuses one. Writers still
// alive cannot keep it reading: it stops at what was there when it began.
template <typename Take>
bool DrainPipe(int fd, char* buffer, size_t size, Take take) {
  int available = 0;
  if (::ioctl(fd, FIONREAD, &available) != 0 || available <= 0) return true;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  size_t left = static_cast<size_t>(available);
  while (left > 0) {
    ssize_t got = ::read(fd, buffer, std::min(size, left));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    left -= static_cast<size_t>(got);
    if (!take(got)) return false;
  }
  return true;
}

// The spawn attributes and file actions, destroyed with the run.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int Prepare(int out_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    int rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP |
                                                  POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &none);
    // The server ignores SIGPIPE; the program must not inherit that.
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) {
      rc = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY,
                                            0);
    }
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, out_fd, 1);
    if (rc == 0) {
      rc = posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY,
                                            0);
    }
    // Descriptors opened by other threads without close-on-exec (sockets,
    // database files, logs) must not reach the program.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return rc;
  }

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

RunResult RunProgram(const std::string& path,
                     const std::vector<std::string>& args,
                     const RunLimits& limits) {
  RunResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.detail = ErrnoText("pipe", errno);
    return result;
  }
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  SpawnSetup setup;
  int rc = setup.Prepare(write_end.get());
  if (rc != 0) {
    result.detail = ErrnoText("spawn setup", rc);
    return result;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const SteadyClock::time_point deadline = SteadyClock::now() + limits.timeout;
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the path is used as given.
  rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(),
                     argv.data(), environ);
  write_end.Close();
  if (rc != 0) {
    result.detail = ErrnoText(path.c_str(), rc);
    return result;
  }

  Fd pid_fd(OpenPidFd(pid));
  bool output_open = true;
  bool ended = false;
  bool killed = false;
  char buffer[4096];
  // Keeps what fits under the limit; false (and the run failed) when
  // `got` bytes pass it.
  auto take = [&](ssize_t got) {
    size_t room =
        limits.max_output - std::min(limits.max_output, result.output.size());
    result.output.append(buffer, std::min(room, static_cast<size_t>(got)));
    if (static_cast<size_t>(got) <= room) return true;
    result.outcome = RunOutcome::kOutputTooLong;
    result.detail =
        "answer longer than " + std::to_string(limits.max_output) + " bytes";
    return false;
  };
  while (true) {
    if (!ended && pid_fd.get() < 0) ended = HasEnded(pid);
    if (ended) {
      // The answer is what the program wrote before it ended. A child it
      // left behind (one that left the group too) may hold the pipe open
      // for ever, so only what is already in the pipe is read: no wait
      // for the end of the output.
      if (output_open &&
          !DrainPipe(read_end.get(), buffer, sizeof buffer, take)) {
        killed = true;
      }
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - SteadyClock::now());
    if (left.count() <= 0) {
      result.outcome = RunOutcome::kTimedOut;
      result.detail = "no answer in time";
      killed = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (output_open) fds[n++] = {read_end.get(), POLLIN, 0};
    if (pid_fd.get() >= 0) fds[n++] = {pid_fd.get(), POLLIN, 0};
    int wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    // Without a pid descriptor the end of the child is checked at short
    // intervals.
    if (pid_fd.get() < 0) wait_ms = std::min(wait_ms, 10);
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.detail = ErrnoText("poll", errno);
      killed = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pid_fd.get()) {
        ended = true;
        continue;
      }
      ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        output_open = false;
        read_end.Close();
        continue;
      }
      if (!take(got)) killed = true;
    }
    if (killed) break;
  }
  // The child is not reaped yet, so its group id is still its own: this
  // kills the program (when it still runs) and anything it left behind.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    if (result.outcome == RunOutcome::kNotStarted) {
      result.outcome = RunOutcome::kSignalled;
    }
    return result;
  }
  if (WIFEXITED(status)) {
    result.outcome = RunOutcome::kExited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.outcome = RunOutcome::kSignalled;
    result.detail = "ended by signal " +
                    std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return result;
}

}  // namespace kelmar
