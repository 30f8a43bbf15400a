// qemu-scenario: boots one scenario in QEMU and checks the report.
//
//   qemu-scenario [--build-root DIR] [--keep] [--print-command] FILE.scenario
//
// Exit status: 0 when the scenario passed, 1 when it failed, 2 when the
// scenario or the command line is wrong. On failure it prints the emulator's
// command line and everything the run wrote, so a person can rerun it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  std::cerr << "usage: qemu-scenario [--build-root DIR] [--keep] [--print-command] FILE.scenario\n";
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string build_root = ".";
  std::string file;
  bool keep = false, print_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--build-root" && i + 1 < argc) {
      build_root = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--print-command") {
      print_only = true;
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();

  std::string text;
  if (!read_file(file, text)) {
    std::cerr << file << ": cannot read\n";
    return EXIT_USAGE;
  }
  scenario s;
  std::string error;
  if (!parse_scenario(text, fs::path(file).stem().string(), s, error)) {
    std::cerr << file << ": " << error << "\n";
    return EXIT_USAGE;
  }

  std::error_code ec;
  build_root = fs::absolute(build_root, ec).lexically_normal().string();
  std::string image = resolve_image(build_root, s.image);

  const char* tmp = getenv("TMPDIR");
  std::string work_pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qemu-scenario-XXXXXX";
  std::vector<char> pattern(work_pattern.begin(), work_pattern.end());
  pattern.push_back('\0');
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    std::cerr << "cannot make a work folder\n";
    return EXIT_FAILED;
  }
  std::string work = made;
  run_paths paths{build_root, work, work + "/semihosting.txt", work + "/uart.txt"};
  command cmd;
  if (!build_command(s, paths, cmd, error)) {
    std::cerr << file << ": " << error << "\n";
    fs::remove_all(work, ec);
    return EXIT_USAGE;
  }
  std::string command_line = "QEMU_AUDIO_DRV=none " + shell_quote(cmd.argv);
  if (print_only) {
    std::cout << command_line << "\n";
    fs::remove_all(work, ec);
    return EXIT_PASSED;
  }

  std::cout << "scenario " << s.name << " (" << file << ")\n";
  int verdict = EXIT_FAILED;
  std::vector<std::string> failures;
  run_result run;
  std::string log_path = work + "/qemu.log";
  if (!fs::is_regular_file(image)) {
    failures.push_back("image not found: " + image + " (build the target trees first: make check builds them)");
  } else {
    for (const auto& f : cmd.files) {
      std::ofstream out(f.first, std::ios::binary);
      out << f.second;
    }
    for (const auto& step : cmd.prepare) {
      process_result p = run_process(step, {}, log_path, PREPARE_TIMEOUT_SECONDS);
      if (!p.started || p.timed_out || p.status != 0) {
        failures.push_back("preparation failed: " + shell_quote(step) + (p.error.empty() ? "" : " (" + p.error + ")"));
        break;
      }
    }
    if (failures.empty()) {
      // Output files exist even when the guest writes nothing.
      std::ofstream(paths.semihosting).close();
      std::ofstream(paths.uart).close();
      process_result p = run_process(cmd.argv, {"QEMU_AUDIO_DRV=none"}, log_path, s.timeout_seconds);
      run.started = p.started;
      run.timed_out = p.timed_out;
      run.status = p.status;
      run.signal = p.signal;
      if (!p.started) failures.push_back(p.error);
      read_file(paths.semihosting, run.semihosting);
      read_file(paths.uart, run.uart);
      std::vector<std::string> checked = check_run(s, run);
      failures.insert(failures.end(), checked.begin(), checked.end());
    }
    read_file(log_path, run.log);
  }

  if (failures.empty()) {
    verdict = EXIT_PASSED;
    std::cout << "PASS " << s.name << "\n";
  } else {
    std::cout << "FAIL " << s.name << "\n";
    for (const std::string& f : failures) std::cout << "  " << f << "\n";
    std::cout << "---- command ----\n" << command_line << "\n";
    std::cout << "---- rerun (keeps the helper files) ----\n"
              << shell_quote({argv[0], "--build-root", build_root, "--keep", file}) << "\n";
    show("semihosting output", run.semihosting);
    show("serial output", run.uart);
    show("emulator log", run.log);
  }
  if (keep) {
    std::cout << "files kept in " << work << "\n";
  } else {
    fs::remove_all(work, ec);
  }
  return verdict;
}
