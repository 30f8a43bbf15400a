// qemu-scenario: boots the scenarios of one file in QEMU and checks the reports.
//
//   qemu-scenario [--build-root DIR] [--section NAME] [--keep] [--print-command] [--show KEY]... FILE
//
// --show prints a report value after a passing run (e.g. cntvct for a benchmark).
//
// A file with [sections] holds several scenarios; --section runs one of them.
// Exit status: 0 when every scenario run passed, 1 when one failed, 2 when
// the file or the command line is wrong. On failure it prints the emulator's
// command line and everything the run wrote, so a person can rerun it.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/qemu/command.h"
#include "tests/qemu/process.h"
#include "tests/qemu/report.h"
#include "tests/qemu/scenario.h"

namespace fs = std::filesystem;
using namespace qemu_scenario;

namespace {

constexpr int EXIT_PASSED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Time allowed for helper commands (mkenvimage) before the emulator.
constexpr int PREPARE_TIMEOUT_SECONDS = 30;
// Time a helper (swtpm) has to open its socket.
constexpr int HELPER_TIMEOUT_SECONDS = 10;

struct options {
  std::string build_root = ".";
  std::string file;
  std::string section;
  bool keep = false;
  bool print_only = false;
  std::vector<std::string> show_keys;  // report values to print after the run
  std::string self;  // how this program was called, for the rerun line
};

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void show(const char* title, const std::string& text) {
  std::cout << "---- " << title << " ----\n" << text;
  if (!text.empty() && text.back() != '\n') std::cout << '\n';
}

int usage() {
  std::cerr << "usage: qemu-scenario [--build-root DIR] [--section NAME] [--keep] [--print-command] [--show KEY]... FILE\n";
  return EXIT_USAGE;
}

std::string make_work_dir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern_text = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qemu-scenario-XXXXXX";
  std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
  pattern.push_back('\0');
  char* made = mkdtemp(pattern.data());
  return made == nullptr ? std::string() : std::string(made);
}

// Writes the loader's helper files and runs its preparation commands.
bool prepare(const command& cmd, const std::string& log_path, std::vector<std::string>& failures) {
  for (const auto& f : cmd.files) {
    std::ofstream out(f.first, std::ios::binary);
    out << f.second;
    if (!out) {
      failures.push_back("cannot write " + f.first);
      return false;
    }
  }
  for (const auto& step : cmd.prepare) {
    process_result p = run_process(step, {}, log_path, PREPARE_TIMEOUT_SECONDS);
    if (!p.started || p.timed_out || p.status != 0) {
      failures.push_back("preparation failed: " + shell_quote(step) + (p.error.empty() ? "" : " (" + p.error + ")"));
      return false;
    }
  }
  return true;
}

int run_one(const scenario& s, const options& o, const std::string& section) {
  std::error_code ec;
  std::string work = make_work_dir();
  if (work.empty()) {
    std::cerr << "cannot make a work folder\n";
    return EXIT_FAILED;
  }
  run_paths paths{o.build_root, work, work + "/semihosting.txt", work + "/uart.txt"};
  command cmd;
  std::string error;
  if (!build_command(s, paths, cmd, error)) {
    std::cerr << o.file << ": " << s.name << ": " << error << "\n";
    fs::remove_all(work, ec);
    return EXIT_USAGE;
  }
  std::string command_line = "QEMU_AUDIO_DRV=none " + shell_quote(cmd.argv);
  if (o.print_only) {
    std::cout << command_line << "\n";
    fs::remove_all(work, ec);
    return EXIT_PASSED;
  }

  std::vector<std::string> failures;
  run_result run;
  std::string log_path = work + "/qemu.log";
  std::string image = resolve_image(o.build_root, s.image);
  if (!fs::is_regular_file(image)) {
    failures.push_back("image not found: " + image + " (build the target trees first: make check builds them)");
  } else if (prepare(cmd, log_path, failures)) {
    // The output files exist even when the guest writes nothing.
    std::ofstream(paths.semihosting).close();
    std::ofstream(paths.uart).close();
    background_process helper;
    bool helper_ready = true;
    if (!cmd.helper.empty()) {
      helper = start_background(cmd.helper, work + "/helper.log");
      helper_ready = helper.pid > 0 && wait_for_path(cmd.helper_socket, HELPER_TIMEOUT_SECONDS);
      if (!helper_ready)
        failures.push_back("helper did not start: " + shell_quote(cmd.helper) +
                           (helper.error.empty() ? "" : " (" + helper.error + ")"));
    }
    process_result p;
    // A run that must still be going at the end (a halt, a firmware that
    // waits) stops as soon as every text it must show has appeared, so a
    // slow machine needs no tighter bound than a fast one.
    std::function<bool()> seen_enough;
    if (s.end.timeout && !(s.output_contains.empty() && s.uart_contains.empty())) {
      seen_enough = [&s, &paths] {
        std::string semihosting, uart;
        read_file(paths.semihosting, semihosting);
        read_file(paths.uart, uart);
        for (const std::string& t : s.output_contains)
          if (semihosting.find(t) == std::string::npos) return false;
        for (const std::string& t : s.uart_contains)
          if (uart.find(t) == std::string::npos) return false;
        return true;
      };
    }
    if (helper_ready) p = run_process(cmd.argv, {"QEMU_AUDIO_DRV=none"}, log_path, s.timeout_seconds, seen_enough);
    stop_background(helper);
    run.started = p.started;
    run.timed_out = p.timed_out;
    run.status = p.status;
    run.signal = p.signal;
    if (helper_ready && !p.started) failures.push_back(p.error);
    read_file(paths.semihosting, run.semihosting);
    read_file(paths.uart, run.uart);
    std::vector<std::string> checked = check_run(s, run);
    failures.insert(failures.end(), checked.begin(), checked.end());
  }
  read_file(log_path, run.log);

  int verdict = failures.empty() ? EXIT_PASSED : EXIT_FAILED;
  if (failures.empty()) {
    std::cout << "PASS " << s.name << "\n";
    report r = parse_report(run.semihosting);
    for (const std::string& key : o.show_keys) {
      auto it = r.values.find(key);
      std::cout << key << (it == r.values.end() ? " (not reported)" : "=" + it->second) << "\n";
    }
  } else {
    std::cout << "FAIL " << s.name << "\n";
    for (const std::string& f : failures) std::cout << "  " << f << "\n";
    std::cout << "---- command ----\n" << command_line << "\n";
    std::vector<std::string> rerun{o.self, "--build-root", o.build_root, "--keep"};
    if (!section.empty()) {
      rerun.push_back("--section");
      rerun.push_back(section);
    }
    rerun.push_back(o.file);
    std::cout << "---- rerun (keeps the helper files) ----\n" << shell_quote(rerun) << "\n";
    show("semihosting output", run.semihosting);
    show("serial output", run.uart);
    show("emulator log", run.log);
    std::string helper_log;
    if (!cmd.helper.empty() && read_file(work + "/helper.log", helper_log)) show("helper log", helper_log);
  }
  if (o.keep) {
    std::cout << "files kept in " << work << "\n";
  } else {
    fs::remove_all(work, ec);
  }
  return verdict;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  o.self = argv[0];
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--build-root" && i + 1 < argc) {
      o.build_root = argv[++i];
    } else if (a == "--section" && i + 1 < argc) {
      o.section = argv[++i];
    } else if (a == "--show" && i + 1 < argc) {
      o.show_keys.push_back(argv[++i]);
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--print-command") {
      o.print_only = true;
    } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
      o.file = a;
    } else {
      return usage();
    }
  }
  if (o.file.empty()) return usage();
  std::error_code ec;
  o.build_root = fs::absolute(o.build_root, ec).lexically_normal().string();

  std::string text;
  if (!read_file(o.file, text)) {
    std::cerr << o.file << ": cannot read\n";
    return EXIT_USAGE;
  }
  std::string stem = fs::path(o.file).stem().string();
  std::vector<scenario> scenarios;
  std::string error;
  if (!parse_scenario_file(text, stem, scenarios, error)) {
    std::cerr << o.file << ": " << error << "\n";
    return EXIT_USAGE;
  }

  // A device-tree source and the disk files are named relative to the scenario file.
  auto beside_file = [&](std::string& path) {
    if (!path.empty() && path[0] != '/')
      path = fs::absolute(fs::path(o.file).parent_path() / path, ec).lexically_normal().string();
  };
  for (scenario& s : scenarios) {
    beside_file(s.dts);
    for (auto& f : s.disk_files) beside_file(f.first);
  }

  int verdict = EXIT_PASSED;
  bool found = false;
  for (const scenario& s : scenarios) {
    std::string section = s.name.size() > stem.size() ? s.name.substr(stem.size() + 1) : std::string();
    if (!o.section.empty() && section != o.section) continue;
    found = true;
    int v = run_one(s, o, section);
    if (v == EXIT_USAGE) return v;
    if (v != EXIT_PASSED) verdict = v;
  }
  if (!found) {
    std::cerr << o.file << ": no section [" << o.section << "]\n";
    return EXIT_USAGE;
  }
  return verdict;
}
