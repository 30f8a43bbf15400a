// Shared helpers of the stub's host tests (see stub_test_support.h).
#include "tests/uefi_stub/stub_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

namespace stub_test {
namespace {

// The size comes from the header's big-endian total size at bytes 4 to 7, so bytes 00 00 04 00
// give 1024 on any host. The magic is not checked: the caller must pass a readable tree.
uint32_t blob_size(const void* blob) {
  const uint8_t* b = static_cast<const uint8_t*>(blob);
  return (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
}

// Runs a host tool on the blob, written to a file; its output and whether
// it succeeded.
bool run_on_blob(const void* blob, const std::string& tool_and_args_before, const std::string& args_after,
                 std::string* output) {
  // mkstemp overwrites the X's in place, so this must be a writable array; the finished name then
  // serves both the command and unlink.
  char path[] = "/tmp/stub_test_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return false;
  }
  const uint32_t size = blob_size(blob);
  // A short write counts as failure, so the tool never sees a truncated tree.
  const bool written = write(fd, blob, size) == static_cast<ssize_t>(size);
  close(fd);
  bool ok = false;
  if (written) {
    const std::string command = tool_and_args_before + " " + path + " " + args_after + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output->append(chunk, n);
      }
      // The pipe is read to its end first. A nonzero exit status gives false, yet text already
      // read stays in the output.
      ok = pclose(pipe) == 0;
    }
  }
  unlink(path);
  return ok;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) {
    out.push_back(w);
  }
  return out;
}

}  // namespace

// Each message gets the prefix once, even if it holds several lines, and "\n" becomes "\r\n":
// "a\n" gives "EFI stub: a\r\n".
std::string console_of(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) {
    out += "EFI stub: ";
    for (char c : m) {
      if (c == '\n') {
        out += '\r';
      }
      out += c;
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> host_fdt_property(const void* blob, const std::string& node,
                                                      const std::string& property) {
  std::string output;
  // The tool prints each byte as a hex word, so "1f" becomes 0x1f below. A property without a
  // value gives an empty vector, while a failed run gives nullopt.
  if (!run_on_blob(blob, "fdtget -t bx", "'" + node + "' '" + property + "'", &output)) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (const std::string& w : words(output)) {
    bytes.push_back(static_cast<uint8_t>(strtoul(w.c_str(), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::string> host_fdt_property_names(const void* blob, const std::string& node) {
  std::string output;
  // The result is ignored: a failure that prints nothing looks like a node without properties.
  run_on_blob(blob, "fdtget -p", "'" + node + "'", &output);
  return words(output);
}

std::vector<std::string> host_fdt_subnodes(const void* blob, const std::string& node) {
  std::string output;
  run_on_blob(blob, "fdtget -l", "'" + node + "'", &output);
  return words(output);
}

int host_fdt_reservations(const void* blob) {
  std::string output;
  if (!run_on_blob(blob, "fdtdump", "", &output)) {
    // -1 keeps a failed run apart from a tree with 0 reservations.
    return -1;
  }
  int count = 0;
  for (size_t at = output.find("/memreserve/"); at != std::string::npos; at = output.find("/memreserve/", at + 1)) {
    ++count;
  }
  return count;
}

std::vector<uint8_t> be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// High word first: 0x140000000 gives 00 00 00 01 40 00 00 00.
std::vector<uint8_t> be64(uint64_t value) {
  std::vector<uint8_t> out = be32(static_cast<uint32_t>(value >> 32));
  const std::vector<uint8_t> low = be32(static_cast<uint32_t>(value));
  out.insert(out.end(), low.begin(), low.end());
  return out;
}

}  // namespace stub_test
