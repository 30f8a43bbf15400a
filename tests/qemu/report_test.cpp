/*
 * Feeds hand-written guest output to parse_report and check_run without starting an emulator.
 * Expectations go through the real scenario parser, so the tests also tie the file syntax to the
 * failure messages. Most comparisons use the full message text, which means that a change of
 * wording in check_run has to be repeated here.
 */
#include "tests/qemu/report.h"

#include <gtest/gtest.h>

namespace qemu_scenario {
namespace {

// Holds one line outside the report, one CR LF ending, a value with a space and a value with a
// second '=', so the tests that use it cover these cases of line parsing.
const char* REPORT =
    "boot program text that is not part of the report\n"
    "TK begin version=1\r\n"
    "TK r0=0x00000000\n"
    "TK mode=svc\n"
    "TK memory.0.reg=0x00000000 0x40000000\n"
    "TK chosen.bootargs=a=b c\n"
    "TK end status=pass\n";

scenario with_expectations(const std::string& lines) {
  scenario s;
  std::string error;
  EXPECT_TRUE(parse_scenario("machine: m\nimage: i\n" + lines, "t", s, error)) << error;
  return s;
}

// Leaves timed_out, signal and uart at their defaults. Tests of other endings start from this
// result and change the field they need.
run_result exited(int status, const std::string& output) {
  run_result r;
  r.started = true;
  r.status = status;
  r.semihosting = output;
  return r;
}

TEST(Report, LinesAreSplitAtTheFirstEquals) {
  report r = parse_report(REPORT);
  EXPECT_TRUE(r.begun);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.values["begin version"], "1");
  EXPECT_EQ(r.values["memory.0.reg"], "0x00000000 0x40000000");
  EXPECT_EQ(r.values["chosen.bootargs"], "a=b c");
  EXPECT_EQ(r.values.count("boot program text that is not part of the report"), 0u);
  EXPECT_TRUE(r.duplicates.empty());
}

TEST(Report, ExpectationsPassAndFailAsWritten) {
  struct {
    const char* expect;
    const char* failure;  // nullptr: passes
  } cases[] = {
      {"expect: r0=0x00000000 mode=svc", nullptr},
      {"expect: \"memory.0.reg=0x00000000 0x40000000\"", nullptr},
      {"expect: mode=hyp", "line 3: mode=hyp: got 'svc'"},
      {"expect: mode!=hyp", nullptr},
      {"expect: mode!=svc", "line 3: mode!=svc: got exactly that"},
      {"expect: mode~=s.c", nullptr},
      {"expect: mode~=s", "line 3: mode~=s: got 'svc'"},  // whole value must match
      {"expect: !hsctlr", nullptr},
      {"expect: !mode", "line 3: !mode: present with 'svc'"},
      {"expect: hsctlr=0", "line 3: hsctlr=0: key missing"},
      {"expect: hsctlr!=0", "line 3: hsctlr!=0: key missing"},
      {"output: TK mode=svc", nullptr},
      {"output: TK mode=hyp", "semihosting output lacks 'TK mode=hyp'"},
      {"uart: anything", "serial output lacks 'anything'"},
      {"output-lacks: halted", nullptr},
      {"output-lacks: mode=svc", "semihosting output contains 'mode=svc'"},
      {"uart-lacks: anything", nullptr},
      {"report: only", "semihosting output has more than the report: 'boot program text that is not part of the report'"},
  };
  // A failing case must give exactly one message, which also shows that the rest of the report
  // raises no complaint of its own.
  for (const auto& c : cases) {
    std::vector<std::string> failures = check_run(with_expectations(c.expect), exited(0, REPORT));
    if (c.failure == nullptr) {
      EXPECT_TRUE(failures.empty()) << c.expect << ": " << (failures.empty() ? "" : failures[0]);
    } else {
      ASSERT_EQ(failures.size(), 1u) << c.expect;
      EXPECT_EQ(failures[0], c.failure);
    }
  }
}

TEST(Report, HowTheRunEndedIsChecked) {
  scenario plain = with_expectations("");
  // The report is optional here because a guest that hangs may never write one. Without that line,
  // the empty output in the last check would add a second failure.
  scenario hangs = with_expectations("exit: timeout\nreport: optional\n");
  scenario fails = with_expectations("exit: 3\n");
  // A run that did not exit by itself has status -1, as run_process leaves it. The test thereby
  // shows that the timeout or the signal is reported in place of the status.
  run_result timed_out = exited(-1, REPORT);
  timed_out.timed_out = true;
  run_result killed = exited(-1, REPORT);
  killed.signal = 9;
  // The output is empty and a report is required, yet one message is expected, because check_run
  // returns as soon as it sees that nothing started.
  run_result never = exited(-1, "");
  never.started = false;

  EXPECT_TRUE(check_run(plain, exited(0, REPORT)).empty());
  EXPECT_EQ(check_run(plain, exited(3, REPORT)), std::vector<std::string>{"exit status 3, expected 0"});
  EXPECT_TRUE(check_run(fails, exited(3, REPORT)).empty());
  // No timeout line is given, so the 30 in this message is the scenario's default.
  EXPECT_EQ(check_run(plain, timed_out), std::vector<std::string>{"timed out after 30 s"});
  EXPECT_EQ(check_run(plain, killed), std::vector<std::string>{"the emulator was ended by signal 9"});
  EXPECT_EQ(check_run(plain, never), std::vector<std::string>{"the emulator could not be started"});
  EXPECT_TRUE(check_run(hangs, timed_out).empty());
  EXPECT_EQ(check_run(hangs, exited(0, "")),
            std::vector<std::string>{"expected the run to hit the 30 s timeout, but it ended with status 0"});
}

TEST(Report, MissingIncompleteOrRepeatedReportsFail) {
  scenario s = with_expectations("");
  EXPECT_EQ(check_run(s, exited(0, "nothing\n")), std::vector<std::string>{"no report: 'TK begin' never appeared"});
  EXPECT_EQ(check_run(s, exited(0, "TK begin version=1\nTK r0=0x0\n")),
            std::vector<std::string>{"report incomplete: 'TK end' never appeared"});
  // Doubling the text repeats all six report keys, so several failures arise. Duplicates are
  // listed in order of appearance, which puts "begin version" first.
  std::string twice = std::string(REPORT) + REPORT;
  std::vector<std::string> failures = check_run(s, exited(0, twice));
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0], "the report gives 'begin version' more than once (was the kernel entered twice?)");
  scenario optional = with_expectations("report: optional\n");
  // An optional report may be missing altogether without a failure.
  EXPECT_TRUE(check_run(optional, exited(0, "")).empty());
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

TEST(Report, ReportOnlyAcceptsAQuietBootProgram) {
  scenario s = with_expectations("report: only\n");
  EXPECT_TRUE(s.report_only);
  // The CR and the trailing blank line must not count as extra output.
  EXPECT_TRUE(check_run(s, exited(0, "TK begin version=1\r\nTK end status=pass\n\n")).empty());
  // The halt message comes before a complete report, so only the report-only rule can fail this
  // run.
  EXPECT_FALSE(check_run(s, exited(0, "\n\n -- System halted\nTK begin version=1\nTK end status=pass\n")).empty());
}

}  // namespace
}  // namespace qemu_scenario
