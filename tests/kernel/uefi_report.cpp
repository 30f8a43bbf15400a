// The handover report: firmware tables, final memory map and initrd as a
// kernel entered from a UEFI boot stub finds them. Every read goes through
// physical_bytes, which checks the whole range against the RAM banks and the
// caller's windows first.
#include "tests/kernel/uefi_report.h"

#include "tests/kernel/byte_order.h"
#include "tests/kernel/crc32.h"
#include "tests/kernel/report.h"
#include "tests/kernel/report_line.h"

namespace {

// Reports what a UEFI boot stub left in memory, starting from the addresses that the device tree
// walk stored in tree_facts. The memory map comes first, because its runtime regions are needed to
// turn the system table's configuration table pointer back into a physical address. Each
// configuration table is then printed, and those with a known GUID are passed to a function that
// decodes their record. The initrd comes last and does not depend on the others. A section that
// fails prints an error line and the next one still runs.
constexpr uint32_t EFI_SIGNATURE_LOW = 0x20494249;   // "IBI "
constexpr uint32_t EFI_SIGNATURE_HIGH = 0x54535953;  // "SYST"
constexpr uint32_t PAGE_SHIFT = 12;
constexpr uint32_t ALIGN_64K = 0x10000;
constexpr uint32_t ALIGN_2M = 0x200000;
constexpr uint32_t GUID_TEXT_SIZE = 37;
constexpr uint32_t EVENT_LOG_FORMAT_TCG_2 = 2;

// Bundles what physical_bytes needs. It borrows the facts and windows, so it must not outlive the
// caller's objects.
struct reader {
  const tree_facts& facts;
  const physical_window* windows;
  size_t window_count;
};

// The bytes [address, address + length) when they lie in one RAM bank and one
// window, else null. length 0 is never asked for.
const uint8_t* physical_bytes(const reader& r, uint32_t address, uint32_t length) {
  // last is inclusive, so a range may end at the very top of the address space: 0xfffff000 with
  // length 0x1000 gives 0xffffffff. With length 0x2000 it wraps to 0xfff, below address, and is
  // refused.
  uint32_t last = address + (length - 1);
  if (length == 0 || last < address) return nullptr;
  // One bank must hold the whole range; a range that crosses from one bank into the next is
  // refused even if the two touch.
  bool in_ram = false;
  for (uint32_t i = 0; i < r.facts.ram_count && i < TREE_MAX_RAM_BANKS; ++i)
    if (address >= r.facts.ram_start[i] && last <= r.facts.ram_last[i]) in_ram = true;
  if (!in_ram) return nullptr;
  // The first window that holds the whole range wins. Address 0x40009000 in a window at 0x40008000
  // becomes host_base + 0x1000.
  for (size_t i = 0; i < r.window_count; ++i) {
    const physical_window& w = r.windows[i];
    if (address >= w.address && last <= w.last)
      return reinterpret_cast<const uint8_t*>(w.host_base + (address - w.address));
  }
  return nullptr;
}

uint32_t load_le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }

// Runtime regions of the final map, as far as the report keeps them.
struct runtime_region {
  uint32_t physical;
  uint32_t virtual_start;
  uint32_t pages;
};

// Only the first count entries are set; the rest of the array stays uninitialised.
struct runtime_regions {
  uint32_t count;
  runtime_region region[EFI_MAX_REPORTED_RUNTIME];
};

// Flags for layouts that still fit. All start set, and each runtime descriptor clears those it
// contradicts.
constexpr uint32_t LAYOUT_PACKED = 1;
constexpr uint32_t LAYOUT_IDENTITY = 2;
constexpr uint32_t LAYOUT_ZERO = 4;

// alignment must be a power of two. An aligned value stays as it is, and 0 stays 0 because the
// wrap of value - 1 is undone by the + 1. 0x12345 rounded to 0x10000 gives 0x20000.
uint64_t round_up(uint64_t value, uint32_t alignment) { return ((value - 1) | (alignment - 1)) + 1; }

void line_key_index(report_line& line, const char* prefix, uint32_t index) {
  line_start(line);
  line_str(line, prefix);
  line_dec(line, index);
  line_char(line, '=');
}

// Prints the type and then four 64-bit fields: physical start, virtual start, page count and
// attributes. The last one ends at byte 39, so d needs 40 readable bytes.
void report_runtime_descriptor(uint32_t index, const uint8_t* d) {
  report_line line;
  line_key_index(line, "efi.mmap.runtime.", index);
  line_hex32(line, load_le32(d));
  for (uint32_t offset = 8; offset <= 32; offset += 8) {
    line_char(line, ' ');
    line_hex64(line, load_le32(d + offset + 4), load_le32(d + offset));
  }
  line_end(line);
}

// The final map named by the four "morvo,uefi-mmap-*" properties: its
// descriptor count, its runtime descriptors, and whether their virtual
// addresses follow the packed layout, equal the physical ones or are 0.
void report_memory_map(const reader& r, runtime_regions& regions) {
  const tree_facts& f = r.facts;
  // Set before any return, so that to_physical finds an empty list when the map is missing or
  // rejected.
  regions.count = 0;
  // A tree with none of the four properties is reported silently as having no map; a partial set
  // is an error.
  const bool any = f.mmap_start.present || f.mmap_size.present || f.mmap_desc_size.present || f.mmap_desc_ver.present;
  if (!any) return;
  if (!f.mmap_start.present || !f.mmap_size.present || !f.mmap_desc_size.present || !f.mmap_desc_ver.present) {
    report_str("efi.mmap_error", "properties");
    return;
  }
  uint32_t start = f.mmap_start.low;
  uint32_t size = f.mmap_size.low;
  uint32_t desc_size = f.mmap_desc_size.low;
  // Besides capping the work, these limits make size nonzero, as physical_bytes requires, and keep
  // desc_size from being 0, which would stall the loop below.
  if (f.mmap_start.high != 0 || desc_size < EFI_DESC_MIN_SIZE || desc_size > EFI_DESC_MAX_SIZE ||
      size > EFI_MMAP_MAX_BYTES || size < desc_size) {
    report_str("efi.mmap_error", "values");
    return;
  }
  const uint8_t* map = physical_bytes(r, start, size);
  if (map == nullptr) {
    report_str("efi.mmap_error", "unreadable");
    return;
  }
  uint32_t count = 0;
  uint32_t runtime = 0;
  uint32_t layouts = LAYOUT_PACKED | LAYOUT_IDENTITY | LAYOUT_ZERO;
  uint64_t base = RUNTIME_VIRTUAL_BASE;
  // Steps by the firmware's descriptor size, which may exceed the fields read here. A partial
  // descriptor at the end is ignored: size 100 with desc_size 48 gives two descriptors and 4
  // unused bytes.
  for (uint32_t offset = 0; size - offset >= desc_size; offset += desc_size) {
    const uint8_t* d = map + offset;
    ++count;
    // The runtime attribute is bit 63, so it is tested in the high word of the attributes at
    // offset 32.
    if ((load_le32(d + 36) & EFI_MEMORY_RUNTIME_HIGH) == 0) continue;
    uint64_t physical = (uint64_t{load_le32(d + 12)} << 32) | load_le32(d + 8);
    uint64_t virtual_start = (uint64_t{load_le32(d + 20)} << 32) | load_le32(d + 16);
    uint64_t pages = (uint64_t{load_le32(d + 28)} << 32) | load_le32(d + 24);
    // The packed layout keeps a region's offset within its 64 KiB block. Physical 0x47fe1000 with
    // 3 pages has in_64k 0x1000 and span 0x4000, so it is expected at base + 0x1000, and the next
    // region starts at the following 64 KiB boundary.
    uint32_t in_64k = load_le32(d + 8) & (ALIGN_64K - 1);
    uint64_t span = (pages << PAGE_SHIFT) + in_64k;
    // A region that starts on a 2 MiB boundary and spans at least 2 MiB is expected on such a
    // boundary in virtual space too.
    bool big = (load_le32(d + 8) & (ALIGN_2M - 1)) == 0 && span >= ALIGN_2M;
    base = round_up(base, big ? ALIGN_2M : ALIGN_64K);
    if (virtual_start != base + in_64k) layouts &= ~LAYOUT_PACKED;
    base += span;
    if (virtual_start != physical) layouts &= ~LAYOUT_IDENTITY;
    if (virtual_start != 0) layouts &= ~LAYOUT_ZERO;
    // Descriptors past the limit are neither printed nor kept for translation, but they still
    // count and still affect the layout verdict.
    if (runtime < EFI_MAX_REPORTED_RUNTIME) {
      report_runtime_descriptor(runtime, d);
      // Keeps only regions whose values fit the 32-bit fields. Fewer than 2^20 pages means less
      // than 4 GiB, so the casts lose nothing.
      if ((physical >> 32) == 0 && (virtual_start >> 32) == 0 && (pages >> 20) == 0) {
        runtime_region& region = regions.region[regions.count++];
        region.physical = static_cast<uint32_t>(physical);
        region.virtual_start = static_cast<uint32_t>(virtual_start);
        region.pages = static_cast<uint32_t>(pages);
      }
    }
    ++runtime;
  }
  report_dec("efi.mmap.count", count);
  report_dec("efi.mmap.runtime", runtime);
  // Several flags can survive together, so the order of the tests decides. No runtime descriptor
  // leaves all of them set, which is why that case comes first; "mixed" remains when none
  // survives.
  const char* layout = "mixed";
  if (runtime == 0)
    layout = "none";
  else if (layouts & LAYOUT_IDENTITY)
    layout = "identity";  // also packed when the regions happen to lie there
  else if (layouts & LAYOUT_PACKED)
    layout = "packed";
  else if (layouts & LAYOUT_ZERO)
    layout = "zero";
  report_str("efi.mmap.virtual", layout);
}

// A virtual address inside a runtime region, back to its physical address;
// any other address is returned as it is (not translated).
uint32_t to_physical(const runtime_regions& regions, uint32_t address) {
  for (uint32_t i = 0; i < regions.count; ++i) {
    const runtime_region& region = regions.region[i];
    // Wraps when address lies below the region, which the first half of the condition rejects.
    // Comparing page numbers avoids computing an end that could overflow. With virtual 0x50001000,
    // physical 0x47fe1000 and 3 pages, 0x50002010 has offset 0x1010, page 1, and becomes
    // 0x47fe2010.
    uint32_t offset = address - region.virtual_start;
    if (address >= region.virtual_start && (offset >> PAGE_SHIFT) < region.pages) return region.physical + offset;
  }
  return address;
}

// Writes 32 lowercase digits, 4 dashes and the NUL, which fills the 37 characters exactly. Leading
// bytes d5 21 b6 b1 come out as "b1b621d5".
void guid_text(const uint8_t* g, char (&text)[GUID_TEXT_SIZE]) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Data1, Data2 and Data3 are little-endian numbers; Data4 is bytes.
  static constexpr uint8_t ORDER[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  uint32_t out = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    uint8_t b = g[ORDER[i]];
    text[out++] = HEX[b >> 4];
    text[out++] = HEX[b & 0xf];
  }
  text[out] = '\0';
}

// The loop stops at the first difference or at the end of a, so the final comparison is true only
// when both strings end together; a prefix does not match.
bool text_equal(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

enum table_kind : uint32_t {
  TABLE_OTHER,
  TABLE_FRAMEBUFFER,
  TABLE_SEED,
  TABLE_EVENT_LOG,
  TABLE_CPU_STATE,
  TABLE_MEMRESERVE,
  TABLE_RT_PROPERTIES,
  TABLE_DEVICE_TREE,
};

// Tables with a name in the report: the stub's own and two of the firmware's.
struct known_table {
  char guid[GUID_TEXT_SIZE];
  char name[16];
  table_kind kind;
};
// The GUIDs must be lowercase, since they are compared as text with guid_text's output. A row
// alone only adds a name to the table line; decoding the record also takes a case in report_table,
// which the dtb row does not have.
constexpr known_table KNOWN_TABLES[] = {
    {"e03fc20a-85dc-406e-b90e-4ab502371d95", "fb", TABLE_FRAMEBUFFER},
    {"1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b", "seed", TABLE_SEED},
    {"b7799cb0-eca2-4943-9667-1fae07b747fa", "event_log", TABLE_EVENT_LOG},
    {"ef79e4aa-3c3d-4989-b902-07a943e550d2", "cpu_state", TABLE_CPU_STATE},
    {"888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2", "memreserve", TABLE_MEMRESERVE},
    {"eb66918a-7eef-402a-842e-931d21c38ae9", "rt_properties", TABLE_RT_PROPERTIES},
    {"b1b621d5-f19c-41a5-830b-d9152c69aae0", "dtb", TABLE_DEVICE_TREE},
};

void report_unreadable(const char* name) {
  report_line line;
  line_begin(line, "efi.table_error");
  line_str(line, name);
  line_end(line);
}

// Prints four byte pairs joined by '@': bytes 8 and 16 appear as "8@16".
void report_colours(const uint8_t* record) {
  report_line line;
  line_begin(line, "efi.fb.colours");
  for (uint32_t i = 0; i < 4; ++i) {
    if (i != 0) line_char(line, ' ');
    line_dec(line, record[FB_OFF_COLOURS + 2 * i]);
    line_char(line, '@');
    line_dec(line, record[FB_OFF_COLOURS + 2 * i + 1]);
  }
  line_end(line);
}

void report_framebuffer(const reader& r, uint32_t address) {
  // One check covers the whole record, so the field reads below need none of their own.
  const uint8_t* fb = physical_bytes(r, address, FB_RECORD_SIZE);
  if (fb == nullptr) return report_unreadable("fb");
  report_hex32("efi.fb.type", fb[FB_OFF_TYPE]);
  report_dec("efi.fb.width", load_le16(fb + FB_OFF_WIDTH));
  report_dec("efi.fb.height", load_le16(fb + FB_OFF_HEIGHT));
  report_dec("efi.fb.depth", load_le16(fb + FB_OFF_DEPTH));
  report_dec("efi.fb.stride", load_le16(fb + FB_OFF_STRIDE));
  report_line line;
  line_begin(line, "efi.fb.base");
  line_hex64(line, load_le32(fb + FB_OFF_BASE_HIGH), load_le32(fb + FB_OFF_BASE_LOW));
  line_end(line);
  report_hex32("efi.fb.size", load_le32(fb + FB_OFF_SIZE));
  report_colours(fb);
  report_hex32("efi.fb.flags", load_le32(fb + FB_OFF_FLAGS));
}

void report_seed(const reader& r, uint32_t address) {
  const uint8_t* seed = physical_bytes(r, address, 4);
  if (seed == nullptr) return report_unreadable("seed");
  uint32_t size = load_le32(seed);
  report_dec("efi.seed.size", size);
  // The length is known only after the first word is read, so the seed bytes get their own range
  // check. If size is 0, too large or not readable, the size line stands alone without a nonzero
  // line.
  const uint8_t* bytes = size <= SEED_MAX_BYTES && size != 0 ? physical_bytes(r, address + 4, size) : nullptr;
  if (bytes == nullptr) return;
  uint32_t nonzero = 0;
  // ORs the bytes together, so the result is 0 only if each one is 0; the seed's contents are
  // never printed.
  for (uint32_t i = 0; i < size; ++i) nonzero |= bytes[i];
  report_dec("efi.seed.nonzero", nonzero != 0 ? 1 : 0);
}

void report_event_log(const reader& r, uint32_t address) {
  const uint8_t* log = physical_bytes(r, address, EVENT_LOG_HEADER_SIZE);
  if (log == nullptr) return report_unreadable("event_log");
  uint32_t size = load_le32(log);
  report_dec("efi.event_log.format", log[8]);
  report_dec("efi.event_log.size", size);
  report_dec("efi.event_log.final_events_size", load_le32(log + 4));
  // The minimum size lets the whole signature be compared inside the log. A log that fails this
  // test gets no spec_id line, which differs from spec_id=0, where the bytes were read and did not
  // match.
  if (log[8] != EVENT_LOG_FORMAT_TCG_2 || size < TCG2_HEADER_SIGNATURE_OFFSET + sizeof TCG2_HEADER_SIGNATURE ||
      size > EVENT_LOG_MAX_BYTES)
    return;
  const uint8_t* events = physical_bytes(r, address + EVENT_LOG_HEADER_SIZE, size);
  if (events == nullptr) return;
  bool tcg2_header = true;
  for (uint32_t i = 0; i < sizeof TCG2_HEADER_SIGNATURE; ++i)
    if (events[TCG2_HEADER_SIGNATURE_OFFSET + i] != static_cast<uint8_t>(TCG2_HEADER_SIGNATURE[i])) tcg2_header = false;
  report_dec("efi.event_log.spec_id", tcg2_header ? 1 : 0);
}

// The record is four words, CPSR then SCTLR, first for entry and then for exit.
void report_cpu_state(const reader& r, uint32_t address) {
  const uint8_t* state = physical_bytes(r, address, CPU_STATE_RECORD_SIZE);
  if (state == nullptr) return report_unreadable("cpu_state");
  uint32_t entry_cpsr = load_le32(state);
  uint32_t exit_cpsr = load_le32(state + 8);
  report_hex32("efi.cpu_state.entry_cpsr", entry_cpsr);
  report_str("efi.cpu_state.entry_mode", mode_name(entry_cpsr & PSR_MODE_MASK));
  report_hex32("efi.cpu_state.entry_sctlr", load_le32(state + 4));
  report_hex32("efi.cpu_state.exit_cpsr", exit_cpsr);
  report_str("efi.cpu_state.exit_mode", mode_name(exit_cpsr & PSR_MODE_MASK));
  report_hex32("efi.cpu_state.exit_sctlr", load_le32(state + 12));
}

void report_memreserve(const reader& r, uint32_t address) {
  const uint8_t* record = physical_bytes(r, address, MEMRESERVE_RECORD_SIZE);
  if (record == nullptr) return report_unreadable("memreserve");
  report_line line;
  line_begin(line, "efi.memreserve");
  line_hex32(line, load_le32(record));
  line_char(line, ' ');
  line_hex32(line, load_le32(record + 4));
  line_char(line, ' ');
  line_hex64(line, load_le32(record + 12), load_le32(record + 8));
  line_end(line);
}

void report_rt_properties(const reader& r, uint32_t address) {
  const uint8_t* table = physical_bytes(r, address, 8);
  if (table == nullptr) return report_unreadable("rt_properties");
  report_hex32("efi.rt_properties.supported", load_le32(table + 4));
}

void report_table(const reader& r, uint32_t index, const uint8_t* entry) {
  char guid[GUID_TEXT_SIZE];
  guid_text(entry, guid);
  // The pointer follows the 16 GUID bytes. It is passed on as read, without going through
  // to_physical.
  uint32_t address = load_le32(entry + 16);
  const known_table* known = nullptr;
  for (const known_table& k : KNOWN_TABLES)
    if (text_equal(guid, k.guid)) known = &k;
  report_line line;
  line_key_index(line, "efi.table.", index);
  line_str(line, guid);
  line_char(line, ' ');
  line_hex32(line, address);
  if (known != nullptr) {
    line_char(line, ' ');
    line_str(line, known->name);
  }
  // Emitted before the switch, so the lines that decode a table follow the line that names it.
  line_end(line);
  switch (known != nullptr ? known->kind : TABLE_OTHER) {
    case TABLE_FRAMEBUFFER: report_framebuffer(r, address); break;
    case TABLE_SEED: report_seed(r, address); break;
    case TABLE_EVENT_LOG: report_event_log(r, address); break;
    case TABLE_CPU_STATE: report_cpu_state(r, address); break;
    case TABLE_MEMRESERVE: report_memreserve(r, address); break;
    case TABLE_RT_PROPERTIES: report_rt_properties(r, address); break;
    default: break;
  }
}

// The system table named by "morvo,uefi-system-table" and its configuration
// tables. After SetVirtualAddressMap the firmware has made the table's
// ConfigurationTable pointer virtual; the runtime descriptors take it back.
void report_system_table(const reader& r, const runtime_regions& regions) {
  const chosen_value& st = r.facts.system_table;
  report_hex32("efi.system_table", st.low);
  // A table above 4 GiB cannot be addressed with 32 bits and is treated as unreadable.
  const uint8_t* table = st.high == 0 ? physical_bytes(r, st.low, EFI_SYSTEM_TABLE_SIZE) : nullptr;
  if (table == nullptr) {
    report_str("efi.system_table_error", "unreadable");
    return;
  }
  // Nothing else in the table is used until the signature matches.
  bool signature_ok = load_le32(table) == EFI_SIGNATURE_LOW && load_le32(table + 4) == EFI_SIGNATURE_HIGH;
  report_dec("efi.signature_ok", signature_ok ? 1 : 0);
  if (!signature_ok) return;
  report_hex32("efi.revision", load_le32(table + 8));
  uint32_t count = load_le32(table + EFI_ST_OFF_NUMBER_OF_TABLES);
  uint32_t config = load_le32(table + EFI_ST_OFF_CONFIGURATION_TABLE);
  uint32_t config_physical = to_physical(regions, config);
  report_dec("efi.tables", count);
  report_hex32("efi.config_table", config);
  report_hex32("efi.config_table_physical", config_physical);
  // An empty list is valid; without this return the zero length would make physical_bytes give
  // null and produce an error line.
  if (count == 0) return;
  // The count limit is tested before the multiplication, so an absurd count cannot overflow into a
  // small length that would pass the range check.
  const uint8_t* entries =
      count <= EFI_MAX_REPORTED_TABLES ? physical_bytes(r, config_physical, count * EFI_CONFIG_ENTRY_SIZE) : nullptr;
  if (entries == nullptr) {
    report_str("efi.system_table_error", "configuration-table");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) report_table(r, i, entries + i * EFI_CONFIG_ENTRY_SIZE);
}

void report_initrd(const reader& r) {
  const chosen_value& start = r.facts.initrd_start;
  const chosen_value& end = r.facts.initrd_end;
  if (!start.present || !end.present) return;
  report_hex32("initrd.start", start.low);
  report_hex32("initrd.end", end.low);
  // end is exclusive: 0x48000000 to 0x48001000 is 0x1000 bytes. The order test comes before the
  // subtraction, which would otherwise wrap.
  if (start.high != 0 || end.high != 0 || end.low < start.low || end.low - start.low > INITRD_MAX_BYTES) {
    report_str("initrd_error", "range");
    return;
  }
  uint32_t size = end.low - start.low;
  report_dec("initrd.size", size);
  // An empty initrd is not an error: bytes stays null and the CRC is taken over 0 bytes.
  const uint8_t* bytes = size != 0 ? physical_bytes(r, start.low, size) : nullptr;
  if (size != 0 && bytes == nullptr) {
    report_str("initrd_error", "unreadable");
    return;
  }
  crc32_table table;
  crc32_make_table(table);
  report_hex32("initrd.crc", crc32_update(table, 0, bytes, size));
}

}  // namespace

// regions is left uninitialised here and relies on report_memory_map setting its count on every
// path, so that call must stay ahead of report_system_table.
void report_uefi_handover(const tree_facts& facts, const physical_window* windows, size_t window_count) {
  reader r{facts, windows, window_count};
  runtime_regions regions;
  report_memory_map(r, regions);
  if (facts.system_table.present) report_system_table(r, regions);
  report_initrd(r);
}
