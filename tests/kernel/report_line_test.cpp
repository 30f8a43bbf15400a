/*
 * Supplies the host's emit_line and tests the line builder through it. A finished line arrives in
 * emit_line, which checks its "TK " start and single closing newline, then stores the bare text in
 * one shared vector. The captured_* functions read that vector for these tests and for the report
 * tests. Nothing clears it automatically, so a test calls captured_reset before it builds the
 * lines it wants to count.
 */
#include "tests/kernel/report_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/test_capture.h"

namespace {
std::vector<std::string> lines;
}

std::vector<std::string>& captured_lines() { return lines; }
void captured_reset() { lines.clear(); }

std::map<std::string, std::string> captured_values() {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    // Splits at the first '=' only, so "k=console=ttyAMA0 quiet" gives key "k" and value
    // "console=ttyAMA0 quiet". A line without '=' is left out.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

bool captured_has(const std::string& key) { return captured_values().count(key) != 0; }

extern "C" void emit_line(const char* text) {
  std::string line(text);
  // Every emitted line is exactly one "TK ...\n" line.
  EXPECT_EQ(line.compare(0, 3, "TK "), 0) << line;
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  // Drops three leading characters and the newline: "TK d=0\n" has 7 characters, so substr(3, 3)
  // keeps "d=0".
  lines.push_back(line.substr(3, line.size() - 4));
}

namespace {

// The report_line is passed on uninitialised, so `build` must start it with line_begin or a
// sibling before it appends; ending the line is done here.
std::string one_line(void (*build)(report_line&)) {
  captured_reset();
  report_line line;
  build(line);
  line_end(line);
  EXPECT_EQ(captured_lines().size(), 1u);
  return captured_lines().empty() ? std::string() : captured_lines()[0];
}

TEST(ReportLine, NumbersAreFormattedWithoutARuntimeLibrary) {
  struct {
    uint32_t value;
    const char* decimal;
    const char* hex;
  } cases[] = {
      {0, "0", "0x00000000"},
      {7, "7", "0x00000007"},
      {10, "10", "0x0000000a"},
      {1000000000, "1000000000", "0x3b9aca00"},
      {4294967295u, "4294967295", "0xffffffff"},
  };
  for (const auto& c : cases) {
    captured_reset();
    report_dec("d", c.value);
    report_hex32("h", c.value);
    ASSERT_EQ(captured_lines().size(), 2u);
    EXPECT_EQ(captured_lines()[0], std::string("d=") + c.decimal);
    EXPECT_EQ(captured_lines()[1], std::string("h=") + c.hex);
  }
  EXPECT_EQ(one_line([](report_line& l) {
              line_begin(l, "v");
              line_hex64(l, 0x12345678, 0x9abcdef0);
            }),
            "v=0x123456789abcdef0");
}

TEST(ReportLine, UntrustedTextStaysOnOneLine) {
  struct {
    std::string input;
    const char* shown;
  } cases[] = {
      {"console=ttyAMA0 quiet", "console=ttyAMA0 quiet"},
      {std::string("a\nb\rc\td\\e\x01\x7f\xff", 13), "a\\x0ab\\x0dc\\x09d\\x5ce\\x01\\x7f\\xff"},
      {std::string("stop\0hidden", 11), "stop"},
  };
  for (const auto& c : cases) {
    std::string input = c.input;
    captured_reset();
    report_line line;
    line_begin(line, "k");
    line_text(line, input.data(), input.size());
    line_end(line);
    ASSERT_EQ(captured_lines().size(), 1u);
    EXPECT_EQ(captured_lines()[0], std::string("k=") + c.shown);
  }
}

TEST(ReportLine, NamesFromMemoryCannotEndTheKeyEarly) {
  const char name[] = "we=ird name";
  captured_reset();
  report_line line;
  // The length leaves out the array's NUL. In the name '=' must become \x3d, since readers of the
  // report split a line at its first '='.
  line_begin_named(line, "chosen.", name, sizeof(name) - 1, ".x");
  line_str(line, "1");
  line_end(line);
  ASSERT_EQ(captured_lines().size(), 1u);
  EXPECT_EQ(captured_lines()[0], "chosen.we\\x3dird\\x20name.x=1");
}

TEST(ReportLine, OverlongLineIsCutAndMarked) {
  std::string big(5000, 'x');
  captured_reset();
  report_line line;
  line_begin(line, "big");
  line_text(line, big.data(), big.size());
  line_end(line);
  ASSERT_EQ(captured_lines().size(), 1u);
  const std::string& shown = captured_lines()[0];
  // 2048 bytes less the NUL leave 2047, and less "TK " and the newline 2043 for the shown text,
  // the " ..." mark included.
  EXPECT_EQ(shown.size() + 4, REPORT_LINE_MAX - 1);  // "TK " and '\n' around it, NUL after
  EXPECT_EQ(shown.substr(shown.size() - 4), " ...");
  EXPECT_EQ(shown.compare(0, 4, "big="), 0);
}

}  // namespace
