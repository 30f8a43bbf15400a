// The handover report against a small fake physical memory: a system table,
// configuration tables, a final memory map and an initrd placed at chosen
// addresses, named by a device tree's /chosen as a UEFI boot stub writes it.
#include "tests/kernel/uefi_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/kernel/crc32.h"
#include "tests/kernel/report.h"
#include "tests/kernel/test_capture.h"
#include "tests/kernel/tree_builder.h"

namespace {

// Builds a complete handover in a host buffer, spoils one detail where a test needs it, runs the
// full report and compares the captured key/value lines. handover fills the fake RAM and
// handover_tree names its records in /chosen, so both sides rest on the address constants here and
// have to change together. run joins them: it passes the tree as boot data and the buffer as the
// single readable window. Expected values are literal strings, so moving a constant also means
// editing the expectations.
constexpr uint32_t RAM = 0x40000000;
constexpr uint32_t RAM_SIZE = 0x200000;
constexpr uint32_t SYSTEM_TABLE = RAM + 0x1000;
// Within the first 64 KiB of RAM, which the map declares a runtime region, so the pointer to this
// table can be given as a virtual address. The map at RAM + 0x10000 starts just past that region.
constexpr uint32_t CONFIG_TABLE = RAM + 0x2000;
constexpr uint32_t FB = RAM + 0x3000;
constexpr uint32_t SEED = RAM + 0x3100;
constexpr uint32_t EVENT_LOG = RAM + 0x3200;
constexpr uint32_t CPU_STATE = RAM + 0x3400;
constexpr uint32_t MEMRESERVE = RAM + 0x3500;
constexpr uint32_t MMAP = RAM + 0x10000;
// Eight bytes more than the 40 that EFI_DESC_MIN_SIZE asks for, so a reader that steps by the
// record's own size instead of the size in /chosen lands on wrong descriptors from the second one
// on.
constexpr uint32_t DESC_SIZE = 48;
constexpr uint32_t INITRD = RAM + 0x80000;
constexpr uint32_t INITRD_SIZE = 1000;

// A struct around the array, because a plain array could not be copied into the entries table in
// handover by initialisation.
struct guid_bytes {
  uint8_t b[16];
};
// The GUIDs in memory order (Data1..3 little-endian).
constexpr guid_bytes FB_GUID = {{0x0a, 0xc2, 0x3f, 0xe0, 0xdc, 0x85, 0x6e, 0x40, 0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}};
constexpr guid_bytes SEED_GUID = {{0xbc, 0xe5, 0xe1, 0x1c, 0xeb, 0x7c, 0xf2, 0x42, 0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b}};
constexpr guid_bytes LOG_GUID = {{0xb0, 0x9c, 0x79, 0xb7, 0xa2, 0xec, 0x43, 0x49, 0x96, 0x67, 0x1f, 0xae, 0x07, 0xb7, 0x47, 0xfa}};
constexpr guid_bytes CPU_GUID = {{0xaa, 0xe4, 0x79, 0xef, 0x3d, 0x3c, 0x89, 0x49, 0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}};
constexpr guid_bytes RESERVE_GUID = {{0xc6, 0xb0, 0x8e, 0x88, 0xde, 0x8e, 0xf5, 0x4f, 0xa8, 0xf0, 0x9a, 0xee, 0x5c, 0xb9, 0x77, 0xc2}};
// Counting bytes make the mixed byte order visible in the output: the first three fields come out
// reversed (04030201-0605-0807) and the last eight bytes in memory order.
constexpr guid_bytes OTHER_GUID = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// One runtime region of the map; pages are 4 KiB, so 512 pages are 2 MiB.
struct runtime_desc {
  uint32_t type;
  uint32_t physical;
  uint32_t pages;
};
// Runtime regions in map order and their packed virtual starts (the layout
// from 0x20000000: offsets within 64 KiB kept, 2 MiB for big aligned ones).
constexpr runtime_desc RUNTIME[] = {{5, 0x3f000000, 512}, {6, 0x3f010000, 1}, {6, RAM, 16}, {6, 0x3f400000, 256}};
// Worked through: the first region is 2 MiB long and aligned, so it takes 0x20000000 to
// 0x201fffff. One page follows at 0x20200000 and ends at 0x20201000, which the next region rounds
// up to 64 KiB, 0x20210000. Its 16 pages end at 0x20220000. The last region is 2 MiB-aligned but
// only 1 MiB long, so 64 KiB alignment is enough and it starts right there.
constexpr uint32_t PACKED[] = {0x20000000, 0x20200000, 0x20210000, 0x20220000};

struct fake_memory {
  // Zero-filled, so a field that handover does not write reads as zero; the memreserve record
  // relies on this.
  std::vector<uint8_t> ram = std::vector<uint8_t>(RAM_SIZE, 0);
  // The address must lie inside the fake RAM, as nothing here checks it. The pointer holds until
  // the vector is resized or replaced.
  uint8_t* at(uint32_t address) { return ram.data() + (address - RAM); }
  // Stores byte by byte, which gives little-endian data on any host and allows unaligned addresses
  // such as the frame buffer's flags at offset 0x36.
  void le32(uint32_t address, uint32_t v) {
    for (int i = 0; i < 4; ++i) at(address)[i] = uint8_t(v >> (8 * i));
  }
  void le64(uint32_t address, uint64_t v) {
    le32(address, uint32_t(v));
    le32(address + 4, uint32_t(v >> 32));
  }
};

enum class layout { packed, identity, zero };

// Everything a stub hands over, with the runtime regions' virtual addresses
// as `how` says and the system table's ConfigurationTable pointer virtual
// when the layout is packed (as after SetVirtualAddressMap).
fake_memory handover(layout how) {
  fake_memory m;
  m.le64(SYSTEM_TABLE, 0x5453595320494249ull);
  m.le32(SYSTEM_TABLE + 8, 0x00020046);
  // Has to match the number of entries below and the bound of the loop that writes them.
  m.le32(SYSTEM_TABLE + 64, 6);
  // CONFIG_TABLE lies in the third runtime region (RAM, 16 pages).
  m.le32(SYSTEM_TABLE + 68, how == layout::packed ? PACKED[2] + (CONFIG_TABLE - RAM) : CONFIG_TABLE);
  // The first entry has a GUID the report gives no name to and an address outside RAM: it is to be
  // listed, not followed.
  const struct {
    guid_bytes guid;
    uint32_t table;
  } entries[] = {{OTHER_GUID, 0x12345678}, {FB_GUID, FB},           {SEED_GUID, SEED},
                 {LOG_GUID, EVENT_LOG},    {CPU_GUID, CPU_STATE},   {RESERVE_GUID, MEMRESERVE}};
  for (uint32_t i = 0; i < 6; ++i) {
    memcpy(m.at(CONFIG_TABLE + i * 20), entries[i].guid.b, 16);
    m.le32(CONFIG_TABLE + i * 20 + 16, entries[i].table);
  }
  // 800x600 BGRX frame buffer.
  m.at(FB + FB_OFF_TYPE)[0] = 0x70;
  // Width and height are neighbouring 16-bit fields, so one 32-bit store fills both: 800 at 0x12
  // and 600 at 0x14.
  m.le32(FB + FB_OFF_WIDTH, 800 | (600u << 16));
  m.le32(FB + FB_OFF_DEPTH, 32);
  // Written after the depth, whose 32-bit store at 0x16 also clears the two low bytes of this
  // field at 0x18.
  m.le32(FB + FB_OFF_BASE_LOW, 0x80000000);
  m.le32(FB + FB_OFF_SIZE, 3200 * 600);
  m.le32(FB + FB_OFF_STRIDE, 3200);
  const uint8_t colours[8] = {8, 16, 8, 8, 8, 0, 8, 24};
  // Must follow the stride: its 32-bit store at 0x24 reaches 0x27 and would zero the first pair,
  // red's 8 bits at bit 16.
  memcpy(m.at(FB + FB_OFF_COLOURS), colours, 8);
  m.le32(FB + FB_OFF_FLAGS, 1);
  m.le32(SEED, 32);
  // A single nonzero byte in the middle of the seed, so looking at the first byte alone would not
  // find it.
  m.at(SEED + 4 + 7)[0] = 0x5a;
  // A TCG 2 log whose first event is its header event.
  m.le32(EVENT_LOG, 100);
  // The header is packed into 9 bytes: log size at 0, final events size at 4, format at 8. The
  // first event therefore starts at the odd offset 9 and the signature at 9 + 32 = 41.
  m.le32(EVENT_LOG + 4, 58);
  m.at(EVENT_LOG + 8)[0] = 2;
  memcpy(m.at(EVENT_LOG + EVENT_LOG_HEADER_SIZE + TCG2_HEADER_SIGNATURE_OFFSET), TCG2_HEADER_SIGNATURE,
         sizeof TCG2_HEADER_SIGNATURE);
  // Four words: CPSR and SCTLR at entry, then the same pair at exit. The low five bits of the
  // first, 0x13, are the mode reported as svc.
  m.le32(CPU_STATE, 0x600f0113);
  m.le32(CPU_STATE + 4, 0x30c5387d);
  m.le32(CPU_STATE + 8, 0x600f01d3);
  m.le32(CPU_STATE + 12, 0x30c5387d);
  // The final map: one conventional range, then the runtime regions.
  m.le32(MMAP, 7);
  m.le64(MMAP + 8, 0x40100000);
  m.le64(MMAP + 24, 256);
  m.le64(MMAP + 32, 0xf);
  for (uint32_t i = 0; i < 4; ++i) {
    // Descriptor 0 is the conventional range, so runtime region i sits in slot i + 1.
    uint32_t d = MMAP + (i + 1) * DESC_SIZE;
    m.le32(d, RUNTIME[i].type);
    m.le64(d + 8, RUNTIME[i].physical);
    uint64_t virtual_start = how == layout::packed ? PACKED[i] : how == layout::identity ? RUNTIME[i].physical : 0;
    m.le64(d + 16, virtual_start);
    m.le64(d + 24, RUNTIME[i].pages);
    // Bit 63 marks a runtime region. The conventional range has only 0xf here, which is why the
    // report counts 5 descriptors but 4 runtime ones.
    m.le64(d + 32, 0x8000000000000008ull);
  }
  // Neighbouring bytes differ (1, 14, 27, ...), so a CRC over a shifted or shortened range does
  // not match by way of constant data.
  for (uint32_t i = 0; i < INITRD_SIZE; ++i) m.at(INITRD + i)[0] = uint8_t(i * 13 + 1);
  return m;
}

// Two big-endian cells, high word first, as the device tree stores a 64-bit value.
std::vector<uint8_t> be64(uint32_t high, uint32_t low) {
  std::vector<uint8_t> v(8);
  put_be32(v, 0, high);
  put_be32(v, 4, low);
  return v;
}

// The defaults describe a good handover. The test cases override them by position and nearly all
// members share one type, so reordering members would change the cases without a compile error.
struct chosen_props {
  uint32_t system_table = SYSTEM_TABLE;
  uint32_t mmap_start = MMAP;
  uint32_t mmap_size = 5 * DESC_SIZE;
  uint32_t desc_size = DESC_SIZE;
  uint32_t initrd_start = INITRD;
  // Exclusive: end minus start is the size, 1000.
  uint32_t initrd_end = INITRD + INITRD_SIZE;
  bool with_mmap_start = true;
};

std::vector<uint8_t> handover_tree(const chosen_props& p) {
  tree_builder b;
  // With two cells for addresses and two for sizes, each reg below is four cells: address high,
  // low, then size high, low.
  b.begin("").cells("#address-cells", {2}).cells("#size-cells", {2});
  b.begin("chosen")
      .prop("morvo,initrd-start", be64(0, p.initrd_start))
      .prop("morvo,initrd-end", be64(0, p.initrd_end))
      .prop("morvo,uefi-system-table", be64(0, p.system_table));
  // Left out for the case that has the map's sizes but no address.
  if (p.with_mmap_start) b.prop("morvo,uefi-mmap-start", be64(0, p.mmap_start));
  b.cells("morvo,uefi-mmap-size", {p.mmap_size})
      .cells("morvo,uefi-mmap-desc-size", {p.desc_size})
      .cells("morvo,uefi-mmap-desc-ver", {1})
      .end();
  // RAM as the tree describes it: the fake memory, and the runtime regions' bank.
  b.begin("memory@40000000").cells("reg", {0, RAM, 0, RAM_SIZE}).end();
  // Known to the tree but covered by no window, so an address such as 0x3f100000 passes the bank
  // check and must still be refused.
  b.begin("memory@3f000000").cells("reg", {0, 0x3f000000, 0, 0x800000}).end();
  b.end();
  return b.finish();
}

// Runs the whole report over the tree and the fake RAM (the runtime bank has
// no window: reading it must not be tried).
void run(const std::vector<uint8_t>& tree, fake_memory& m) {
  captured_reset();
  std::vector<uint8_t> image(256);
  report_memory memory{};
  memory.image = image.data();
  memory.image_available = image.size();
  std::vector<uint8_t> boot(tree);
  memory.boot_data = boot.data();
  memory.boot_data_available = boot.size();
  // The window's last address is inclusive, here 0x401fffff. It points into m's buffer, so m has
  // to stay unchanged in size until the report is done.
  physical_window window{RAM, RAM + RAM_SIZE - 1, reinterpret_cast<uintptr_t>(m.ram.data())};
  memory.physical = &window;
  memory.physical_count = 1;
  tk_entry_state state{};
  state.cpsr = 0x600001d3;
  state.self = 0x40208000;
  report_all(state, memory);
}

// Uses the project's own CRC code for the expected value, so the test checks which bytes are
// covered, not the algorithm.
uint32_t crc_of(const uint8_t* data, size_t len) {
  crc32_table table;
  crc32_make_table(table);
  return crc32_update(table, 0, data, len);
}

TEST(UefiReport, EveryTableOfTheHandoverIsReported) {
  fake_memory m = handover(layout::packed);
  run(handover_tree({}), m);
  auto v = captured_values();
  EXPECT_EQ(v["efi.system_table"], "0x40001000");
  EXPECT_EQ(v["efi.signature_ok"], "1");
  EXPECT_EQ(v["efi.tables"], "6");
  // The pointer as stored is virtual: 0x20212000 lies 0x2000 into the region mapped at 0x20210000,
  // whose physical start is 0x40000000, hence 0x40002000 on the next line.
  EXPECT_EQ(v["efi.config_table"], "0x20212000");
  EXPECT_EQ(v["efi.config_table_physical"], "0x40002000");
  EXPECT_EQ(v["efi.table.0"], "04030201-0605-0807-090a-0b0c0d0e0f10 0x12345678");
  EXPECT_EQ(v["efi.table.1"], "e03fc20a-85dc-406e-b90e-4ab502371d95 0x40003000 fb");
  EXPECT_EQ(v["efi.table.5"], "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2 0x40003500 memreserve");
  EXPECT_EQ(v["efi.fb.type"], "0x00000070");
  EXPECT_EQ(v["efi.fb.width"], "800");
  EXPECT_EQ(v["efi.fb.height"], "600");
  EXPECT_EQ(v["efi.fb.depth"], "32");
  EXPECT_EQ(v["efi.fb.stride"], "3200");
  EXPECT_EQ(v["efi.fb.base"], "0x0000000080000000");
  EXPECT_EQ(v["efi.fb.size"], "0x001d4c00");
  EXPECT_EQ(v["efi.fb.colours"], "8@16 8@8 8@0 8@24");
  EXPECT_EQ(v["efi.fb.flags"], "0x00000001");
  EXPECT_EQ(v["efi.seed.size"], "32");
  EXPECT_EQ(v["efi.seed.nonzero"], "1");
  EXPECT_EQ(v["efi.event_log.format"], "2");
  EXPECT_EQ(v["efi.event_log.size"], "100");
  EXPECT_EQ(v["efi.event_log.final_events_size"], "58");
  EXPECT_EQ(v["efi.event_log.spec_id"], "1");
  EXPECT_EQ(v["efi.cpu_state.entry_mode"], "svc");
  EXPECT_EQ(v["efi.cpu_state.entry_sctlr"], "0x30c5387d");
  EXPECT_EQ(v["efi.cpu_state.exit_cpsr"], "0x600f01d3");
  EXPECT_EQ(v["efi.memreserve"], "0x00000000 0x00000000 0x0000000000000000");
  EXPECT_EQ(v["efi.mmap.count"], "5");
  EXPECT_EQ(v["efi.mmap.runtime"], "4");
  // In order: type, physical start, virtual start, pages (0x200 is 512) and attribute.
  EXPECT_EQ(v["efi.mmap.runtime.0"],
            "0x00000005 0x000000003f000000 0x0000000020000000 0x0000000000000200 0x8000000000000008");
  EXPECT_EQ(v["efi.mmap.virtual"], "packed");
  EXPECT_EQ(v["initrd.start"], "0x40080000");
  EXPECT_EQ(v["initrd.size"], "1000");
  char crc[16];
  snprintf(crc, sizeof crc, "0x%08x", crc_of(m.at(INITRD), INITRD_SIZE));
  EXPECT_EQ(v["initrd.crc"], crc);
  EXPECT_FALSE(captured_has("efi.table_error"));
  EXPECT_EQ(captured_lines().back(), "end status=fail");  // the fake image has no CRC: only the kernel's own check
}

TEST(UefiReport, VirtualLayoutIsRecognised) {
  const struct {
    layout how;
    const char* name;
  } cases[] = {{layout::packed, "packed"}, {layout::identity, "identity"}, {layout::zero, "zero"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_memory m = handover(c.how);
    run(handover_tree({}), m);
    auto v = captured_values();
    EXPECT_EQ(v["efi.mmap.virtual"], c.name);
    // The same physical address in all three layouts: packed has to translate the pointer through
    // the map, while the other two store it physical already.
    EXPECT_EQ(v["efi.config_table_physical"], "0x40002000");
    EXPECT_EQ(v["efi.tables"], "6");
  }
  // One region off the layout, and no runtime region at all.
  fake_memory m = handover(layout::packed);
  // Slot 2 holds the second runtime region, which belongs at 0x20200000; one region 64 KiB too
  // high is enough to lose the packed verdict.
  m.le64(MMAP + 2 * DESC_SIZE + 16, 0x20210000);
  run(handover_tree({}), m);
  EXPECT_EQ(captured_values()["efi.mmap.virtual"], "mixed");
  m = handover(layout::packed);
  chosen_props one;
  // Cuts the map to its first descriptor, the conventional range, so no runtime region remains.
  one.mmap_size = DESC_SIZE;
  run(handover_tree(one), m);
  auto v = captured_values();
  EXPECT_EQ(v["efi.mmap.virtual"], "none");
  EXPECT_EQ(v["efi.config_table_physical"], "0x20212000");  // nothing to translate it with
  EXPECT_EQ(v["efi.system_table_error"], "configuration-table");
}

TEST(UefiReport, WrongPointersAreReportedNotRead) {
  // Each row damages one thing, through the tree's properties or through spoil, and names the line
  // that must report it. The boundary rows are tight: a system table with 8 of its 72 bytes in
  // RAM, and an initrd whose exclusive end lies one byte past the bank.
  const struct {
    const char* what;
    chosen_props props;
    void (*spoil)(fake_memory&);
    const char* key;
    const char* value;
  } cases[] = {
      {"system table outside RAM", {0x50000000}, nullptr, "efi.system_table_error", "unreadable"},
      {"system table in a RAM bank the caller cannot read", {0x3f100000}, nullptr, "efi.system_table_error",
       "unreadable"},
      {"system table running past the RAM's end", {RAM + RAM_SIZE - 8}, nullptr, "efi.system_table_error", "unreadable"},
      {"bad signature", {}, [](fake_memory& m) { m.at(SYSTEM_TABLE)[7] ^= 1; }, "efi.signature_ok", "0"},
      {"too many tables", {}, [](fake_memory& m) { m.le32(SYSTEM_TABLE + 64, 100000); }, "efi.system_table_error",
       "configuration-table"},
      {"table record outside RAM", {}, [](fake_memory& m) { m.le32(CONFIG_TABLE + 20 + 16, 0xfffffff0); },
       "efi.table_error", "fb"},
      {"map descriptor too small", {SYSTEM_TABLE, MMAP, 5 * DESC_SIZE, 8}, nullptr, "efi.mmap_error", "values"},
      {"map outside RAM", {SYSTEM_TABLE, 0x7ffff000}, nullptr, "efi.mmap_error", "unreadable"},
      {"map sizes without the map's address",
       {SYSTEM_TABLE, MMAP, 5 * DESC_SIZE, DESC_SIZE, INITRD, INITRD + INITRD_SIZE, false}, nullptr,
       "efi.mmap_error", "properties"},
      {"initrd ends before it starts", {SYSTEM_TABLE, MMAP, 5 * DESC_SIZE, DESC_SIZE, INITRD, INITRD - 1}, nullptr,
       "initrd_error", "range"},
      {"initrd running past the RAM's end", {SYSTEM_TABLE, MMAP, 5 * DESC_SIZE, DESC_SIZE, INITRD, RAM + RAM_SIZE + 1},
       nullptr, "initrd_error", "unreadable"},
      {"seed size beyond any seed", {}, [](fake_memory& m) { m.le32(SEED, 0xffffffff); }, "efi.seed.size",
       "4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh memory for each row, so damage does not carry over. The identity layout keeps the
    // configuration table reachable in the rows that break the map, where a virtual pointer could
    // not be translated.
    fake_memory m = handover(layout::identity);
    if (c.spoil != nullptr) c.spoil(m);
    run(handover_tree(c.props), m);
    auto v = captured_values();
    EXPECT_EQ(v[c.key], c.value);
    // The tree itself stays valid in every row, so a bad pointer must not count against it.
    EXPECT_EQ(v["dtb_ok"], "1");
  }
}

TEST(UefiReport, TreeWithoutHandoverPropertiesGivesNoHandoverLines) {
  tree_builder b;
  b.begin("").begin("chosen").prop("bootargs", {'x', 0}).end().end();
  // The records are all in memory, but nothing in /chosen points at them, so finding one would
  // mean the report had searched for it.
  fake_memory m = handover(layout::identity);
  run(b.finish(), m);
  for (const std::string& line : captured_lines()) {
    // rfind with position 0 matches only at the line's start, so the prefix may still occur later
    // in a line.
    EXPECT_NE(line.rfind("efi.", 0), 0u) << line;
    EXPECT_NE(line.rfind("initrd", 0), 0u) << line;
  }
}

}  // namespace
