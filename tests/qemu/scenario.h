// A QEMU scenario: how to boot one image and what its report must say.
//
// A scenario file holds "key: value" lines ('#' starts a comment line; a key
// given twice adds to it where that makes sense). See README.md for the keys.
#ifndef TESTS_QEMU_SCENARIO_H
#define TESTS_QEMU_SCENARIO_H

#include <string>
#include <vector>

namespace qemu_scenario {

enum class expectation_kind {
  equals,      // key=value
  differs,     // key!=value (the key must be present)
  matches,     // key~=regex (ECMAScript, whole value)
  absent,      // !key
};

struct expectation {
  expectation_kind kind;
  std::string key;
  std::string value;
  int line;  // where it stands in the scenario file
};

// What ends the run: the emulator's exit status, or the timeout.
struct expected_end {
  bool timeout = false;  // the run must still be going when the time is up
  int status = 0;
};

struct scenario {
  std::string name;
  std::string machine;
  std::string cpu;
  std::string memory;
  std::string loader = "kernel";
  std::string image;  // relative to the build root unless absolute
  std::string append;
  bool has_append = false;
  std::string initrd;
  std::string dtb;
  std::string dts;           // a device-tree source the harness compiles for -dtb (relative to the scenario file)
  std::string bios;          // overrides the loader's firmware
  std::string load_address;  // U-Boot: where bootz finds the image
  // Files put on the EFI disk beside the image (edk2-disk, uboot-bootefi):
  // source (relative to the scenario file; a .dts is compiled first), name on the disk.
  std::vector<std::pair<std::string, std::string>> disk_files;
  std::string vars;  // EDK2: a variable store (relative to the build root) in the second flash bank
  bool tpm = false;  // a TPM 2.0 emulator (swtpm) on the TPM TIS device for this run
  std::vector<std::string> qemu_args;
  int timeout_seconds = 30;
  expected_end end;
  bool report_required = true;  // a complete report ("TK end") must appear
  bool report_only = false;      // nothing but report lines on the semihosting output
  std::vector<expectation> expectations;
  std::vector<std::string> output_contains;  // semihosting output
  std::vector<std::string> uart_contains;    // serial output
  std::vector<std::string> output_lacks;      // texts the semihosting output must not contain
  std::vector<std::string> uart_lacks;        // texts the serial output must not contain
};

// Parses scenario text; `name` is the scenario's name (the file's stem).
// On a malformed line returns false with `error` = "line N: ...".
bool parse_scenario(const std::string& text, const std::string& name, scenario& out, std::string& error);

// Parses a scenario file. A file without "[name]" lines is one scenario
// named `stem`. A file with them holds one scenario per section, named
// "<stem>.<name>": each is the lines before the first section (shared
// settings) followed by its own lines. Errors name the section and line.
bool parse_scenario_file(const std::string& text, const std::string& stem, std::vector<scenario>& out,
                         std::string& error);

// parse_scenario for a section: lines 1..shared_end are the shared settings,
// which the lines after them may override (a single-valued key set again,
// expectations on the same key).
bool parse_scenario_lines(const std::string& text, const std::string& name, int shared_end, scenario& out,
                          std::string& error);

// Splits a value as a shell would split words: whitespace separates, '...'
// and "..." quote, backslash escapes one character. Returns false on an
// unterminated quote.
bool split_words(const std::string& text, std::vector<std::string>& words);

// Parses one expectation word ("key=value", "key!=value", "key~=regex", "!key").
bool parse_expectation(const std::string& word, int line, expectation& out, std::string& error);

}  // namespace qemu_scenario

#endif
