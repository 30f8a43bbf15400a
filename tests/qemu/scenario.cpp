// Reading scenario files.
#include "tests/qemu/scenario.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qemu_scenario {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line ends reads the
// same once getline has split it at '\n'.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  // Blank text has to leave here, since substr() would throw on a start of npos.
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Takes plain decimal digits only, with no sign, space or suffix. `out` is written only on
// success, so a refused value leaves the earlier one in place.
bool parse_int(const std::string& text, int low, int high, int& out) {
  // Nine digits at most keep the sum below 1000000000, so it can't overflow a 32-bit int before
  // the range check.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool split_words(const std::string& text, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  // Kept apart from `word` being empty, so that '' still yields an empty word while a run of
  // blanks yields none.
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        // The closing quote does not end the word: k="x y"z is the single word k=x yz.
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        // Stepping over the escaped character keeps \" from closing the quote. Inside single
        // quotes a backslash is an ordinary character.
        word += text[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < text.size()) {
      // A backslash that ends the text has nothing to escape and is kept as it is by the branch
      // below.
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (quote != 0) return false;
  if (in_word) words.push_back(word);
  return true;
}

bool parse_expectation(const std::string& word, int line, expectation& out, std::string& error) {
  out.line = line;
  // This form is tested first, so "!a=b" is refused instead of being read as a comparison.
  if (!word.empty() && word[0] == '!') {
    out.kind = expectation_kind::absent;
    out.key = word.substr(1);
    out.value.clear();
    if (out.key.empty() || out.key.find('=') != std::string::npos) {
      error = "'" + word + "': '!key' takes a key only";
      return false;
    }
    return true;
  }
  // The first '=' splits the word, so a value may hold more of them: a=b=c has key "a" and value
  // "b=c". Refusing position 0 also makes word[eq - 1] valid below.
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "'" + word + "' is not key=value, key!=value, key~=regex or !key";
    return false;
  }
  out.kind = expectation_kind::equals;
  size_t key_end = eq;
  // The character before '=' picks the kind and is cut from the key. In "mode!=svc" eq is 5 and
  // word[4] is '!', so the key is the first 4 characters and the value starts at 6.
  if (word[eq - 1] == '!') {
    out.kind = expectation_kind::differs;
    key_end = eq - 1;
  } else if (word[eq - 1] == '~') {
    out.kind = expectation_kind::matches;
    key_end = eq - 1;
  }
  out.key = word.substr(0, key_end);
  out.value = word.substr(eq + 1);
  // Reached by "~=x", where key_end is 0.
  if (out.key.empty()) {
    error = "'" + word + "' has no key";
    return false;
  }
  if (out.kind == expectation_kind::matches) {
    try {
      // Compiled only to find a bad pattern while the line number is still at hand; `out` keeps
      // the text, not the compiled object.
      std::regex check(out.value, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      error = "'" + out.value + "' is not a regular expression";
      return false;
    }
  }
  return true;
}

// Works in two passes: the first finds and checks every section header, the second parses each
// section on its own. If a section fails, `out` still holds those parsed before it.
bool parse_scenario_file(const std::string& text, const std::string& stem, std::vector<scenario>& out,
                         std::string& error) {
  out.clear();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // Section starts: index of the "[name]" line and the name.
  std::vector<std::pair<size_t, std::string>> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = trim(lines[i]);
    if (t.empty() || t[0] != '[') continue;
    // "[]" and a missing ']' both give an empty name, which is refused below; blanks inside the
    // brackets are trimmed, so "[ a ]" names "a".
    std::string name = t.size() > 2 && t.back() == ']' ? trim(t.substr(1, t.size() - 2)) : std::string();
    bool plain = !name.empty();
    for (char c : name)
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) plain = false;
    if (!plain) {
      error = "line " + std::to_string(i + 1) + ": a section is [name] with letters, digits, '-' and '_'";
      return false;
    }
    for (const auto& s : sections)
      if (s.second == name) {
        error = "line " + std::to_string(i + 1) + ": section [" + name + "] given twice";
        return false;
      }
    sections.emplace_back(i, name);
  }
  if (sections.empty()) {
    scenario s;
    if (!parse_scenario(text, stem, s, error)) return false;
    out.push_back(s);
    return true;
  }
  for (size_t k = 0; k < sections.size(); ++k) {
    // The section's own lines lie strictly between its header and the next one, or the end of the
    // file.
    size_t begin = sections[k].first, end = k + 1 < sections.size() ? sections[k + 1].first : lines.size();
    // Lines of other sections become blank, so line numbers stay those of the file.
    std::string part;
    for (size_t i = 0; i < lines.size(); ++i) {
      bool shared = i < sections[0].first;
      bool own = i > begin && i < end;
      if (shared || own) part += lines[i];
      part += '\n';
    }
    scenario s;
    std::string name = stem + "." + sections[k].second;
    if (!parse_scenario_lines(part, name, int(sections[0].first), s, error)) {
      error = "[" + sections[k].second + "] " + error;
      return false;
    }
    out.push_back(s);
  }
  return true;
}

bool parse_scenario(const std::string& text, const std::string& name, scenario& out, std::string& error) {
  return parse_scenario_lines(text, name, 0, out, error);
}

// Fills `out` line by line and checks required and conflicting keys only at the end, when shared
// and own lines are merged. On failure `out` may be partly filled.
bool parse_scenario_lines(const std::string& text, const std::string& name, int shared_end, scenario& out,
                          std::string& error) {
  out = scenario{};
  out.name = name;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  std::map<std::string, int> set_at;  // single-valued key -> line that set it
  std::set<std::string> own_expectation_keys;
  // Returns false so that callers can write `return fail(...)`, and captures `number` by reference
  // to report the current line.
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  // A single-valued key may be set once, or once more by a section over the shared lines.
  auto once = [&](const std::string& key) {
    auto it = set_at.find(key);
    if (it != set_at.end() && !(it->second <= shared_end && number > shared_end)) return false;
    set_at[key] = number;
    return true;
  };
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, or reported numbers would drift from the
    // file.
    ++number;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // Only the first colon separates, so a value may contain colons.
    size_t colon = line.find(':');
    if (colon == std::string::npos) return fail("expected 'key: value'");
    std::string key = trim(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    // Keys left out of this set, such as qemu or output, add up over their lines, and a section's
    // entries follow the shared ones.
    static const std::set<std::string> SINGLE = {"machine", "cpu",     "memory",       "loader",  "image",
                                                 "append",  "initrd",  "dtb",          "dts",          "bios",    "load-address",
                                                 "timeout", "exit",    "report", "vars", "tpm"};
    if (SINGLE.count(key) != 0 && !once(key)) return fail("'" + key + "' given twice");
    std::string what;
    if (key == "machine") {
      out.machine = value;
    } else if (key == "cpu") {
      out.cpu = value;
    } else if (key == "memory") {
      out.memory = value;
    } else if (key == "loader") {
      out.loader = value;
    } else if (key == "image") {
      out.image = value;
    } else if (key == "append") {
      // A quoted value keeps leading and trailing spaces; "" is an empty command line.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      out.append = value;
      // Tells an empty command line from one that was never given.
      out.has_append = true;
    } else if (key == "initrd") {
      out.initrd = value;
    } else if (key == "dtb") {
      out.dtb = value;
    } else if (key == "dts") {
      out.dts = value;
    } else if (key == "bios") {
      out.bios = value;
    } else if (key == "load-address") {
      // One to eight hex digits keep the address within 32 bits; it stays text.
      if (!std::regex_match(value, std::regex("0x[0-9a-fA-F]{1,8}"))) return fail("load-address must be 0x<hex>");
      out.load_address = value;
    } else if (key == "disk-file") {
      std::vector<std::string> words;
      if (!split_words(value, words) || words.size() != 2) return fail("disk-file takes a source and a name on the disk");
      out.disk_files.emplace_back(words[0], words[1]);
    } else if (key == "vars") {
      out.vars = value;
    } else if (key == "tpm") {
      if (value != "tpm2" && value != "none") return fail("tpm must be 'tpm2' or 'none'");
      out.tpm = value == "tpm2";
    } else if (key == "qemu") {
      std::vector<std::string> words;
      if (!split_words(value, words)) return fail("unterminated quote");
      out.qemu_args.insert(out.qemu_args.end(), words.begin(), words.end());
    } else if (key == "timeout") {
      if (!parse_int(value, 1, 600, out.timeout_seconds)) return fail("timeout must be 1..600 seconds");
    } else if (key == "exit") {
      // Starts afresh so that a section's "exit: 0" also clears the flag left by a shared "exit:
      // timeout".
      out.end = expected_end{};
      if (value == "timeout") {
        out.end.timeout = true;
      } else if (!parse_int(value, 0, 255, out.end.status)) {
        return fail("exit must be a status 0..255 or 'timeout'");
      }
    } else if (key == "report") {
      // Cleared first, or a shared "only" would survive a section's "required".
      out.report_only = false;
      if (value == "required") {
        out.report_required = true;
      } else if (value == "only") {
        out.report_required = true;
        out.report_only = true;
      } else if (value == "optional") {
        out.report_required = false;
      } else {
        return fail("report must be 'required', 'only' or 'optional'");
      }
    } else if (key == "expect") {
      std::vector<std::string> words;
      if (!split_words(value, words)) return fail("unterminated quote");
      if (words.empty()) return fail("'expect' without expectations");
      for (const std::string& word : words) {
        expectation e;
        if (!parse_expectation(word, number, e, what)) return fail(what);
        out.expectations.push_back(e);
        // Only the key is recorded, so a section's "!mode" also displaces a shared "mode=svc".
        if (number > shared_end) own_expectation_keys.insert(e.key);
      }
    } else if (key == "output") {
      if (value.empty()) return fail("'output' needs a text");
      out.output_contains.push_back(value);
    } else if (key == "uart") {
      if (value.empty()) return fail("'uart' needs a text");
      out.uart_contains.push_back(value);
    } else if (key == "output-lacks") {
      if (value.empty()) return fail("'output-lacks' needs a text");
      out.output_lacks.push_back(value);
    } else if (key == "uart-lacks") {
      if (value.empty()) return fail("'uart-lacks' needs a text");
      out.uart_lacks.push_back(value);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  // A section's expectation on a key replaces the shared ones on that key.
  if (shared_end > 0) {
    // Filtering waits until all lines are read, as any later line may name a shared key. Order is
    // kept, and several own expectations on one key all stay.
    std::vector<expectation> kept;
    for (const expectation& e : out.expectations)
      if (e.line > shared_end || own_expectation_keys.count(e.key) == 0) kept.push_back(e);
    out.expectations = kept;
  }
  // The remaining errors concern the scenario as a whole and carry no line number.
  if (out.machine.empty()) {
    error = "no 'machine'";
    return false;
  }
  if (out.image.empty()) {
    error = "no 'image'";
    return false;
  }
  // A shared dtb clashes with a section's dts unless the section empties it with a bare "dtb:"
  // line.
  if (!out.dtb.empty() && !out.dts.empty()) {
    error = "'dtb' and 'dts' exclude each other";
    return false;
  }
  return true;
}

}  // namespace qemu_scenario
