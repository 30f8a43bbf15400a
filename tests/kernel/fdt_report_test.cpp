#include "tests/kernel/fdt_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/kernel/test_capture.h"
#include "tests/kernel/tree_builder.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A function that returns a value cannot use ASSERT, so a file that does not open is recorded
  // here and yields an empty vector, which the caller checks.
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Walks a tree held in a buffer of exactly its own size (ASan sees any overread).
bool walk(const std::vector<uint8_t>& blob) {
  // Lines left by an earlier walk would otherwise mix with those of this one.
  captured_reset();
  std::vector<uint8_t> exact(blob);
  return report_fdt(exact.data(), exact.size());
}

TEST(FdtReport, TreeFromDtcIsReportedInFull) {
  std::vector<uint8_t> blob = read_file(TEST_KERNEL_FIXTURES "/basic.dtb");
  ASSERT_FALSE(blob.empty());
  ASSERT_TRUE(walk(blob));
  auto v = captured_values();
  EXPECT_EQ(v["dtb_magic"], "0xd00dfeed");
  EXPECT_EQ(v["dtb_version"], "17");
  EXPECT_EQ(v["dtb_rsv_count"], "1");
  EXPECT_EQ(v["dtb_rsv.0"], "0x0000000048000000 0x0000000000100000");
  EXPECT_EQ(v["root.#address-cells"], "0x00000001");
  EXPECT_EQ(v["root.#size-cells"], "0x00000001");
  EXPECT_EQ(v["chosen.bootargs"], "console=ttyAMA0 root=/dev/vda \"quoted\"");
  EXPECT_EQ(v["chosen.morvo,initrd-start"], "0x00000000 0x48000000");
  // Three bytes do not make up whole 32-bit words, so this value is expected byte by byte.
  EXPECT_EQ(v["chosen.odd-bytes"], "0x01 0x02 0x03");
  EXPECT_EQ(v["chosen.empty"], "");
  // Memory nodes: by name or by device_type, children of the root only.
  EXPECT_EQ(v["memory.count"], "2");
  EXPECT_EQ(v["memory.0.name"], "memory@40000000");
  EXPECT_EQ(v["memory.0.reg"], "0x40000000 0x08000000");
  EXPECT_EQ(v["memory.0.morvo,usable-memory"], "0x40000000 0x04000000");
  EXPECT_EQ(v["memory.1.name"], "ram@80000000");
  EXPECT_EQ(v["memory.1.reg"], "0x80000000 0x01000000");
  EXPECT_FALSE(captured_has("memory.1.morvo,usable-memory"));
  EXPECT_EQ(v["dtb_ok"], "1");
  // The nested node's bootargs is not /chosen's.
  int bootargs_lines = 0;
  // Looking a key up shows one value, so the raw lines are counted to catch a second bootargs
  // line. rfind with position 0 matches only at the start of a line.
  for (const std::string& line : captured_lines()) bootargs_lines += line.rfind("chosen.bootargs=", 0) == 0;
  EXPECT_EQ(bootargs_lines, 1);
}

std::vector<uint8_t> small_tree() {
  tree_builder b;
  // The structure block takes 64 bytes with its end token and the strings 24, so the blob is 56 +
  // 64 + 24 = 144 bytes long.
  b.begin("").cells("#address-cells", {2}).begin("chosen").prop("bootargs", {'h', 'i', 0}).end().end();
  return b.finish();
}

TEST(FdtReport, HandBuiltTreeIsWellFormed) {
  ASSERT_TRUE(walk(small_tree()));
  auto v = captured_values();
  EXPECT_EQ(v["chosen.bootargs"], "hi");
  EXPECT_FALSE(captured_has("chosen_error"));
  EXPECT_EQ(v["memory.count"], "0");
  EXPECT_EQ(v["dtb_ok"], "1");
}

// A command line whose NUL is missing reads like a whole one: it is named.
TEST(FdtReport, BootargsWithoutTerminatorIsNamed) {
  for (const std::vector<uint8_t>& value : {std::vector<uint8_t>{'h', 'i'}, std::vector<uint8_t>{}}) {
    tree_builder b;
    b.begin("").begin("chosen").prop("bootargs", value).end().end();
    ASSERT_TRUE(walk(b.finish()));
    auto v = captured_values();
    EXPECT_EQ(v["chosen.bootargs"], value.empty() ? "" : "hi");
    EXPECT_EQ(v["chosen_error"], "bootargs-unterminated");
  }
}

// make is a plain function pointer, so the lambdas in the table capture nothing and each tree is
// built only when its case runs.
struct malformed_case {
  const char* name;
  const char* fault;
  std::vector<uint8_t> (*make)();
};

// The rest of the tree stays valid, so the one changed field is what the expected fault must come
// from.
std::vector<uint8_t> with_header(uint32_t field, uint32_t value) {
  std::vector<uint8_t> blob = small_tree();
  put_be32(blob, field, value);
  return blob;
}

// Offset in the blob of the first PROP token's length word.
size_t first_prop_len(const std::vector<uint8_t>& blob) {
  uint32_t off = (uint32_t(blob[8]) << 24) | (uint32_t(blob[9]) << 16) | (uint32_t(blob[10]) << 8) | blob[11];
  // Steps word by word and takes the first word equal to 3. In small_tree() the root's begin token
  // and empty name fill offsets 56 to 63, so the token is at 64 and the result is 68; the name
  // offset word follows at 72.
  for (size_t i = off; i + 4 <= blob.size(); i += 4)
    if (blob[i] == 0 && blob[i + 1] == 0 && blob[i + 2] == 0 && blob[i + 3] == FDT_TOKEN_PROP) return i + 4;
  ADD_FAILURE() << "no property";
  return 0;
}

const malformed_case MALFORMED[] = {
    {"bad magic", "magic", [] { return with_header(FDT_OFF_MAGIC, 0xd00dfeee); }},
    {"totalsize beyond the buffer", "totalsize",
     [] { return with_header(FDT_OFF_TOTALSIZE, uint32_t(small_tree().size() + 1)); }},
    {"totalsize below the header", "totalsize", [] { return with_header(FDT_OFF_TOTALSIZE, 39); }},
    {"old version", "version", [] { return with_header(FDT_OFF_VERSION, 15); }},
    {"incompatible version", "version", [] { return with_header(FDT_OFF_LAST_COMP_VERSION, 18); }},
    {"misaligned structure", "struct-offset", [] { return with_header(FDT_OFF_DT_STRUCT, 57); }},
    {"structure beyond totalsize", "struct-size", [] { return with_header(FDT_OFF_SIZE_DT_STRUCT, 0x1000); }},
    {"strings beyond totalsize", "strings", [] { return with_header(FDT_OFF_SIZE_DT_STRINGS, 0xffffff00); }},
    {"reservation map misaligned", "rsvmap-offset", [] { return with_header(FDT_OFF_MEM_RSVMAP, 44); }},
    {"reservation map without terminator", "rsvmap-truncated",
     [] {
       std::vector<uint8_t> blob = small_tree();
       // Point the map at the last 8-aligned 16 bytes that are not all zero.
       put_be32(blob, FDT_OFF_MEM_RSVMAP, uint32_t((blob.size() - 8) & ~7u));
       // This byte is also the NUL of the last property name, so the expected fault relies on the
       // map being checked before the names.
       blob[blob.size() - 1] = 1;
       return blob;
     }},
    {"property longer than the structure", "prop-length",
     [] {
       std::vector<uint8_t> blob = small_tree();
       put_be32(blob, first_prop_len(blob), 0x7fffffff);
       return blob;
     }},
    {"property name outside the strings", "prop-name",
     [] {
       std::vector<uint8_t> blob = small_tree();
       put_be32(blob, first_prop_len(blob) + 4, 0x1000);
       return blob;
     }},
    {"property name without NUL", "prop-name",
     [] {
       std::vector<uint8_t> blob = small_tree();
       blob.back() = 'x';  // last name's NUL
       return blob;
     }},
    {"node name without NUL", "node-name",
     [] {
       tree_builder b;
       b.word(FDT_TOKEN_BEGIN_NODE);
       // Four letters fill the word exactly, so no padding zero follows, and finish(false) adds no
       // end token whose zero bytes could close the name.
       b.structure.insert(b.structure.end(), {'a', 'b', 'c', 'd'});
       return b.finish(false);
     }},
    {"unknown token", "token",
     [] {
       tree_builder b;
       b.begin("").word(7);
       return b.finish();
     }},
    {"missing end token", "struct-truncated",
     [] {
       tree_builder b;
       b.begin("").end();
       return b.finish(false);
     }},
    {"end inside a node", "unbalanced",
     [] {
       tree_builder b;
       b.begin("").begin("chosen");
       return b.finish();
     }},
    {"end node without a node", "unbalanced",
     [] {
       tree_builder b;
       b.begin("").end().end();
       return b.finish();
     }},
    {"property outside any node", "prop-outside-node",
     [] {
       tree_builder b;
       b.cells("x", {1});
       return b.finish();
     }},
    {"nesting too deep", "depth",
     [] {
       tree_builder b;
       // Counting from 0 through 64 opens 65 nodes, one more than the limit. The matching ends
       // keep the tree balanced, so depth is its only fault.
       for (uint32_t i = 0; i <= FDT_MAX_DEPTH; ++i) b.begin("n");
       for (uint32_t i = 0; i <= FDT_MAX_DEPTH; ++i) b.end();
       return b.finish();
     }},
};

TEST(FdtReport, DamagedTreesEndInANamedFault) {
  for (const malformed_case& c : MALFORMED) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(walk(c.make()));
    auto v = captured_values();
    EXPECT_EQ(v["dtb_error"], c.fault);
    EXPECT_EQ(v["dtb_ok"], "0");
    EXPECT_TRUE(captured_has("dtb_error_offset"));
  }
}

TEST(FdtReport, BufferShorterThanTheHeaderIsNotRead) {
  std::vector<uint8_t> blob = small_tree();
  // Nothing at all, a cut inside the second header field, and one byte short of the 40-byte
  // header.
  for (size_t available : {size_t{0}, size_t{7}, size_t{39}}) {
    captured_reset();
    std::vector<uint8_t> part(blob.begin(), blob.begin() + available);
    EXPECT_FALSE(report_fdt(part.data(), part.size()));
    EXPECT_EQ(captured_values()["dtb_error"], "header");
  }
}

}  // namespace
