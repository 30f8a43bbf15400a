// Reading scenario files.
#include "tests/qemu/scenario.h"

#include <regex>
#include <sstream>

namespace qemu_scenario {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parse_int(const std::string& text, int low, int high, int& out) {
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

bool single(std::string& field, const std::string& value, const std::string& key, std::string& error) {
  if (!field.empty()) {
    error = "'" + key + "' given twice";
    return false;
  }
  field = value;
  return true;
}

}  // namespace

bool split_words(const std::string& text, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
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
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "'" + word + "' is not key=value, key!=value, key~=regex or !key";
    return false;
  }
  out.kind = expectation_kind::equals;
  size_t key_end = eq;
  if (word[eq - 1] == '!') {
    out.kind = expectation_kind::differs;
    key_end = eq - 1;
  } else if (word[eq - 1] == '~') {
    out.kind = expectation_kind::matches;
    key_end = eq - 1;
  }
  out.key = word.substr(0, key_end);
  out.value = word.substr(eq + 1);
  if (out.key.empty()) {
    error = "'" + word + "' has no key";
    return false;
  }
  if (out.kind == expectation_kind::matches) {
    try {
      std::regex check(out.value, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      error = "'" + out.value + "' is not a regular expression";
      return false;
    }
  }
  return true;
}

bool parse_scenario(const std::string& text, const std::string& name, scenario& out, std::string& error) {
  out = scenario{};
  out.name = name;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  bool have_timeout = false, have_exit = false, have_report = false, have_loader = false;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, raw)) {
    ++number;
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return fail("expected 'key: value'");
    std::string key = trim(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    std::string what;
    if (key == "machine") {
      if (!single(out.machine, value, key, what)) return fail(what);
    } else if (key == "cpu") {
      if (!single(out.cpu, value, key, what)) return fail(what);
    } else if (key == "memory") {
      if (!single(out.memory, value, key, what)) return fail(what);
    } else if (key == "loader") {
      if (have_loader) return fail("'loader' given twice");
      have_loader = true;
      out.loader = value;
    } else if (key == "image") {
      if (!single(out.image, value, key, what)) return fail(what);
    } else if (key == "append") {
      if (out.has_append) return fail("'append' given twice");
      // A quoted value keeps leading and trailing spaces; "" is an empty command line.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      out.append = value;
      out.has_append = true;
    } else if (key == "initrd") {
      if (!single(out.initrd, value, key, what)) return fail(what);
    } else if (key == "dtb") {
      if (!single(out.dtb, value, key, what)) return fail(what);
    } else if (key == "bios") {
      if (!single(out.bios, value, key, what)) return fail(what);
    } else if (key == "load-address") {
      if (!std::regex_match(value, std::regex("0x[0-9a-fA-F]{1,8}"))) return fail("load-address must be 0x<hex>");
      if (!single(out.load_address, value, key, what)) return fail(what);
    } else if (key == "qemu") {
      std::vector<std::string> words;
      if (!split_words(value, words)) return fail("unterminated quote");
      out.qemu_args.insert(out.qemu_args.end(), words.begin(), words.end());
    } else if (key == "timeout") {
      if (have_timeout) return fail("'timeout' given twice");
      have_timeout = true;
      if (!parse_int(value, 1, 600, out.timeout_seconds)) return fail("timeout must be 1..600 seconds");
    } else if (key == "exit") {
      if (have_exit) return fail("'exit' given twice");
      have_exit = true;
      if (value == "timeout") {
        out.end.timeout = true;
      } else if (!parse_int(value, 0, 255, out.end.status)) {
        return fail("exit must be a status 0..255 or 'timeout'");
      }
    } else if (key == "report") {
      if (have_report) return fail("'report' given twice");
      have_report = true;
      if (value == "required") {
        out.report_required = true;
      } else if (value == "optional") {
        out.report_required = false;
      } else {
        return fail("report must be 'required' or 'optional'");
      }
    } else if (key == "expect") {
      std::vector<std::string> words;
      if (!split_words(value, words)) return fail("unterminated quote");
      if (words.empty()) return fail("'expect' without expectations");
      for (const std::string& word : words) {
        expectation e;
        if (!parse_expectation(word, number, e, what)) return fail(what);
        out.expectations.push_back(e);
      }
    } else if (key == "output") {
      if (value.empty()) return fail("'output' needs a text");
      out.output_contains.push_back(value);
    } else if (key == "uart") {
      if (value.empty()) return fail("'uart' needs a text");
      out.uart_contains.push_back(value);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  if (out.machine.empty()) {
    error = "no 'machine'";
    return false;
  }
  if (out.image.empty()) {
    error = "no 'image'";
    return false;
  }
  return true;
}

}  // namespace qemu_scenario
