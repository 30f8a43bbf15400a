// A small reader of 32-bit little-endian ELF files: the section headers and
// the symbol table, enough for the layout tests to look up where the linker
// put each symbol. Independent of the tools that build the image.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct elf_symbol {
  uint32_t value;
  uint32_t size;
  uint8_t type;  // STT_*
  uint16_t section_index;
};

struct elf_section {
  std::string name;
  uint32_t type;
  uint32_t flags;
  uint32_t address;
  uint32_t size;
};

struct elf_file {
  std::vector<elf_section> sections;
  // Global and local named symbols; the first definition of a name wins.
  std::map<std::string, elf_symbol> symbols;
};

// Reads `path`; returns nothing when it is not a 32-bit little-endian ELF
// file or any of its tables lies outside the file.
std::optional<elf_file> read_elf32(const std::string& path);
