// The report of the test kernel, in the order a reader wants it: state at
// entry first, then what the kernel checked and looked at.
#include "tests/kernel/report.h"

#include "tests/kernel/byte_order.h"
#include "tests/kernel/crc32.h"
#include "tests/kernel/fdt_report.h"
#include "tests/kernel/report_line.h"

namespace {

// Prints the recorded entry state and what can be read around it as key=value lines. report_all
// runs the sections in order: processor, image CRC, boot data, translation table, closing status.
// Only the image check decides the exit code; the other sections print what they find and return
// nothing. report_boot_data tells a device tree from a tag list by its first words, and only a
// tree leads on to the handover report. Lengths found in the image or the tag list are checked
// against the available bytes before they are used.
void report_bit(const char* key, uint32_t value, uint32_t bit) { report_dec(key, (value & bit) != 0 ? 1 : 0); }

void report_processor(const tk_entry_state& s) {
  report_str("entry", "arm");  // entered in Thumb state, tk_thumb_entry reports instead
  report_hex32("r0", s.r0);
  report_hex32("r1", s.r1);
  report_hex32("r2", s.r2);
  report_hex32("cpsr", s.cpsr);
  report_str("mode", mode_name(s.cpsr & PSR_MODE_MASK));
  report_bit("irq_masked", s.cpsr, PSR_I_BIT);
  report_bit("fiq_masked", s.cpsr, PSR_F_BIT);
  report_bit("abort_masked", s.cpsr, PSR_A_BIT);
  report_bit("thumb", s.cpsr, PSR_T_BIT);
  report_bit("big_endian", s.cpsr, PSR_E_BIT);
  report_hex32("midr", s.midr);
  report_hex32("sctlr", s.sctlr);
  report_bit("mmu", s.sctlr, SCTLR_M_BIT);
  report_bit("dcache", s.sctlr, SCTLR_C_BIT);
  report_bit("icache", s.sctlr, SCTLR_I_BIT);
  report_bit("branch_predict", s.sctlr, SCTLR_Z_BIT);
  report_bit("high_vectors", s.sctlr, SCTLR_V_BIT);
  if ((s.cpsr & PSR_MODE_MASK) == PSR_MODE_HYP) {
    report_hex32("hsctlr", s.hsctlr);
    report_bit("hyp_mmu", s.hsctlr, SCTLR_M_BIT);
    report_bit("hyp_dcache", s.hsctlr, SCTLR_C_BIT);
    report_bit("hyp_icache", s.hsctlr, SCTLR_I_BIT);
  }
  // id_pfr1 is recorded only for cores with the CPUID scheme, so the timer test depends on this
  // flag too; other cores report timer=0 and no cntvct line.
  bool cpuid_scheme = (s.midr & MIDR_ARCH_MASK) == MIDR_ARCH_CPUID;
  if (cpuid_scheme) report_hex32("id_pfr1", s.id_pfr1);
  bool timer = cpuid_scheme && (s.id_pfr1 & ID_PFR1_GENTIMER_MASK) != 0;
  report_dec("timer", timer ? 1 : 0);
  if (timer) {
    report_line line;
    line_begin(line, "cntvct");
    line_hex64(line, s.cntvct_high, s.cntvct_low);
    line_end(line);
  }
}

// Returns whether the CRC-32 of the image without its last word equals that word.
bool report_image(const tk_entry_state& s, const report_memory& m) {
  report_hex32("self", s.self);
  if (m.image_available < TK_HEADER_SIZE + 4) {
    report_str("crc_error", "image");
    report_dec("crc_ok", 0);
    return false;
  }
  uint32_t size = load_le32(m.image + TK_HEADER_END_OFFSET);
  report_hex32("size", size);
  report_hex32("end", s.self + size);
  report_hex32("scratch", s.scratch);
  // The lower bound keeps size - 4 from wrapping; the upper one keeps both the summed bytes and
  // the stored word inside the readable image.
  if (size < TK_HEADER_SIZE + 4 || size > m.image_available) {
    report_str("crc_error", "size");
    report_dec("crc_ok", 0);
    return false;
  }
  crc32_table table;
  crc32_make_table(table);
  // The last word cannot cover itself: for size 0x3000 the sum runs over 0x2ffc bytes and is
  // compared with the word at offset 0x2ffc.
  uint32_t crc = crc32_update(table, 0, m.image, size - 4);
  uint32_t stored = load_le32(m.image + size - 4);
  report_hex32("crc", crc);
  report_hex32("crc_stored", stored);
  report_dec("crc_ok", crc == stored ? 1 : 0);
  return crc == stored;
}

void report_tags(const uint8_t* tags, size_t available) {
  uint32_t offset = 0;
  uint32_t count = 0;
  uint32_t mem_count = 0;
  size_t limit = available < ATAG_MAX_LIST_BYTES ? available : ATAG_MAX_LIST_BYTES;
  while (count < ATAG_MAX_REPORTED) {
    // offset never passes limit, because each tag's size is checked below before it is added, so
    // the subtraction cannot wrap. Eight bytes hold a tag's size and id.
    if (limit - offset < 8) {
      report_str("tags_error", "truncated");
      break;
    }
    uint32_t words = load_le32(tags + offset);
    uint32_t tag = load_le32(tags + offset + 4);
    // Tested before the size, since a list's closing tag customarily has size 0 and would fail the
    // next check.
    if (tag == ATAG_NONE) break;
    // words includes the two header words: 0 would stall the loop, and 0 or 1 would make body_len
    // wrap. Dividing the space left avoids an overflow in words * 4; with 24 bytes left, at most 6
    // words pass.
    if (words < 2 || words > (limit - offset) / 4) {
      report_str("tags_error", "size");
      break;
    }
    report_line line;
    line_start(line);
    line_str(line, "tags.");
    line_dec(line, count);
    line_char(line, '=');
    line_hex32(line, tag);
    line_char(line, ' ');
    line_dec(line, words);
    line_end(line);
    const uint8_t* body = tags + offset + 8;
    uint32_t body_len = (words - 2) * 4;
    // A memory tag of 4 words has an 8-byte body, size first and start second; the line prints
    // start first.
    if (tag == ATAG_MEM && body_len >= 8) {
      line_start(line);
      line_str(line, "tags.mem.");
      line_dec(line, mem_count++);
      line_char(line, '=');
      line_hex32(line, load_le32(body + 4));  // start
      line_char(line, ' ');
      line_hex32(line, load_le32(body));  // size
      line_end(line);
    } else if (tag == ATAG_CMDLINE) {
      line_begin(line, "tags.cmdline");
      line_text(line, reinterpret_cast<const char*>(body), body_len);
      line_end(line);
    }
    offset += words * 4;
    ++count;
  }
  report_dec("tags_count", count);
}

void report_boot_data(const report_memory& m, tree_facts& facts) {
  // Eight bytes cover both probes: the tree's big-endian magic at 0 and the first tag's
  // little-endian id at 4, behind its size word.
  if (m.boot_data == nullptr || m.boot_data_available < 8) {
    report_str("boot_data", "none");
    return;
  }
  if (load_be32(m.boot_data) == FDT_MAGIC) {
    report_str("boot_data", "dtb");
    // Must run before the handover report, which takes its addresses and RAM banks from facts.
    report_fdt(m.boot_data, m.boot_data_available, &facts);
    report_uefi_handover(facts, m.physical, m.physical_count);
    return;
  }
  if (load_le32(m.boot_data + 4) == ATAG_CORE) {
    report_str("boot_data", "tags");
    report_tags(m.boot_data, m.boot_data_available);
    return;
  }
  report_str("boot_data", "unknown");
}

// index must be below TTB_ENTRIES. An address shifted right by SECTION_SHIFT is at most 4095, so
// it fits: 0x40008000 gives entry 0x400.
void report_descriptor(const char* key, const uint8_t* ttb, uint32_t index) {
  report_line line;
  line_begin(line, key);
  line_hex32(line, load_le32(ttb + index * 4));
  line_end(line);
}

// A summary of the 16 KiB below the image: where a boot program leaves its
// one-to-one section table.
void report_translation_table(const tk_entry_state& s, const report_memory& m) {
  if (m.ttb == nullptr) {
    report_str("ttb", "none");
    return;
  }
  report_hex32("ttb.base", m.ttb_address);
  report_descriptor("ttb.self", m.ttb, s.self >> SECTION_SHIFT);
  report_descriptor("ttb.first", m.ttb, 0);
  report_descriptor("ttb.last", m.ttb, TTB_ENTRIES - 1);
  if (s.r2 != 0) report_descriptor("ttb.r2", m.ttb, s.r2 >> SECTION_SHIFT);
  uint32_t sections = 0;
  uint32_t identity = 0;
  for (uint32_t i = 0; i < TTB_ENTRIES; ++i) {
    uint32_t desc = load_le32(m.ttb + i * 4);
    if ((desc & SECTION_TYPE_MASK) != SECTION_TYPE) continue;
    ++sections;
    // A section is one-to-one when its base is its index shifted back: entry 0x400 counts if its
    // base is 0x40000000.
    if ((desc & SECTION_BASE_MASK) == i << SECTION_SHIFT) ++identity;
  }
  report_dec("ttb.sections", sections);
  report_dec("ttb.identity", identity);
  crc32_table table;
  crc32_make_table(table);
  report_hex32("ttb.crc", crc32_update(table, 0, m.ttb, TTB_SIZE));
}

}  // namespace

const char* mode_name(uint32_t mode) {
  switch (mode) {
    case PSR_MODE_USR: return "usr";
    case PSR_MODE_FIQ: return "fiq";
    case PSR_MODE_IRQ: return "irq";
    case PSR_MODE_SVC: return "svc";
    case PSR_MODE_MON: return "mon";
    case PSR_MODE_ABT: return "abt";
    case PSR_MODE_HYP: return "hyp";
    case PSR_MODE_UND: return "und";
    case PSR_MODE_SYS: return "sys";
    default: return "unknown";
  }
}

uint32_t report_all(const tk_entry_state& state, const report_memory& memory) {
  report_line line;
  line_begin(line, "begin version");
  line_dec(line, TK_REPORT_VERSION);
  line_end(line);
  report_processor(state);
  // The verdict is held until the end, so a failed CRC still yields the full report.
  bool crc_ok = report_image(state, memory);
  tree_facts facts{};
  report_boot_data(memory, facts);
  report_translation_table(state, memory);
  report_str("end status", crc_ok ? "pass" : "fail");
  return crc_ok ? TK_EXIT_PASS : TK_EXIT_CRC_MISMATCH;
}
