// Levelled messages and the UTF-8 console writer, against the fake
// firmware's recording console.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fake_firmware/firmware_test.h"
#include "tests/uefi_stub/unicode_oracle.h"
#include "uefi_stub/console.h"
#include "uefi_stub/globals.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using uefi_stub::console_write_utf8;
using uefi_stub::stub_print;

class Console : public FirmwareTest {};

// Which messages each log level shows, with the prefix only on levelled
// ones. A message that is not shown reads no argument: the bad pointer here
// would fault if it were read.
TEST_F(Console, LevelFilter) {
  const char* const bad_pointer = reinterpret_cast<const char*>(1);
  struct row {
    int32_t log_level;
    const char* format;
    int32_t result;    // 0: not shown
    const char* text;  // console text
  };
  const row rows[] = {
      {7, STUB_DEBUG "DEBUG: %s\n", 0, ""},
      {7, STUB_INFO "info\n", 5, "EFI stub: info\r\n"},
      {7, STUB_WARNING "WARNING: w\n", 11, "EFI stub: WARNING: w\r\n"},
      {7, STUB_ERROR "ERROR: e\n", 9, "EFI stub: ERROR: e\r\n"},
      {10, STUB_DEBUG "DEBUG: d\n", 9, "EFI stub: DEBUG: d\r\n"},
      {4, STUB_INFO "info\n", 0, ""},
      {4, STUB_WARNING "WARNING: %s\n", 0, ""},
      {4, STUB_ERROR "ERROR: e\n", 9, "EFI stub: ERROR: e\r\n"},
      {4, "plain\n", 6, "plain\r\n"},
      {4, STUB_CONTINUATION "more\n", 5, "more\r\n"},
      {0, STUB_LEVEL_MARKER "0" "zero", 0, ""},
      {1, STUB_LEVEL_MARKER "0" "zero", 4, "EFI stub: zero"},
      {-1, "plain %s", 0, ""},
      {-1, STUB_CONTINUATION "more %s", 0, ""},
      {-1, STUB_ERROR "ERROR: %s", 0, ""},
      {0, "plain", 5, "plain"},
      {0, STUB_CONTINUATION "more", 4, "more"},
  };
  for (const row& r : rows) {
    fw.console_calls.clear();
    stub_log_level = r.log_level;
    const bool reads_string = strstr(r.format, "%s") != nullptr;
    const int32_t result = reads_string ? stub_print(r.format, bad_pointer) : stub_print(r.format);
    EXPECT_EQ(fw.console_ascii(), r.text) << "level " << r.log_level << " format " << r.format + 1;
    EXPECT_EQ(result, r.result) << r.format + 1;
    if (r.text[0] == 0) {
      EXPECT_TRUE(fw.console_calls.empty());
    }
  }
}

TEST_F(Console, MarkersThatAreNotLevels) {
  // 0x01 '9' is no marker: printed as it stands, unit 0x0001 first.
  EXPECT_EQ(stub_print("\x01" "9x"), 3);
  ASSERT_EQ(fw.console_calls.size(), 1u);
  EXPECT_EQ(fw.console_calls[0], std::u16string(u"\u0001" "9x"));

  // A marker alone shows the prefix and nothing else.
  fw.console_calls.clear();
  EXPECT_EQ(stub_print(STUB_INFO), 0);
  ASSERT_EQ(fw.console_calls.size(), 1u);
  EXPECT_EQ(fw.console_calls[0], u"EFI stub: ");

  // A lone 0x01 before the NUL is printed too.
  fw.console_calls.clear();
  EXPECT_EQ(stub_print("\x01"), 1);
  EXPECT_EQ(fw.console_text(), u"\u0001");
}

// 255 formatted bytes are shown whole; 256 are cut to 255 and followed by
// the notice. The prefix does not count.
TEST_F(Console, TruncationAt255Bytes) {
  const std::string s255(255, 'x');
  const std::string s256(256, 'y');
  EXPECT_EQ(stub_print(STUB_ERROR "%s", s255.c_str()), 255);
  EXPECT_EQ(fw.console_ascii(), "EFI stub: " + s255);

  fw.console_calls.clear();
  EXPECT_EQ(stub_print(STUB_ERROR "%s", s256.c_str()), -1);
  EXPECT_EQ(fw.console_ascii(), "EFI stub: " + std::string(255, 'y') + "[Message truncated]\r\n");

  fw.console_calls.clear();
  EXPECT_EQ(stub_print("%s", std::string(254, 'z').c_str()), 254);
  fw.console_calls.clear();
  EXPECT_EQ(stub_print("%s%d", std::string(254, 'z').c_str(), 42), -1);
  EXPECT_EQ(fw.console_ascii(), std::string(254, 'z') + "4[Message truncated]\r\n");

  // A UTF-16 argument cut at the limit ends before the character that does
  // not fit whole.
  const CHAR16 e_acute[] = {0x00E9, 0};
  fw.console_calls.clear();
  EXPECT_EQ(stub_print("%s%ls", std::string(254, 'z').c_str(), e_acute), -1);
  EXPECT_EQ(fw.console_ascii(), std::string(254, 'z') + "[Message truncated]\r\n");
  fw.console_calls.clear();
  EXPECT_EQ(stub_print("%s%ls", std::string(253, 'z').c_str(), e_acute), 255);
  EXPECT_EQ(fw.console_ascii(), std::string(253, 'z') + "\\u{00E9}");
}

TEST_F(Console, LineEnds) {
  EXPECT_EQ(stub_print("\n"), 1);
  EXPECT_EQ(fw.console_text(), u"\r\n");
  fw.console_calls.clear();
  EXPECT_EQ(stub_print("a\r\n"), 3);
  EXPECT_EQ(fw.console_text(), u"a\r\r\n");
}

// The UTF-8 reading: valid shortest forms become their units; everything
// else is read one byte at a time as Latin-1.
TEST_F(Console, Utf8Decoding) {
  struct row {
    const char* input;
    std::u16string units;
  };
  const row rows[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", std::u16string({0xD83D, 0xDE00})},
      {"\xC0\x80", u"\u00C0\u0080"},                     // overlong
      {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},           // encoded surrogate
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},  // above U+10FFFF
      {"\xE2", u"\u00E2"},                               // lead byte, then the end
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xE2\x82" "A", u"\u00E2\u0082" "A"},  // cut sequence, then ASCII
      {"\xF4\x8F\xBF\xBF", std::u16string({0xDBFF, 0xDFFF})},  // U+10FFFF
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xE0\x9F\xBF", u"\u00E0\u009F\u00BF"},   // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", u"\u00F0\u008F\u00BF\u00BF"},  // overlong four-byte form
      {"\x80\xBF", u"\u0080\u00BF"},             // stray continuation bytes
      {"\xF8\x88\x80\x80\x80", u"\u00F8\u0088\u0080\u0080\u0080"},  // five-byte lead
      {"\xFF\xFE", u"\u00FF\u00FE"},
      {"\xC3\xC3\xA9", u"\u00C3\u00E9"},  // a lead byte where a continuation belongs
      {"\x7F", u"\u007F"},
  };
  for (const row& r : rows) {
    fw.console_calls.clear();
    console_write_utf8(r.input);
    EXPECT_EQ(fw.console_text(), r.units) << "input " << r.input;
  }
}

std::vector<size_t> call_lengths(const fake_uefi::FakeFirmware& fw) {
  std::vector<size_t> lengths;
  for (const auto& s : fw.console_calls) {
    lengths.push_back(s.size());
  }
  return lengths;
}

// The staging text goes to the firmware when it holds more than 125 units
// or the input ends; a surrogate pair or CR LF is never split.
TEST_F(Console, FlushBoundaries) {
  struct row {
    std::string input;
    std::vector<size_t> lengths;
  };
  const row rows[] = {
      {std::string(300, 'a'), {126, 126, 48}},
      {std::string(125, 'a') + "\nb", {127, 1}},
      {std::string(125, 'a') + "\xF0\x9F\x98\x80", {127}},
      {std::string(125, 'a') + "\xF0\x9F\x98\x80" "c", {127, 1}},
      {std::string(124, 'a') + "\n", {126}},
      {std::string(126, 'a'), {126}},
      {std::string(127, 'a'), {126, 1}},
      {"", {}},
  };
  for (const row& r : rows) {
    fw.console_calls.clear();
    console_write_utf8(r.input.c_str());
    EXPECT_EQ(call_lengths(fw), r.lengths) << "input of " << r.input.size() << " bytes";
  }
  fw.console_calls.clear();
  console_write_utf8((std::string(125, 'a') + "\xF0\x9F\x98\x80").c_str());
  ASSERT_EQ(fw.console_calls.size(), 1u);
  EXPECT_EQ(fw.console_calls[0].substr(125), std::u16string({0xD83D, 0xDE00}));
}

// A console that refuses text loses it; the rest still goes out.
TEST_F(Console, RefusedOutputIsIgnored) {
  fw.fail(Service::OutputString, 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(stub_print(STUB_ERROR "ERROR: lost?\n"), 13);
  EXPECT_EQ(fw.console_ascii(), "ERROR: lost?\r\n");
}

// Without a console output protocol, or without a system table, text is
// dropped and nothing faults.
TEST_F(Console, NoConsole) {
  fw.remove_console();
  EXPECT_EQ(stub_print(STUB_ERROR "ERROR: nobody listens\n"), 22);
  EXPECT_EQ(uefi_stub::console_output_string(const_cast<CHAR16*>(reinterpret_cast<const CHAR16*>(u"x"))),
            EFI_UNSUPPORTED);
  EFI_SYSTEM_TABLE* const saved = system_table;
  system_table = nullptr;
  EXPECT_EQ(stub_print("still nobody\n"), 13);
  system_table = saved;
}

}  // namespace

namespace {

// Random valid UTF-8 reaches the firmware as its UTF-16 encoding (with CR
// before LF), in pieces of at most 127 units that never split a pair.
TEST_F(Console, RandomValidUtf8) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::string utf8;
    std::u16string want;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      const uint32_t c = rng() % 10 == 0 ? '\n' : unicode_oracle::random_scalar(rng);
      unicode_oracle::append_utf8(utf8, c);
      if (c == '\n') {
        want.push_back(u'\r');
      }
      unicode_oracle::append_utf16(want, c);
    }
    fw.console_calls.clear();
    console_write_utf8(utf8.c_str());
    ASSERT_EQ(fw.console_text(), want) << "round " << round;
    for (const std::u16string& piece : fw.console_calls) {
      ASSERT_LE(piece.size(), 127u);
      ASSERT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << "pair split";
    }
  }
}

}  // namespace
