// Bounds-checked walk of a flattened device tree for the report.
//
// Everything is addressed by offsets into [0, totalsize) and every offset is
// checked against the end of its block before a byte is read, so a damaged
// tree ends the walk with a named fault instead of reading past it.
#include "tests/kernel/fdt_report.h"

#include "tests/kernel/arm_defs.h"
#include "tests/kernel/byte_order.h"
#include "tests/kernel/report_line.h"

namespace {

// Checks the device tree header, prints its fields, then lists the memory reservations and makes
// one pass over the structure block's tokens. Each stage relies on the limits proved by the one
// before, so the header checks must come first. The pass keeps its state in one record: the depth,
// a memory node counter and the child of the root being read. Properties of a "chosen" node are
// printed as they are met, while those of a possible memory node are held back until its kind is
// known. A fault prints its name and offset and ends the work with dtb_ok=0; a complete pass ends
// with dtb_ok=1.
constexpr uint32_t MEMORY_REG = 0;
constexpr uint32_t MEMORY_USABLE = 1;
// Sizes the arrays indexed by MEMORY_REG and MEMORY_USABLE; a new kind also needs an entry in
// FIELDS and a match in top_node_property.
constexpr uint32_t MEMORY_PROP_KINDS = 2;
constexpr uint32_t NO_OFFSET = 0xffffffffu;

// Limits of the blocks, filled in after report_fdt has checked them against totalsize. struct_end
// is an exclusive offset from base, whereas strings_size is a length counted from strings_begin.
struct fdt_blocks {
  const uint8_t* base;
  uint32_t struct_begin;
  uint32_t struct_end;
  uint32_t strings_begin;
  uint32_t strings_size;
};

// A child of the root being walked: its properties come before its subnodes,
// so a memory node is reported when its first subnode or its end is reached.
struct top_node {
  uint32_t name;  // offset of the name
  uint32_t name_len;
  bool is_chosen;
  bool named_memory;
  bool typed_memory;  // device_type = "memory"
  // Offset of each value from the tree base, or NO_OFFSET when the property was not seen. A
  // property that is present but empty has a real offset and length 0, so it still gets a line.
  uint32_t prop_value[MEMORY_PROP_KINDS];
  uint32_t prop_len[MEMORY_PROP_KINDS];
  bool pending;  // properties still being read
};

struct walk_state {
  uint32_t depth;
  uint32_t memory_count;
  top_node node;
  tree_facts* facts;  // null when the caller wants none
  uint32_t address_cells;  // the root's, 2 and 1 when it gives none
  uint32_t size_cells;
};

// Default cell counts of a device tree (2 address cells, 1 size cell).
constexpr uint32_t DEFAULT_ADDRESS_CELLS = 2;
constexpr uint32_t DEFAULT_SIZE_CELLS = 1;

// Rounds up to the next multiple of four, as tokens are word-aligned: 107 becomes 108, and 108
// stays.
uint32_t align4(uint32_t offset) { return (offset + 3u) & ~3u; }

// Returns false so that a check can report and leave in one statement. Since it prints dtb_ok=0
// itself, callers must return at once, or a second verdict could follow.
bool fault(const char* what, uint32_t offset) {
  report_str("dtb_error", what);
  report_hex32("dtb_error_offset", offset);
  report_dec("dtb_ok", 0);
  return false;
}

// Length of the NUL-terminated string at [begin, end), or NO_OFFSET when it has no NUL there.
uint32_t bounded_strlen(const uint8_t* base, uint32_t begin, uint32_t end) {
  for (uint32_t i = begin; i < end; ++i)
    if (base[i] == 0) return i - begin;
  return NO_OFFSET;
}

// Compares a counted byte range with a whole C string; a mere prefix on either side does not
// match. The end of text is tested first in the loop, so a longer range never reads beyond its
// NUL.
bool bytes_equal(const uint8_t* a, uint32_t len, const char* text) {
  uint32_t i = 0;
  for (; i < len; ++i)
    if (text[i] == '\0' || a[i] != static_cast<uint8_t>(text[i])) return false;
  return text[i] == '\0';
}

const char* as_chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// A value as cells ("0x%08x" words) when its length is a multiple of four,
// otherwise as bytes ("0x%02x"), separated by spaces.
void line_value_cells(report_line& line, const uint8_t* value, uint32_t len) {
  if (len % 4 == 0) {
    for (uint32_t i = 0; i < len; i += 4) {
      if (i != 0) line_char(line, ' ');
      line_hex32(line, load_be32(value + i));
      // Once the line is full, further cells cannot add to it, so a huge property does not keep
      // the loop running.
      if (line.truncated) return;
    }
    return;
  }
  for (uint32_t i = 0; i < len; ++i) {
    if (i != 0) line_char(line, ' ');
    line_hex8(line, value[i]);
    if (line.truncated) return;
  }
}

void report_property(const char* prefix, const uint8_t* name, uint32_t name_len, const uint8_t* value,
                     uint32_t len, bool as_text) {
  report_line line;
  line_begin_named(line, prefix, as_chars(name), name_len, "");
  if (as_text)
    line_text(line, as_chars(value), len);
  else
    line_value_cells(line, value, len);
  line_end(line);
}

// A number of one or two cells (a bigger one does not fit 64 bits: none).
bool read_cells(const uint8_t* value, uint32_t cells, uint64_t& out) {
  if (cells == 1) {
    out = load_be32(value);
    return true;
  }
  if (cells == 2) {
    out = (uint64_t{load_be32(value)} << 32) | load_be32(value + 4);
    return true;
  }
  return false;
}

// The banks of a memory node's "reg" that start below 4 GiB, cut at 4 GiB.
void collect_ram_banks(const fdt_blocks& tree, walk_state& walk, uint32_t value, uint32_t len) {
  tree_facts* facts = walk.facts;
  uint32_t entry = (walk.address_cells + walk.size_cells) * 4;
  if (facts == nullptr || entry == 0 || walk.address_cells > 2 || walk.size_cells > 2) return;
  for (uint32_t at = 0; len - at >= entry && facts->ram_count < TREE_MAX_RAM_BANKS; at += entry) {
    uint64_t start = 0, size = 0;
    const uint8_t* cell = tree.base + value + at;
    if (!read_cells(cell, walk.address_cells, start) || !read_cells(cell + walk.address_cells * 4, walk.size_cells, size))
      return;
    if (size == 0 || (start >> 32) != 0) continue;
    uint64_t last = start + (size - 1);
    if (last < start || (last >> 32) != 0) last = 0xffffffffu;
    facts->ram_start[facts->ram_count] = static_cast<uint32_t>(start);
    facts->ram_last[facts->ram_count] = static_cast<uint32_t>(last);
    ++facts->ram_count;
  }
}

void report_memory_node(const fdt_blocks& tree, walk_state& walk) {
  top_node& node = walk.node;
  node.pending = false;
  if (!node.named_memory && !node.typed_memory) return;
  uint32_t index = walk.memory_count++;
  if (node.prop_value[MEMORY_REG] != NO_OFFSET)
    collect_ram_banks(tree, walk, node.prop_value[MEMORY_REG], node.prop_len[MEMORY_REG]);

  report_line line;
  line_start(line);
  line_str(line, "memory.");
  line_dec(line, index);
  line_str(line, ".name=");
  line_text(line, as_chars(tree.base + node.name), node.name_len);
  line_end(line);

  static constexpr const char FIELDS[MEMORY_PROP_KINDS][24] = {"reg", "morvo,usable-memory"};
  for (uint32_t kind = 0; kind < MEMORY_PROP_KINDS; ++kind) {
    if (node.prop_value[kind] == NO_OFFSET) continue;
    line_start(line);
    line_str(line, "memory.");
    line_dec(line, index);
    line_char(line, '.');
    line_str(line, FIELDS[kind]);
    line_char(line, '=');
    line_value_cells(line, tree.base + node.prop_value[kind], node.prop_len[kind]);
    line_end(line);
  }
}

void open_top_node(walk_state& walk, const fdt_blocks& tree, uint32_t name, uint32_t name_len) {
  top_node& node = walk.node;
  node.name = name;
  node.name_len = name_len;
  const uint8_t* text = tree.base + name;
  node.is_chosen = bytes_equal(text, name_len, "chosen");
  // The prefix test compares just the first seven bytes, so "memory@80000000" matches but
  // "memory-controller" does not. A bare "memory@" is refused by the length test.
  node.named_memory = bytes_equal(text, name_len, "memory") || (name_len > 7 && bytes_equal(text, 7, "memory@"));
  node.typed_memory = false;
  for (uint32_t kind = 0; kind < MEMORY_PROP_KINDS; ++kind) {
    node.prop_value[kind] = NO_OFFSET;
    node.prop_len[kind] = 0;
  }
  node.pending = true;
}

// The /chosen properties of a UEFI handover, by name: one or two cells.
void collect_chosen(tree_facts& facts, const uint8_t* name, uint32_t name_len, const uint8_t* value, uint32_t len) {
  static constexpr const char NAMES[7][28] = {
      "morvo,uefi-system-table",   "morvo,uefi-mmap-start", "morvo,uefi-mmap-size", "morvo,uefi-mmap-desc-size",
      "morvo,uefi-mmap-desc-ver", "morvo,initrd-start",    "morvo,initrd-end"};
  chosen_value* slots[7] = {&facts.system_table, &facts.mmap_start,  &facts.mmap_size, &facts.mmap_desc_size,
                            &facts.mmap_desc_ver, &facts.initrd_start, &facts.initrd_end};
  if (len != 4 && len != 8) return;
  for (uint32_t i = 0; i < 7; ++i) {
    if (!bytes_equal(name, name_len, NAMES[i])) continue;
    slots[i]->present = true;
    slots[i]->high = len == 8 ? load_be32(value) : 0;
    slots[i]->low = load_be32(value + len - 4);
  }
}

void top_node_property(walk_state& walk, const fdt_blocks& tree, const uint8_t* name, uint32_t name_len,
                       uint32_t value, uint32_t len) {
  top_node& node = walk.node;
  const uint8_t* bytes = tree.base + value;
  const bool bootargs = bytes_equal(name, name_len, "bootargs");
  if (node.is_chosen) report_property("chosen.", name, name_len, bytes, len, bootargs);
  // The text shows up to its first NUL, so a command line without its
  // terminator would look whole: say so.
  if (node.is_chosen && bootargs && (len == 0 || bytes[len - 1] != 0))
    report_str("chosen_error", "bootargs-unterminated");
  if (node.is_chosen && walk.facts != nullptr) collect_chosen(*walk.facts, name, name_len, bytes, len);
  if (bytes_equal(name, name_len, "device_type") && len >= 7 && bytes_equal(bytes, 6, "memory") && bytes[6] == 0)
    node.typed_memory = true;
  if (bytes_equal(name, name_len, "reg")) {
    node.prop_value[MEMORY_REG] = value;
    node.prop_len[MEMORY_REG] = len;
  } else if (bytes_equal(name, name_len, "morvo,usable-memory")) {
    node.prop_value[MEMORY_USABLE] = value;
    node.prop_len[MEMORY_USABLE] = len;
  }
}

void root_property(walk_state& walk, const uint8_t* name, uint32_t name_len, const uint8_t* value, uint32_t len) {
  bool address = bytes_equal(name, name_len, "#address-cells");
  bool size = bytes_equal(name, name_len, "#size-cells");
  if (!address && !size) return;
  report_property("root.", name, name_len, value, len, false);
  if (len == 4) (address ? walk.address_cells : walk.size_cells) = load_be32(value);
}

bool report_reservations(const uint8_t* base, uint32_t offset, uint32_t totalsize) {
  if (offset % 8 != 0) return fault("rsvmap-offset", offset);
  uint32_t count = 0;
  for (;;) {
    // The order matters: offset is known not to exceed totalsize before the subtraction, which
    // would otherwise wrap to a large number and pass. The 16 bytes are one address and size pair,
    // and the closing all-zero pair needs them too.
    if (offset > totalsize || totalsize - offset < 16) return fault("rsvmap-truncated", offset);
    const uint8_t* entry = base + offset;
    uint32_t addr_hi = load_be32(entry), addr_lo = load_be32(entry + 4);
    uint32_t size_hi = load_be32(entry + 8), size_lo = load_be32(entry + 12);
    offset += 16;
    if ((addr_hi | addr_lo | size_hi | size_lo) == 0) break;
    // Entries beyond the limit are not printed but are still counted, so dtb_rsv_count can exceed
    // the number of dtb_rsv lines.
    if (count < FDT_MAX_REPORTED_RSV) {
      report_line line;
      line_start(line);
      line_str(line, "dtb_rsv.");
      line_dec(line, count);
      line_char(line, '=');
      line_hex64(line, addr_hi, addr_lo);
      line_char(line, ' ');
      line_hex64(line, size_hi, size_lo);
      line_end(line);
    }
    ++count;
  }
  report_dec("dtb_rsv_count", count);
  return true;
}

bool walk_structure(const fdt_blocks& tree, tree_facts* facts) {
  walk_state walk{};
  walk.node.pending = false;
  walk.facts = facts;
  walk.address_cells = DEFAULT_ADDRESS_CELLS;
  walk.size_cells = DEFAULT_SIZE_CELLS;
  uint32_t pos = tree.struct_begin;
  for (;;) {
    if (pos > tree.struct_end || tree.struct_end - pos < 4) return fault("struct-truncated", pos);
    uint32_t token = load_be32(tree.base + pos);
    uint32_t token_at = pos;
    pos += 4;
    switch (token) {
      case FDT_TOKEN_BEGIN_NODE: {
        uint32_t name_len = bounded_strlen(tree.base, pos, tree.struct_end);
        if (name_len == NO_OFFSET) return fault("node-name", token_at);
        if (walk.depth >= FDT_MAX_DEPTH) return fault("depth", token_at);
        if (walk.depth == 2 && walk.node.pending) report_memory_node(tree, walk);
        ++walk.depth;
        if (walk.depth == 2) open_top_node(walk, tree, pos, name_len);
        pos = align4(pos + name_len + 1);
        break;
      }
      case FDT_TOKEN_END_NODE:
        if (walk.depth == 0) return fault("unbalanced", token_at);
        if (walk.depth == 2 && walk.node.pending) report_memory_node(tree, walk);
        --walk.depth;
        break;
      case FDT_TOKEN_PROP: {
        if (tree.struct_end - pos < 8) return fault("struct-truncated", token_at);
        uint32_t len = load_be32(tree.base + pos);
        uint32_t name_off = load_be32(tree.base + pos + 4);
        pos += 8;
        if (len > tree.struct_end - pos) return fault("prop-length", token_at);
        if (name_off >= tree.strings_size) return fault("prop-name", token_at);
        uint32_t name = tree.strings_begin + name_off;
        uint32_t name_len = bounded_strlen(tree.base, name, tree.strings_begin + tree.strings_size);
        if (name_len == NO_OFFSET) return fault("prop-name", token_at);
        if (walk.depth == 0) return fault("prop-outside-node", token_at);
        const uint8_t* name_bytes = tree.base + name;
        if (walk.depth == 1) root_property(walk, name_bytes, name_len, tree.base + pos, len);
        if (walk.depth == 2 && walk.node.pending) top_node_property(walk, tree, name_bytes, name_len, pos, len);
        pos = align4(pos + len);
        break;
      }
      case FDT_TOKEN_NOP:
        break;
      case FDT_TOKEN_END:
        if (walk.depth != 0) return fault("unbalanced", token_at);
        report_dec("memory.count", walk.memory_count);
        report_dec("dtb_ok", 1);
        return true;
      default:
        return fault("token", token_at);
    }
  }
}

}  // namespace

bool report_fdt(const uint8_t* tree, size_t available, tree_facts* facts) {
  if (available < 8) return fault("header", 0);
  uint32_t magic = load_be32(tree + FDT_OFF_MAGIC);
  report_hex32("dtb_magic", magic);
  if (magic != FDT_MAGIC) return fault("magic", FDT_OFF_MAGIC);
  uint32_t totalsize = load_be32(tree + FDT_OFF_TOTALSIZE);
  report_hex32("dtb_totalsize", totalsize);
  if (available < FDT_HEADER_SIZE) return fault("header", 0);
  if (totalsize < FDT_HEADER_SIZE || totalsize > available) return fault("totalsize", FDT_OFF_TOTALSIZE);

  uint32_t off_struct = load_be32(tree + FDT_OFF_DT_STRUCT);
  uint32_t off_strings = load_be32(tree + FDT_OFF_DT_STRINGS);
  uint32_t off_rsvmap = load_be32(tree + FDT_OFF_MEM_RSVMAP);
  uint32_t version = load_be32(tree + FDT_OFF_VERSION);
  uint32_t last_comp = load_be32(tree + FDT_OFF_LAST_COMP_VERSION);
  uint32_t size_strings = load_be32(tree + FDT_OFF_SIZE_DT_STRINGS);
  uint32_t size_struct = load_be32(tree + FDT_OFF_SIZE_DT_STRUCT);
  report_hex32("dtb_off_struct", off_struct);
  report_hex32("dtb_off_strings", off_strings);
  report_hex32("dtb_off_rsvmap", off_rsvmap);
  report_dec("dtb_version", version);
  report_dec("dtb_last_comp_version", last_comp);
  report_hex32("dtb_boot_cpuid", load_be32(tree + FDT_OFF_BOOT_CPUID_PHYS));
  report_hex32("dtb_size_strings", size_strings);
  report_hex32("dtb_size_struct", size_struct);

  // Version 16 trees lack size_dt_struct; their structure runs to totalsize.
  if (version < 16 || last_comp > 17) return fault("version", FDT_OFF_VERSION);
  if (off_struct % 4 != 0 || off_struct > totalsize) return fault("struct-offset", FDT_OFF_DT_STRUCT);
  uint32_t struct_end = totalsize;
  if (version >= 17) {
    if (size_struct > totalsize - off_struct) return fault("struct-size", FDT_OFF_SIZE_DT_STRUCT);
    struct_end = off_struct + size_struct;
  }
  if (off_strings > totalsize || size_strings > totalsize - off_strings)
    return fault("strings", FDT_OFF_DT_STRINGS);
  if (!report_reservations(tree, off_rsvmap, totalsize)) return false;

  fdt_blocks blocks{tree, off_struct, struct_end, off_strings, size_strings};
  return walk_structure(blocks, facts);
}
