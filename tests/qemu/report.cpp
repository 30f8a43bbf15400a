// Parsing the report and checking expectations.
#include "tests/qemu/report.h"

#include <regex>
#include <sstream>

namespace qemu_scenario {

// The key ends at the first '=', so "TK chosen.bootargs=a=b c" gives the key chosen.bootargs and
// the value "a=b c". By the same rule "TK begin version=1" has the key "begin version", which is
// why the begin and end marks are compared with two words. A "TK " line without '=' is skipped.
report parse_report(const std::string& output) {
  report r;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Guest lines may end in CR LF. A CR left in place would become part of the value and break
    // exact comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 3, "TK ") != 0) continue;
    std::string body = line.substr(3);
    size_t eq = body.find('=');
    if (eq == std::string::npos) continue;
    std::string key = body.substr(0, eq);
    if (key == "begin version") r.begun = true;
    if (key == "end status") r.ended = true;
    // This has to come before the assignment, which creates the key. A key seen three times is
    // listed twice.
    if (r.values.count(key) != 0) r.duplicates.push_back(key);
    r.values[key] = body.substr(eq + 1);
  }
  return r;
}

namespace {

// Rebuilds the notation of the scenario file, so that a failure message shows the expectation as
// it was written there.
std::string describe(const expectation& e) {
  switch (e.kind) {
    case expectation_kind::equals: return e.key + "=" + e.value;
    case expectation_kind::differs: return e.key + "!=" + e.value;
    case expectation_kind::matches: return e.key + "~=" + e.value;
    case expectation_kind::absent: return "!" + e.key;
  }
  return e.key;
}

}  // namespace

std::vector<std::string> check_run(const scenario& s, const run_result& run) {
  std::vector<std::string> failures;
  if (!run.started) {
    failures.push_back("the emulator could not be started");
    // Nothing ran, so checks of the report and the outputs would only add failures that follow
    // from this one.
    return failures;
  }
  // The chain gives at most one failure about how the run ended. Its order matters: a run that
  // timed out or was ended by a signal still has status -1, and would otherwise be reported as a
  // wrong exit status.
  if (s.end.timeout) {
    if (!run.timed_out) failures.push_back("expected the run to hit the " + std::to_string(s.timeout_seconds) +
                                           " s timeout, but it ended with status " + std::to_string(run.status));
  } else if (run.timed_out) {
    failures.push_back("timed out after " + std::to_string(s.timeout_seconds) + " s");
  } else if (run.signal != 0) {
    failures.push_back("the emulator was ended by signal " + std::to_string(run.signal));
  } else if (run.status != s.end.status) {
    failures.push_back("exit status " + std::to_string(run.status) + ", expected " + std::to_string(s.end.status));
  }

  report r = parse_report(run.semihosting);
  // A missing begin mark hides the missing end mark, so an empty output gives one failure here
  // instead of two. With an optional report neither is checked, but repeated keys still count.
  if (s.report_required && !r.begun) failures.push_back("no report: 'TK begin' never appeared");
  if (s.report_required && r.begun && !r.ended) failures.push_back("report incomplete: 'TK end' never appeared");
  for (const std::string& key : r.duplicates)
    failures.push_back("the report gives '" + key + "' more than once (was the kernel entered twice?)");

  for (const expectation& e : s.expectations) {
    auto found = r.values.find(e.key);
    bool present = found != r.values.end();
    std::string where = "line " + std::to_string(e.line) + ": " + describe(e) + ": ";
    switch (e.kind) {
      case expectation_kind::equals:
        if (!present)
          failures.push_back(where + "key missing");
        else if (found->second != e.value)
          failures.push_back(where + "got '" + found->second + "'");
        break;
      case expectation_kind::differs:
        // An absent key does not count as different: "hsctlr!=0" fails when hsctlr was never
        // reported. Absence has to be asked for with "!hsctlr".
        if (!present)
          failures.push_back(where + "key missing");
        else if (found->second == e.value)
          failures.push_back(where + "got exactly that");
        break;
      case expectation_kind::matches:
        // The pattern must cover the whole value: for "svc", "s.c" matches and "s" does not.
        // parse_expectation has already compiled the pattern with the same flags, so a malformed
        // one is turned down when the file is read.
        if (!present)
          failures.push_back(where + "key missing");
        else if (!std::regex_match(found->second, std::regex(e.value, std::regex::ECMAScript)))
          failures.push_back(where + "got '" + found->second + "'");
        break;
      case expectation_kind::absent:
        if (present) failures.push_back(where + "present with '" + found->second + "'");
        break;
    }
  }
  // The text is searched for in the raw output, report lines included, so "TK mode=svc" can be
  // found this way too.
  for (const std::string& text : s.output_contains)
    if (run.semihosting.find(text) == std::string::npos)
      failures.push_back("semihosting output lacks '" + text + "'");
  for (const std::string& text : s.uart_contains)
    if (run.uart.find(text) == std::string::npos) failures.push_back("serial output lacks '" + text + "'");
  for (const std::string& text : s.output_lacks)
    if (run.semihosting.find(text) != std::string::npos)
      failures.push_back("semihosting output contains '" + text + "'");
  for (const std::string& text : s.uart_lacks)
    if (run.uart.find(text) != std::string::npos) failures.push_back("serial output contains '" + text + "'");
  if (s.report_only) {
    std::istringstream in(run.semihosting);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines are tolerated. The first other line ends the search, so a talkative boot
      // program yields one failure and not one for each line.
      if (!line.empty() && line.compare(0, 3, "TK ") != 0) {
        failures.push_back("semihosting output has more than the report: '" + line + "'");
        break;
      }
    }
  }
  return failures;
}

}  // namespace qemu_scenario
