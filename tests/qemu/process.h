// Running a program bounded in time, with its input from /dev/null and its
// output to a file.
#ifndef TESTS_QEMU_PROCESS_H
#define TESTS_QEMU_PROCESS_H

#include <functional>
#include <string>
#include <vector>

namespace qemu_scenario {

struct process_result {
  bool started = false;
  bool timed_out = false;
  int status = -1;  // exit status, when it exited
  int signal = 0;   // the signal that ended it, when one did
  std::string error;  // why it could not be started
};

// Runs argv[0] (looked up in PATH) with `env_add` ("NAME=value") added to the
// environment, stdin from /dev/null and stdout and stderr appended to
// `log_path`. Kills it (and its process group) after `timeout_seconds`.
// When `seen_enough` is given it is asked about every 0.1 s while the
// program runs; once it answers true the program is killed as at the
// timeout (timed_out is set: it was still running), so a run that is
// expected to go on forever ends as soon as it has shown what it must.
process_result run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                           const std::string& log_path, int timeout_seconds,
                           const std::function<bool()>& seen_enough = {});

// A helper program that runs beside the emulator: started in its own process
// group with its output appended to `log_path`, stopped with stop_background.
struct background_process {
  int pid = -1;
  std::string error;
};
background_process start_background(const std::vector<std::string>& argv, const std::string& log_path);
// Waits up to timeout_seconds for `path` to exist (a helper's socket).
bool wait_for_path(const std::string& path, int timeout_seconds);
// Kills the helper's process group (if it still runs) and reaps it.
void stop_background(background_process& p);

}  // namespace qemu_scenario

#endif
