// cpu_cache_table as data: read from the linked bare-metal cache test of the
// armv7-a tree (the table and every routine it names, branches resolved),
// checked row by row, and walked like the lookup for a set of MIDR values.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cache/cache_ops.h"

namespace {

// Slots are compared with this exact encoding, so another way of returning, such as bx lr, would
// be reported as an unexpected instruction rather than as "return".
constexpr uint32_t kReturnInstruction = 0xE1A0F00E;  // mov pc, lr

// Little-endian word at an offset that may be unaligned.
uint32_t load_le32(const std::vector<uint8_t>& bytes, size_t offset) {
  // Each byte is widened to uint32_t before its shift. A plain uint8_t would promote to int, and a
  // top byte of 0x80 or more shifted by 24 would reach the sign bit. The caller must ensure that
  // offset + 3 is inside the vector.
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

// An empty error string marks a complete load. After an error the maps may already be partly
// filled, while words stays empty, so error has to be checked before anything is indexed.
struct LinkedTable {
  std::vector<uint32_t> words;               // the table's words
  uint32_t address = 0;                      // link address of the table
  // Keyed by start address, so only a branch to the first instruction of a routine finds a name.
  // When two symbols share an address, the one read last supplies it.
  std::map<uint32_t, std::string> functions; // function symbols by address
  std::map<std::string, std::vector<uint32_t>> code;  // each function's words
  std::map<std::string, uint32_t> addresses;         // each function's address
  std::string error;
};

// Copies a plain ELF record out of the file image. It returns false and leaves *out untouched when
// the record would run past the end.
template <typename T>
bool read_record(const std::vector<uint8_t>& file, size_t offset, T* out) {
  // The first comparison must come first: it keeps the unsigned subtraction from wrapping, and
  // subtracting avoids the overflow that offset + sizeof(T) could have.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// Reads the whole file, then the section headers, then the symbols, and only then cuts out the
// table, since its place in the file follows from its symbol and that symbol's section. Failures
// come back as text in error, so the fixture can report them as a test failure.
LinkedTable load_linked_table(const char* path) {
  LinkedTable result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = std::string("cannot open ") + path + " (the armv7-a target tree is built first)";
    return result;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf32_Ehdr header;
  // The read has to be tested first, because header is uninitialised when the file is too short.
  if (!read_record(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_machine != EM_ARM) {
    result.error = "not a 32-bit ARM ELF file";
    return result;
  }
  std::vector<Elf32_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!read_record(file, header.e_shoff + i * sizeof(Elf32_Shdr), &sections[i])) {
      result.error = "truncated section table";
      return result;
    }
  }
  // Points to the copy in found rather than to sym, which lives for one loop iteration only. Null
  // means that the table's symbol has not been seen.
  const Elf32_Sym* table_symbol = nullptr;
  Elf32_Sym found{};
  for (const Elf32_Shdr& s : sections) {
    // For a symbol table, sh_link is the index of the string table that holds its names, so it is
    // checked before it is used as an index.
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size()) continue;
    const Elf32_Shdr& strings = sections[s.sh_link];
    for (size_t off = 0; off + sizeof(Elf32_Sym) <= s.sh_size; off += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      if (!read_record(file, s.sh_offset + off, &sym)) break;
      if (sym.st_name >= strings.sh_size) continue;
      std::string name(reinterpret_cast<const char*>(file.data() + strings.sh_offset + sym.st_name));
      // Comparing the section index with the section count also drops reserved indices such as
      // SHN_ABS, which have no section header to look up.
      if (ELF32_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_shndx < sections.size()) {
        result.functions[sym.st_value] = name;
        result.addresses[name] = sym.st_value;
        const Elf32_Shdr& in = sections[sym.st_shndx];
        // Turns a link address into a file offset. With a section at address 0x8000 and file
        // offset 0x1000, a symbol at 0x8120 is found at 0x1120.
        size_t start = in.sh_offset + (sym.st_value - in.sh_addr);
        std::vector<uint32_t>& words = result.code[name];
        // Takes whole words only: a trailing part of a word is left out, and the copy stops at the
        // end of the file.
        for (size_t i = 0; i + 4 <= sym.st_size && start + i + 4 <= file.size(); i += 4)
          words.push_back(load_le32(file, start + i));
      }
      if (name == "cpu_cache_table") {
        found = sym;
        table_symbol = &found;
      }
    }
  }
  if (table_symbol == nullptr || table_symbol->st_shndx >= sections.size()) {
    result.error = "no symbol cpu_cache_table";
    return result;
  }
  const Elf32_Shdr& text = sections[table_symbol->st_shndx];
  size_t offset = text.sh_offset + (table_symbol->st_value - text.sh_addr);
  // The exact size match is what lets the tests index words by row and slot without bounds checks
  // of their own.
  if (table_symbol->st_size != CPU_CACHE_ROW_COUNT * CPU_CACHE_ROW_SIZE ||
      offset + table_symbol->st_size > file.size()) {
    result.error = "cpu_cache_table has size " + std::to_string(table_symbol->st_size);
    return result;
  }
  result.address = table_symbol->st_value;
  for (size_t i = 0; i < table_symbol->st_size; i += 4) result.words.push_back(load_le32(file, offset + i));
  return result;
}

// The local static loads the file on the first call only; later tests share the same result, and
// references to it stay valid.
const LinkedTable& linked_table() {
  static const LinkedTable table = load_linked_table(CACHE_TEST_ELF);
  return table;
}

// What one slot does: "return", the routine a branch leads to, or a
// description of anything else.
std::string slot_action(const LinkedTable& t, unsigned row, unsigned slot_offset) {
  // The slot's own link address is needed because an ARM branch is encoded relative to the
  // instruction's position.
  uint32_t address = t.address + row * CPU_CACHE_ROW_SIZE + slot_offset;
  uint32_t insn = t.words[(row * CPU_CACHE_ROW_SIZE + slot_offset) / 4];
  if (insn == kReturnInstruction) return "return";
  if ((insn & 0xFF000000) == 0xEA000000) {  // b, condition always
    // The left shift drops the opcode byte and puts the offset's sign in bit 31; the right shift
    // then extends the sign and leaves the word offset multiplied by 4. For 0xEAFFFFFE this gives
    // 0xFFFFFE00, then -8.
    int32_t displacement = static_cast<int32_t>(insn << 8) >> 6;
    // In ARM state the pc reads 8 bytes ahead of the instruction, so a displacement of -8 is a
    // branch to itself. Backward branches rely on unsigned wrap-around.
    uint32_t target = address + 8 + static_cast<uint32_t>(displacement);
    auto it = t.functions.find(target);
    if (it != t.functions.end()) return it->second;
    return "branch to an address without a routine";
  }
  return "instruction " + std::to_string(insn);
}

// The last three fields hold the text slot_action returns: "return" or the name of the routine
// branched to.
struct ExpectedRow {
  uint32_t value;
  uint32_t mask;
  const char* on;
  const char* off;
  const char* flush;
};

// Row order is part of the expectation, since the first match wins. MIDR 0x56251311 fits rows 12
// and 15; reaching row 15 first would select mmu4_flush instead of test_clean_flush.
const ExpectedRow kExpectedRows[CPU_CACHE_ROW_COUNT] = {
    {0x41000000, 0xFF00F000, "return", "return", "return"},
    {0x41007000, 0xFFF8FE00, "return", "return", "return"},
    {0x41807200, 0xFFFFFF00, "mmu4_enable", "mmu4_disable", "return"},
    {0x41007400, 0xFF00FF00, "mpu3_enable", "mpu3_disable", "mpu3_flush"},
    {0x41009400, 0xFF00FF00, "mpu4_enable", "mpu4_disable", "mpu4_flush"},
    {0x41069260, 0xFF0FFFF0, "mmu4_enable", "mmu4_disable", "test_clean_flush"},
    {0x00007000, 0x0000F000, "return", "return", "return"},
    {0x4401A100, 0xFFFFFFE0, "mmu4_enable", "mmu4_disable", "mmu4_flush"},
    {0x6901B110, 0xFFFFFFF0, "mmu4_enable", "mmu4_disable", "mmu4_flush"},
    {0x56056900, 0xFFFFFF00, "mmu4_enable", "mmu4_disable", "mmu4_flush"},
    {0x56158000, 0xFFFFF000, "mmu4_enable", "mmu4_disable", "test_clean_flush"},
    {0x56050000, 0xFF0F0000, "mmu4_enable", "mmu4_disable", "test_clean_flush"},
    {0x66015261, 0xFF01FFF1, "fa526_enable", "mmu4_disable", "fa526_flush"},
    {0x00020000, 0x000F0000, "mmu4_enable", "mmu4_disable", "mmu4_flush"},
    {0x00050000, 0x000F0000, "mmu4_enable", "mmu4_disable", "mmu4_flush"},
    {0x00060000, 0x000F0000, "mmu4_enable", "mmu4_disable", "test_clean_flush"},
    {0x0007B000, 0x000FF000, "mmu6_enable", "mmu4_disable", "mmu6_flush"},
    {0x000F0000, 0x000F0000, "mmu7_enable", "mmu7_disable", "mmu7_flush"},
    {0x00000000, 0x00000000, "return", "return", "return"},
};

class CpuCacheTable : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test indexes the empty words of a
  // failed load.
  void SetUp() override { ASSERT_EQ(linked_table().error, "") << CACHE_TEST_ELF; }
  const LinkedTable& t = linked_table();

  // Row number (from 1) that the lookup reaches for this MIDR.
  unsigned lookup(uint32_t midr) const {
    for (unsigned row = 0; row < CPU_CACHE_ROW_COUNT; ++row) {
      uint32_t value = t.words[row * CPU_CACHE_ROW_SIZE / 4 + CPU_CACHE_ROW_VALUE / 4];
      uint32_t mask = t.words[row * CPU_CACHE_ROW_SIZE / 4 + CPU_CACHE_ROW_MASK / 4];
      // XOR leaves the differing bits and the mask drops those the row ignores. For 0x41069265,
      // row 6 leaves 5, which its mask 0xFF0FFFF0 clears, so the row matches. Counting from 1
      // leaves 0 free to mean no match.
      if (((value ^ midr) & mask) == 0) return row + 1;
    }
    return 0;
  }
};

TEST_F(CpuCacheTable, RowsHoldTheirValuesMasksAndRoutines) {
  for (unsigned row = 0; row < CPU_CACHE_ROW_COUNT; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    const ExpectedRow& want = kExpectedRows[row];
    // A row is five words: value, mask and three instruction slots.
    EXPECT_EQ(t.words[row * 5 + 0], want.value);
    EXPECT_EQ(t.words[row * 5 + 1], want.mask);
    EXPECT_EQ(slot_action(t, row, CPU_CACHE_ON_SLOT), want.on);
    EXPECT_EQ(slot_action(t, row, CPU_CACHE_OFF_SLOT), want.off);
    EXPECT_EQ(slot_action(t, row, CPU_CACHE_FLUSH_SLOT), want.flush);
    // A value bit outside the mask would make the row unreachable.
    EXPECT_EQ(want.value & ~want.mask, 0u);
  }
}

TEST_F(CpuCacheTable, TableFollowsTheDispatcherAndEveryMidrMatchesARow) {
  // The lookup starts at the table that directly follows dispatch_cache_op.
  auto it = t.functions.find(t.address - 0x20);
  // The map holds start addresses, so a hit means a routine begins exactly 0x20 bytes, or eight
  // ARM instructions, before the table. The assertion also guards the dereference below.
  ASSERT_NE(it, t.functions.end());
  EXPECT_EQ(it->second, "dispatch_cache_op");
  // The last row matches everything, so the walk always ends.
  EXPECT_EQ(lookup(0x00000000), 19u);
  // All ones has 0xF in bits 19:16, which row 18 accepts, and no earlier row's value fits, so the
  // catch-all row is not reached.
  EXPECT_EQ(lookup(0xFFFFFFFF), 18u);
}

TEST_F(CpuCacheTable, MmuSwitchOnBlockSharesOneCacheLine) {
  // The control-register write, its read-back and the dependent return lie
  // in one 32-byte line.
  const std::vector<uint32_t>& words = t.code.at("load_ttb_and_enable_mmu");
  uint32_t base = t.addresses.at("load_ttb_and_enable_mmu");
  constexpr uint32_t kWriteSctlrR0 = 0xEE010F10;  // mcr p15, 0, r0, c1, c0, 0
  constexpr uint32_t kReadSctlrR0 = 0xEE110F10;   // mrc p15, 0, r0, c1, c0, 0
  // A logical shift right by 32 yields zero, so this returns to lr unchanged, yet it depends on r0
  // and therefore has to wait for the read-back.
  constexpr uint32_t kReturnAfterRead = 0xE04EF020;  // sub pc, lr, r0, lsr #32
  size_t at = 0;
  while (at < words.size() && words[at] != kWriteSctlrR0) ++at;
  // Ensures that both words after the write exist before they are read below.
  ASSERT_LT(at + 2, words.size()) << "no write of the control register";
  // Stricter than sharing a line: the write must start the line, so the three instructions fill
  // its first 12 bytes.
  EXPECT_EQ((base + 4 * at) % 32, 0u);
  EXPECT_EQ(words[at + 1], kReadSctlrR0);
  EXPECT_EQ(words[at + 2], kReturnAfterRead);
  EXPECT_EQ(at + 3, words.size()) << "the block ends the routine";
}

struct MidrCase {
  uint32_t midr;
  unsigned row;
  const char* what;
};

// Several cases sit just either side of a mask. 0x410fb767 has 0xB in bits 15:12 like row 17, but
// 0xF rather than 7 in bits 19:16, so it goes to row 18. 0x66015260 differs from row 13 only in
// bit 0, which that mask keeps, and no later row but the last accepts its 1 in bits 19:16.
const MidrCase kMidrCases[] = {
    // Processors QEMU emulates, MIDR as the emulator reports it.
    {0x414fc0f0, 18, "cortex-a15"},
    {0x410fc075, 18, "cortex-a7"},
    {0x410fc090, 18, "cortex-a9"},
    {0x410fc080, 18, "cortex-a8"},
    {0x411fc153, 18, "cortex-r5"},
    {0x41069265, 6, "arm926"},
    {0x4117b363, 17, "arm1136"},
    {0x4107b362, 17, "arm1136-r2"},
    {0x410fb767, 18, "arm1176"},
    {0x41059461, 5, "arm946"},
    {0x4106a262, 16, "arm1026"},
    {0x4401a11b, 8, "sa1100"},
    {0x6901b119, 9, "sa1110"},
    {0x69052d00, 15, "pxa255"},
    {0x69054110, 15, "pxa270"},
    {0x69054117, 15, "pxa270 (akita, spitz, tosa)"},
    {0x54029252, 14, "ti925t"},
    // Rows that a broader row would also match.
    {0x41807203, 3, "ARM720T: row 3 wins over row 7"},
    {0x56056931, 10, "Marvell variant 0 part 0x693: row 10, not 12 or 15"},
    {0x56158131, 11, "Marvell variant 1 part 0x813: row 11"},
    {0x56251311, 12, "Marvell architecture 5, other variant and part"},
    {0x41059460, 5, "ARM part 0x946 with architecture 5: row 5, not 15"},
    {0x41049401, 5, "ARM part 0x940 with architecture 4"},
    {0x41007400, 4, "ARM part 0x740: row 4 before row 7"},
    {0x66015261, 13, "FA526"},
    {0x66015260, 19, "Faraday part 0x526 with bit 0 clear: only the last row"},
    {0x41560300, 1, "ARM, pre-ARM7 ID layout"},
    {0x41007100, 2, "ARM7 part 0x710"},
    {0x4100711F, 2, "ARM7 part 0x711, last of row 2"},
    {0x41807100, 7, "ARM7 part 0x710 with bits 23:16 = 0x80"},
    {0x4401a102, 8, "SA-110"},
    // Architecture fields no named row covers.
    {0x12070234, 19, "ARMv6 of an unnamed implementer, bits 15:12 = 0"},
    {0x1207a234, 19, "ARMv6 of an unnamed implementer, bits 15:12 = 0xA"},
    {0x4107a123, 19, "ARM ARMv6 core, bits 15:12 = 0xA"},
    {0x1207b234, 17, "ARMv6 ARM11-class part of any implementer"},
    {0x510fc000, 18, "CPUID scheme, part 0xC00, other implementer"},
    {0x000fdfff, 18, "CPUID scheme, part 0xDFF, implementer 0"},
    {0x510f7001, 7, "CPUID scheme with bits 15:12 = 7: row 7, no cache work"},
    {0x00037000, 7, "ARM7-class ID of any implementer"},
    {0x00030000, 19, "architecture 3 with bits 15:12 = 0 and no ARM implementer"},
};

TEST_F(CpuCacheTable, MidrReachesItsRow) {
  for (const MidrCase& c : kMidrCases) {
    // A non-fatal check, so one run lists every MIDR that reaches the wrong row.
    EXPECT_EQ(lookup(c.midr), c.row) << c.what << " (MIDR 0x" << std::hex << c.midr << ")";
  }
}

}  // namespace
