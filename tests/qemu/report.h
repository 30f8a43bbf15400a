// The test kernel's report as the harness reads it, and the check of a
// scenario's expectations against a finished run.
#ifndef TESTS_QEMU_REPORT_H
#define TESTS_QEMU_REPORT_H

#include <map>
#include <string>
#include <vector>

#include "tests/qemu/scenario.h"

namespace qemu_scenario {

struct report {
  std::map<std::string, std::string> values;  // "TK key=value" lines (a repeated key keeps its last value)
  bool begun = false;  // "TK begin ..." seen
  bool ended = false;  // "TK end status=..." seen
  std::vector<std::string> duplicates;  // keys that appeared more than once
};

// Reads every "TK " line of the semihosting output (other lines are ignored).
report parse_report(const std::string& output);

// How a run ended.
struct run_result {
  bool started = false;  // the emulator could be started
  bool timed_out = false;
  int status = -1;       // exit status when it exited
  int signal = 0;        // signal that ended it, if any
  std::string semihosting;
  std::string uart;
  std::string log;  // the emulator's own stdout and stderr
};

// Every way in which the run differs from what the scenario expects, one
// readable line each; empty when the scenario passes.
std::vector<std::string> check_run(const scenario& s, const run_result& run);

}  // namespace qemu_scenario

#endif
