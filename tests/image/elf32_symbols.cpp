/*
 * Loads a whole ELF file into memory, validates its headers, then copies out the sections and the
 * named symbols. The byte readers and name_at index the buffer without checks of their own, so the
 * size test or in_file has to pass before they run. Raw section headers are gathered first,
 * because section names and symbol tables refer to other sections by index. A bad table makes the
 * whole read fail; a partial result is not returned.
 */
#include "tests/image/elf32_symbols.h"

#include <fstream>
#include <iterator>

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

// Subtracts only after offset is known to fit, so nothing can wrap. In a 100-byte file, offset 90
// with length 10 passes and length 11 fails.
bool in_file(const std::vector<uint8_t>& b, uint64_t offset, uint64_t length) {
  return offset <= b.size() && length <= b.size() - offset;
}

// Stops at the NUL or at the table's end; an index beyond the table gives an empty string.
std::string name_at(const std::vector<uint8_t>& b, uint32_t table, uint32_t table_size,
                    uint32_t index) {
  std::string s;
  for (uint32_t i = index; i < table_size && b[table + i] != 0; ++i) s.push_back(char(b[table + i]));
  return s;
}

constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kSymtab = 2;

}  // namespace

std::optional<elf_file> read_elf32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ELF magic, 32-bit class, little-endian.
  if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F' || b[4] != 1 ||
      b[5] != 1)
    return std::nullopt;
  uint32_t shoff = le32(b, 32);
  uint16_t shentsize = le16(b, 46);
  uint16_t shnum = le16(b, 48);
  uint16_t shstrndx = le16(b, 50);
  // With no sections, shstrndx >= shnum holds for every value, so raw[shstrndx] below has an
  // element to refer to.
  if (shentsize != kSectionHeaderSize || shstrndx >= shnum ||
      !in_file(b, shoff, uint64_t(shnum) * kSectionHeaderSize))
    return std::nullopt;

  struct raw_section {
    uint32_t name, type, flags, addr, offset, size, link;
  };
  std::vector<raw_section> raw;
  for (uint16_t i = 0; i < shnum; ++i) {
    size_t h = shoff + size_t(i) * kSectionHeaderSize;
    raw.push_back({le32(b, h), le32(b, h + 4), le32(b, h + 8), le32(b, h + 12), le32(b, h + 16),
                   le32(b, h + 20), le32(b, h + 24)});
  }
  const raw_section& names = raw[shstrndx];
  if (!in_file(b, names.offset, names.size)) return std::nullopt;

  elf_file elf;
  for (const raw_section& s : raw)
    elf.sections.push_back({name_at(b, names.offset, names.size, s.name), s.type, s.flags, s.addr,
                            s.size});

  for (const raw_section& s : raw) {
    if (s.type != kSymtab) continue;
    if (s.link >= raw.size()) return std::nullopt;
    const raw_section& strings = raw[s.link];
    if (!in_file(b, s.offset, s.size) || !in_file(b, strings.offset, strings.size))
      return std::nullopt;
    // A trailing partial entry is ignored: a size of 40 yields entries at 0 and 16.
    for (uint32_t at = s.offset; at + kSymbolSize <= s.offset + s.size; at += kSymbolSize) {
      std::string name = name_at(b, strings.offset, strings.size, le32(b, at));
      if (name.empty()) continue;
      elf_symbol sym{le32(b, at + 4), le32(b, at + 8), uint8_t(b[at + 12] & 0xF), le16(b, at + 14)};
      elf.symbols.emplace(name, sym);
    }
  }
  return elf;
}
