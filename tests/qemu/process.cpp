// fork/exec with a deadline. The child gets its own process group so that the
// kill at the deadline reaches everything it started.
#include "tests/qemu/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qemu_scenario {

namespace {

// The monotonic clock does not jump when the wall clock is set, so deadlines computed from it
// hold.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sets one field and leaves the other at its default: exit 7 gives status 7 and signal 0, death by
// SIGKILL gives status -1 and signal 9.
void fill_result(int wait_status, process_result& r) {
  if (WIFEXITED(wait_status)) {
    r.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    r.signal = WTERMSIG(wait_status);
  }
}

// Starts argv[0] in its own process group with `env_add` added, stdin from
// /dev/null and its output appended to log_path. Returns its pid, or -1
// with `error` set when it could not be started (exec failures included).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
            const std::string& log_path, std::string& error) {
  if (argv.empty()) {
    error = "empty command";
    return -1;
  }
  // O_APPEND lets successive commands share one log without overwriting each other. The copies
  // that dup2 makes on 1 and 2 lack the close-on-exec flag, so they survive the exec.
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    error = "cannot open " + log_path + ": " + strerror(errno);
    return -1;
  }
  // Everything the child needs is made before fork.
  std::vector<std::string> env_strings = env_add;
  // The pointers refer to the strings in `argv`, which outlives the exec; execvp needs the null at
  // the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];  // the child reports a failed exec through it
  // Close-on-exec makes the pipe tell both outcomes apart: a successful exec closes it and the
  // parent reads 0 bytes, a failed one sends errno.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    close(log);
    return -1;
  }

  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + strerror(errno);
    close(log);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    // putenv stores the pointer, not a copy, so the strings must stay alive until the exec.
    for (std::string& e : env_strings) putenv(const_cast<char*>(e.c_str()));
    execvp(args[0], args.data());
    int err = errno;
    ssize_t ignored = write(pipe_fds[1], &err, sizeof err);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  // Called on both sides of the fork, so the group exists whichever process runs first.
  setpgid(pid, pid);
  // While the parent held its own write end, the read below would never see the end of the pipe.
  close(pipe_fds[1]);
  close(log);
  int exec_errno = 0;
  ssize_t got = read(pipe_fds[0], &exec_errno, sizeof exec_errno);
  close(pipe_fds[0]);
  if (got == sizeof exec_errno) {
    int st;
    // Reaps the child that failed to exec, so no zombie stays behind.
    waitpid(pid, &st, 0);
    error = "cannot run " + argv[0] + ": " + strerror(exec_errno);
    return -1;
  }
  return pid;
}

}  // namespace

process_result run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                           const std::string& log_path, int timeout_seconds,
                           const std::function<bool()>& seen_enough) {
  process_result r;
  pid_t pid = spawn(argv, env_add, log_path, r.error);
  if (pid < 0) return r;
  r.started = true;

  double deadline = now_seconds() + timeout_seconds;
  constexpr double ASK_INTERVAL_SECONDS = 0.1;
  double next_ask = now_seconds() + ASK_INTERVAL_SECONDS;
  for (;;) {
    int st;
    // Asked before the deadline is looked at, so a program that has already ended is reported with
    // its own status.
    pid_t done = waitpid(pid, &st, WNOHANG);
    if (done == pid) {
      fill_result(st, r);
      return r;
    }
    if (done < 0 && errno != EINTR) {
      r.error = std::string("waitpid: ") + strerror(errno);
      return r;
    }
    bool stop_now = now_seconds() >= deadline;
    if (!stop_now && seen_enough && now_seconds() >= next_ask) {
      stop_now = seen_enough();
      // Counted from the end of the call, so a slow check does not run back to back.
      next_ask = now_seconds() + ASK_INTERVAL_SECONDS;
    }
    if (stop_now) {
      r.timed_out = true;
      // A negative pid addresses the whole process group.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // This wait status is dropped: a killed run keeps status -1 and signal 0, and timed_out
      // tells what happened.
      waitpid(pid, &st, 0);
      return r;
    }
    usleep(10000);
  }
}

background_process start_background(const std::vector<std::string>& argv, const std::string& log_path) {
  background_process b;
  b.pid = spawn(argv, {}, log_path, b.error);
  return b;
}

bool wait_for_path(const std::string& path, int timeout_seconds) {
  double deadline = now_seconds() + timeout_seconds;
  struct stat st;
  // The path is tested before the time, so a timeout of 0 still checks once.
  while (stat(path.c_str(), &st) != 0) {
    if (now_seconds() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

void stop_background(background_process& p) {
  // Must come first: with a pid of -1, the second kill would signal every process the user may
  // signal.
  if (p.pid <= 0) return;
  kill(-p.pid, SIGKILL);
  kill(p.pid, SIGKILL);
  int st;
  waitpid(p.pid, &st, 0);
  // Makes a second call return at the check above.
  p.pid = -1;
}

}  // namespace qemu_scenario
