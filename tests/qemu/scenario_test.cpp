/*
 * Checks the scenario parser from the outside, feeding it literal texts and comparing the filled
 * structs or the exact error strings. The first group covers a single scenario and the word
 * splitter; the later groups cover files with sections, including how section lines override
 * shared ones. Tables of cases drive the failure tests, with the input text streamed into the
 * assertions to identify a failing case. Line numbers and error wording are compared literally, so
 * adding a line to an input or rewording a message means updating the expected values.
 */
#include "tests/qemu/scenario.h"

#include <gtest/gtest.h>

namespace qemu_scenario {
namespace {

// Sets most keys once and repeats qemu and expect, to show that these two accumulate.
TEST(Scenario, FullFileIsRead) {
  const char* text =
      "# comment\n"
      "machine: virt,virtualization=on\n"
      "cpu: cortex-a15\n"
      "memory: 256M\n"
      "loader: uboot-bootz\n"
      "load-address: 0x40800000\n"
      "image: arm-armv4-none/tests/kernel/test-kernel.bin\n"
      "append: \"  spaced  \"\n"
      "qemu: -icount shift=0 -d 'guest_errors,unimp'\n"
      "qemu: -s\n"
      "timeout: 12\n"
      "exit: 3\n"
      "expect: r0=0x00000000 mode!=svc \"memory.0.reg=0x0 0x40000000\"\n"
      "expect: cntvct~=0x[0-9a-f]{16} !hsctlr\n"
      "output: TK end\n"
      "uart: U-Boot 2023\n";
  scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario(text, "demo", s, error)) << error;
  EXPECT_EQ(s.name, "demo");
  EXPECT_EQ(s.machine, "virt,virtualization=on");
  EXPECT_EQ(s.loader, "uboot-bootz");
  // The quotes are removed but the spaces inside them stay; without quotes the value would have
  // been trimmed.
  EXPECT_EQ(s.append, "  spaced  ");
  EXPECT_TRUE(s.has_append);
  // Both qemu lines end up in one list, in file order, and the quoted word loses its quotes.
  EXPECT_EQ(s.qemu_args, (std::vector<std::string>{"-icount", "shift=0", "-d", "guest_errors,unimp", "-s"}));
  EXPECT_EQ(s.timeout_seconds, 12);
  EXPECT_EQ(s.end.status, 3);
  EXPECT_FALSE(s.end.timeout);
  // Three expectations come from the first expect line and two from the second.
  ASSERT_EQ(s.expectations.size(), 5u);
  EXPECT_EQ(s.expectations[0].kind, expectation_kind::equals);
  EXPECT_EQ(s.expectations[1].kind, expectation_kind::differs);
  EXPECT_EQ(s.expectations[1].key, "mode");
  EXPECT_EQ(s.expectations[2].key, "memory.0.reg");
  // The quotes surround the whole word, so the splitter removes them before the word is cut at
  // '=', and the space remains in the value.
  EXPECT_EQ(s.expectations[2].value, "0x0 0x40000000");
  EXPECT_EQ(s.expectations[3].kind, expectation_kind::matches);
  EXPECT_EQ(s.expectations[4].kind, expectation_kind::absent);
  // The leading comment line counts too, which puts the second expect line at 14.
  EXPECT_EQ(s.expectations[4].line, 14);
  EXPECT_EQ(s.output_contains, std::vector<std::string>{"TK end"});
  EXPECT_EQ(s.uart_contains, std::vector<std::string>{"U-Boot 2023"});
}

TEST(Scenario, DefaultsAreAKernelLoaderRunThatMustExitZeroWithAReport) {
  scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario("machine: versatilepb\nimage: a.bin\n", "x", s, error)) << error;
  EXPECT_EQ(s.loader, "kernel");
  EXPECT_EQ(s.end.status, 0);
  EXPECT_TRUE(s.report_required);
  EXPECT_FALSE(s.has_append);
  EXPECT_EQ(s.timeout_seconds, 30);
  // Reuses `s` from the parse above, which works because the parser resets its output first.
  ASSERT_TRUE(parse_scenario("machine: m\nimage: a\nexit: timeout\nreport: optional\n", "x", s, error));
  EXPECT_TRUE(s.end.timeout);
  EXPECT_FALSE(s.report_required);
}

TEST(Scenario, MistakesAreNamedWithTheirLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"machine: m\nimage: a\nbogus: 1\n", "line 3: unknown key 'bogus'"},
      {"machine: m\nimage: a\nno colon here\n", "line 3: expected 'key: value'"},
      {"machine: m\nmachine: n\nimage: a\n", "line 2: 'machine' given twice"},
      {"machine: m\nimage: a\ntimeout: 0\n", "line 3: timeout must be 1..600 seconds"},
      {"machine: m\nimage: a\ntimeout: 10s\n", "line 3: timeout must be 1..600 seconds"},
      {"machine: m\nimage: a\nexit: 256\n", "line 3: exit must be a status 0..255 or 'timeout'"},
      {"machine: m\nimage: a\nexpect: novalue\n", "line 3: 'novalue' is not key=value, key!=value, key~=regex or !key"},
      {"machine: m\nimage: a\nexpect: =x\n", "line 3: '=x' is not key=value, key!=value, key~=regex or !key"},
      {"machine: m\nimage: a\nexpect: k~=(\n", "line 3: '(' is not a regular expression"},
      {"machine: m\nimage: a\nexpect: \"open\n", "line 3: unterminated quote"},
      {"machine: m\nimage: a\nload-address: 1234\n", "line 3: load-address must be 0x<hex>"},
      {"machine: m\nimage: a\nreport: maybe\n", "line 3: report must be 'required', 'only' or 'optional'"},
      {"machine: m\nimage: a\ndtb: t.dtb\ndts: t.dts\n", "'dtb' and 'dts' exclude each other"},
      {"machine: m\nimage: a\ndisk-file: only-source\n", "line 3: disk-file takes a source and a name on the disk"},
      {"machine: m\nimage: a\ntpm: tpm1.2\n", "line 3: tpm must be 'tpm2' or 'none'"},
      {"image: a\n", "no 'machine'"},
      {"machine: m\n", "no 'image'"},
  };
  for (const auto& c : cases) {
    scenario s;
    std::string error;
    EXPECT_FALSE(parse_scenario(c.text, "x", s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Covers runs of blanks, both quote styles, an escaped space, a quote opening in mid-word, the
// empty word from '' and escaped quotes inside double quotes.
TEST(Scenario, WordsSplitLikeAShell) {
  struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"'a b' \"c d\" e\\ f", {"a b", "c d", "e f"}},
      {"k=\"x y\" ''", {"k=x y", ""}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    ASSERT_TRUE(split_words(c.text, words)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  // An unclosed quote is the one input the splitter refuses, so it stands outside the table of
  // successes.
  std::vector<std::string> words;
  EXPECT_FALSE(split_words("'open", words));
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

TEST(ScenarioFile, SectionsShareTheLinesBeforeThem) {
  const char* text =
      "loader: kernel\n"
      "image: k.bin\n"
      "expect: crc_ok=1\n"
      "\n"
      "[arm946]\n"
      "machine: integratorcp\n"
      "cpu: arm946\n"
      "expect: midr=0x41059461\n"
      "[a15-hyp]\n"
      "machine: virt,virtualization=on\n"
      "expect: mode=hyp\n";
  std::vector<scenario> all;
  std::string error;
  ASSERT_TRUE(parse_scenario_file(text, "boards", all, error)) << error;
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "boards.arm946");
  EXPECT_EQ(all[0].cpu, "arm946");
  EXPECT_EQ(all[0].image, "k.bin");
  ASSERT_EQ(all[0].expectations.size(), 2u);
  EXPECT_EQ(all[0].expectations[1].line, 8);
  EXPECT_EQ(all[1].name, "boards.a15-hyp");
  EXPECT_EQ(all[1].machine, "virt,virtualization=on");
  // The cpu set in the first section must not leak into the second.
  EXPECT_EQ(all[1].cpu, "");
  ASSERT_EQ(all[1].expectations.size(), 2u);
  EXPECT_EQ(all[1].expectations[1].value, "hyp");

  // `all` still holds two scenarios here, so the size of 1 also shows that the parser clears its
  // output. Without sections the stem alone is the name.
  ASSERT_TRUE(parse_scenario_file("machine: m\nimage: i\n", "single", all, error));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "single");
}

TEST(ScenarioFile, BadSectionsAreNamed) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"image: i\n[a]\nmachine: m\n[a]\nmachine: n\n", "line 4: section [a] given twice"},
      {"image: i\n[a b]\nmachine: m\n", "line 2: a section is [name] with letters, digits, '-' and '_'"},
      {"image: i\n[]\n", "line 2: a section is [name] with letters, digits, '-' and '_'"},
      {"image: i\n[ok]\nmachine: m\n[bad]\nmachine: m\nbogus: 1\n", "[bad] line 6: unknown key 'bogus'"},
      {"image: i\n[dup]\nmachine: n\nmachine: o\n", "[dup] line 4: 'machine' given twice"},
  };
  for (const auto& c : cases) {
    std::vector<scenario> all;
    std::string error;
    EXPECT_FALSE(parse_scenario_file(c.text, "f", all, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace qemu_scenario

namespace qemu_scenario {
namespace {

// The shared lines set machine, timeout and two expectations; [hyp] replaces all but crc_ok, and
// the empty [plain] takes everything unchanged.
TEST(ScenarioFile, SectionsOverrideSharedSettingsAndExpectationsByKey) {
  const char* text =
      "machine: virt\n"
      "image: k.bin\n"
      "timeout: 5\n"
      "expect: mode=svc crc_ok=1\n"
      "[hyp]\n"
      "machine: virt,virtualization=on\n"
      "timeout: 9\n"
      "expect: mode=hyp\n"
      "[plain]\n";
  std::vector<scenario> all;
  std::string error;
  ASSERT_TRUE(parse_scenario_file(text, "f", all, error)) << error;
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].machine, "virt,virtualization=on");
  EXPECT_EQ(all[0].timeout_seconds, 9);
  ASSERT_EQ(all[0].expectations.size(), 2u);
  // The shared mode=svc is dropped, so crc_ok moves up to index 0 and the section's own mode=hyp
  // follows it.
  EXPECT_EQ(all[0].expectations[0].key, "crc_ok");
  EXPECT_EQ(all[0].expectations[1].value, "hyp");
  EXPECT_EQ(all[1].machine, "virt");
  EXPECT_EQ(all[1].timeout_seconds, 5);
  // The shared lines are parsed anew for each section, so what [hyp] replaced is still here.
  ASSERT_EQ(all[1].expectations.size(), 2u);
  EXPECT_EQ(all[1].expectations[0].value, "svc");
}

}  // namespace
}  // namespace qemu_scenario
