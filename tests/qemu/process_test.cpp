/*
 * Runs real sh commands through run_process and the background functions, then judges them by the
 * returned result and the text in the log. Each test makes its own log with temp_log and unlinks
 * it at the end. The long sleeps stand for programs that never finish by themselves, so these
 * tests end quickly only if the killing works.
 */
#include "tests/qemu/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qemu_scenario {
namespace {

std::string temp_log() {
  // A writable array, because mkstemp replaces the X characters in place. It also creates the
  // file, which run_process later opens again by name.
  char name[] = "/tmp/qemu-scenario-process-test-XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  close(fd);
  return name;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Process, ExitStatusOutputAndEnvironmentAreKept) {
  std::string log = temp_log();
  // `read` fails at once on /dev/null, so "no-input" in the log proves where stdin comes from.
  process_result r = run_process({"sh", "-c", "echo out; echo err >&2; read x || echo no-input; echo $TK_VAR; exit 7"},
                                 {"TK_VAR=passed"}, log, 30);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 7);
  // Both streams append to the same file, so the lines stand in the order they were written.
  EXPECT_EQ(read_all(log), "out\nerr\nno-input\npassed\n");
  unlink(log.c_str());
}

TEST(Process, ARunPastItsTimeIsKilledWithWhatItStarted) {
  std::string log = temp_log();
  // The child starts a grandchild that would outlive it; the whole group goes.
  process_result r = run_process({"sh", "-c", "sleep 600 & echo started; wait"}, {}, log, 1);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(read_all(log), "started\n");
  unlink(log.c_str());
}

TEST(Process, ARunThatHasShownEnoughIsStoppedBeforeItsTime) {
  std::string log = temp_log();
  // Far inside the 60 s bound: stopped once the log shows the line.
  process_result r = run_process({"sh", "-c", "echo ready; sleep 600 & wait"}, {}, log, 60,
                                 [&log] { return read_all(log) == "ready\n"; });
  EXPECT_TRUE(r.started);
  // timed_out is set for an early stop too, as the program was still running.
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(read_all(log), "ready\n");
  unlink(log.c_str());
}

TEST(Process, AMissingProgramIsReportedNotRun) {
  std::string log = temp_log();
  process_result r = run_process({"no-such-program-for-qemu-scenario"}, {}, log, 5);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("cannot run no-such-program-for-qemu-scenario"), std::string::npos) << r.error;
  // An empty command is refused before any fork.
  process_result empty = run_process({}, {}, log, 5);
  EXPECT_FALSE(empty.started);
  unlink(log.c_str());
}

// A helper beside the emulator: it runs until stopped, with what it started;
// its socket (here a file it makes) is waited for.
TEST(Process, BackgroundHelperRunsUntilStopped) {
  std::string log = temp_log();
  std::string ready = log + ".ready";
  // The word after the script becomes $0, which passes the path without putting it into the script
  // text.
  background_process b = start_background({"sh", "-c", "sleep 600 & touch \"$0\"; wait", ready}, log);
  ASSERT_GT(b.pid, 0) << b.error;
  EXPECT_TRUE(wait_for_path(ready, 10));
  // Kept aside because stop_background resets the field.
  int pid = b.pid;
  // Signal 0 delivers nothing and only tells whether the process exists.
  EXPECT_EQ(kill(pid, 0), 0);
  stop_background(b);
  EXPECT_EQ(b.pid, -1);
  // Fails only once the process has been reaped, since a zombie would still be found.
  EXPECT_NE(kill(pid, 0), 0);
  // With no time allowed, the path is looked at once and the call returns.
  EXPECT_FALSE(wait_for_path(log + ".never", 0));
  background_process missing = start_background({"no-such-program-for-qemu-scenario"}, log);
  EXPECT_EQ(missing.pid, -1);
  EXPECT_NE(missing.error.find("cannot run"), std::string::npos);
  stop_background(missing);  // nothing to stop
  unlink(ready.c_str());
  unlink(log.c_str());
}

}  // namespace
}  // namespace qemu_scenario
