// Builds small device trees token by token for the report's host tests, so
// that each fault or property can be placed exactly.
#ifndef TESTS_KERNEL_TREE_BUILDER_H
#define TESTS_KERNEL_TREE_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/kernel/fdt_report.h"

// Assembles a flattened device tree in memory from chained calls. begin, prop, cells and end
// append tokens to the structure block, while property names gather in a separate strings block;
// finish joins both behind a header and returns the blob. Nesting is not checked, so a test can
// leave a tree unbalanced.
inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// Builds small trees token by token, so that each fault can be placed exactly.
struct tree_builder {
  std::vector<uint8_t> structure;
  std::vector<uint8_t> strings;

  // Grows the block first, because put_be32 only overwrites bytes that already exist.
  void word(uint32_t v) {
    structure.resize(structure.size() + 4);
    put_be32(structure, structure.size() - 4, v);
  }
  void pad() {
    while (structure.size() % 4) structure.push_back(0);
  }
  tree_builder& begin(const std::string& name) {
    word(FDT_TOKEN_BEGIN_NODE);
    structure.insert(structure.end(), name.begin(), name.end());
    structure.push_back(0);
    pad();
    return *this;
  }
  tree_builder& end() {
    word(FDT_TOKEN_END_NODE);
    return *this;
  }
  // The offset is taken before the name is appended: "reg" first gives 0, the next name gets 4.
  // Repeated names are stored again.
  uint32_t name_offset(const std::string& name) {
    uint32_t off = uint32_t(strings.size());
    strings.insert(strings.end(), name.begin(), name.end());
    strings.push_back(0);
    return off;
  }
  // The length word holds the unpadded size; a 5-byte value records 5 but takes up 8 bytes.
  tree_builder& prop(const std::string& name, const std::vector<uint8_t>& value) {
    word(FDT_TOKEN_PROP);
    word(uint32_t(value.size()));
    word(name_offset(name));
    structure.insert(structure.end(), value.begin(), value.end());
    pad();
    return *this;
  }
  tree_builder& cells(const std::string& name, std::vector<uint32_t> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) put_be32(bytes, i * 4, values[i]);
    return prop(name, bytes);
  }
  // With with_end false the closing token is left out. The token goes into structure itself, so a
  // second call would append another.
  std::vector<uint8_t> finish(bool with_end = true) {
    if (with_end) word(FDT_TOKEN_END);
    // The 16 zero bytes are the entry that terminates the reservation map.
    std::vector<uint8_t> blob(FDT_HEADER_SIZE + 16);  // header, empty reservation map
    uint32_t off_struct = uint32_t(blob.size());
    blob.insert(blob.end(), structure.begin(), structure.end());
    uint32_t off_strings = uint32_t(blob.size());
    blob.insert(blob.end(), strings.begin(), strings.end());
    put_be32(blob, FDT_OFF_MAGIC, 0xd00dfeed);
    put_be32(blob, FDT_OFF_TOTALSIZE, uint32_t(blob.size()));
    put_be32(blob, FDT_OFF_DT_STRUCT, off_struct);
    put_be32(blob, FDT_OFF_DT_STRINGS, off_strings);
    put_be32(blob, FDT_OFF_MEM_RSVMAP, FDT_HEADER_SIZE);
    put_be32(blob, FDT_OFF_VERSION, 17);
    put_be32(blob, FDT_OFF_LAST_COMP_VERSION, 16);
    put_be32(blob, FDT_OFF_SIZE_DT_STRINGS, uint32_t(strings.size()));
    put_be32(blob, FDT_OFF_SIZE_DT_STRUCT, uint32_t(structure.size()));
    return blob;
  }
};

#endif
