// Bare-metal test of the cache and MMU entry points on a real (emulated) core.
//
// For each kernel address K (two near the RAM base, one with the code inside
// the cacheable window and one with it below, and any named on the command
// line) it switches the caches on through enable_caches_and_mmu and checks the
// control register, every descriptor of the translation table below K, the
// MMU or protection-unit registers and the registers the entry point must
// keep; writes and reads memory with the caches on; cleans with
// clean_and_flush_caches (with and without the pending flag) and switches off
// with disable_caches_and_mmu, checking the registers again and that the data
// reached memory. It also runs the shared helpers of the flush routines (line
// size, line walk, displacement region, by-index walk) on tables of cases.
// The QEMU run passes on the line "cache-test: PASS" and exit status 0.
#include <stdint.h>

#include "cache/cache_ops.h"
#include "cache/cp15.h"
#include "image/layout.h"

extern "C" {
uint32_t semihosting_call(uint32_t operation, const void* argument);
uint32_t cache_call(void (*entry)(), uint32_t r4_value, uint32_t r0_value, uint32_t r1_value,
                    uint32_t left[2]);
uint32_t dcache_min_line_of(uint32_t ctr);
uint32_t dcache_walk_of(uint32_t start, uint32_t end, uint32_t line, uint32_t seen[2]);
uint32_t displacement_of(uint32_t ctr, uint32_t midr, uint32_t* stride);
uint32_t dcache_index_walk_of(uint32_t seen[3]);
void build_identity_map();
uint32_t cache_test_main(uint32_t load_address);
}

namespace {

constexpr uint32_t kSysWrite0 = 0x04;
constexpr uint32_t kSysGetCmdline = 0x15;
// QEMU places a raw -kernel file at the RAM base + 0x10000.
constexpr uint32_t kLoadOffset = 0x10000;
constexpr uint32_t kPatternWords = 0x4000;  // 64 KiB

uint32_t pattern_buffer[kPatternWords];
unsigned failures;
char command_line[256];

// Emulator quirks named on the command line by the test runner
// (-append): "quirk=mpu-enable" (the protection-unit enable bit does not
// stick; the other control bits are still checked).
bool mpu_enable_quirk;

bool command_line_has(const char* word) {
  for (const char* p = command_line; *p != 0; ++p) {
    const char* a = p;
    const char* b = word;
    while (*b != 0 && *a == *b) ++a, ++b;
    if (*b == 0 && (*a == 0 || *a == ' ')) return true;
  }
  return false;
}

// Parses the hexadecimal number after "k=0x" in the word at p; false when
// the word is not of that form.
bool parse_kernel_word(const char* p, uint32_t* value) {
  const char* prefix = "k=0x";
  for (; *prefix != 0; ++prefix, ++p)
    if (*p != *prefix) return false;
  uint32_t v = 0;
  int digits = 0;
  for (; *p != 0 && *p != ' '; ++p, ++digits) {
    char c = *p;
    uint32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    if (digits == 8) return false;
    v = v << 4 | d;
  }
  *value = v;
  return digits != 0;
}

void read_command_line() {
  struct {
    char* buffer;
    uint32_t size;
  } block;
  // Filled field by field: an initialiser would become a data template
  // holding the link-time address.
  block.buffer = command_line;
  block.size = sizeof command_line - 1;
  if (semihosting_call(kSysGetCmdline, &block) != 0) command_line[0] = 0;
  mpu_enable_quirk = command_line_has("quirk=mpu-enable");
}

void put(const char* text) { semihosting_call(kSysWrite0, text); }

void put_hex(uint32_t value) {
  char text[11];
  text[0] = '0';
  text[1] = 'x';
  for (int i = 0; i < 8; ++i) {
    uint32_t nibble = (value >> (28 - 4 * i)) & 0xF;
    text[2 + i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
  }
  text[10] = 0;
  put(text);
}

void put_dec(uint32_t value) {
  char text[12];
  int n = 11;
  text[n] = 0;
  do {
    uint32_t q = 0;
    // value / 10 without a divide instruction: schoolbook subtraction.
    uint32_t r = value;
    for (int bit = 31; bit >= 0; --bit) {
      if ((r >> bit) >= 10) {
        r -= 10u << bit;
        q |= 1u << bit;
      }
    }
    text[--n] = static_cast<char>('0' + r);
    value = q;
  } while (value != 0 && n > 0);
  put(text + n);
}

void fail(const char* what, uint32_t got, uint32_t want) {
  ++failures;
  put("cache-test: FAIL ");
  put(what);
  put(": got ");
  put_hex(got);
  put(", want ");
  put_hex(want);
  put("\n");
}

void expect_eq(const char* what, uint32_t got, uint32_t want) {
  if (got != want) fail(what, got, want);
}

// Checks that the bits in `mask` of `value` equal those of `want`.
void expect_bits(const char* what, uint32_t value, uint32_t mask, uint32_t want) {
  if ((value & mask) != (want & mask)) fail(what, value & mask, want & mask);
}

uint32_t read_midr() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_MIDR) : "=r"(v));
  return v;
}
uint32_t read_sctlr() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_SCTLR) : "=r"(v));
  return v;
}
uint32_t read_id_mmfr0() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_ID_MMFR0) : "=r"(v));
  return v;
}
uint32_t read_ctr() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_CTR) : "=r"(v));
  return v;
}
// Only on cores with the CPUID scheme.
bool has_whole_cache_maintenance() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_ID_MMFR1) : "=r"(v));
  return ((v >> ID_MMFR1_L1_WHOLE_CACHE_SHIFT) & ID_MMFR1_L1_WHOLE_CACHE_MASK) != 0;
}
uint32_t read_ttbr0() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_TTBR0) : "=r"(v));
  return v;
}
uint32_t read_ttbcr() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_TTBCR) : "=r"(v));
  return v;
}
uint32_t read_dacr() {
  uint32_t v;
  asm volatile(CP15_READ(CP15_DACR) : "=r"(v));
  return v;
}

enum class Family { kNone, kMmu4, kMmu6, kMmu7, kMpu3, kMpu4, kFa526 };

// The family each row of cpu_cache_table leads to (rows numbered from 1).
Family family_of_row(unsigned row) {
  switch (row) {
    case 3: case 6: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 16:
      return Family::kMmu4;
    case 4:
      return Family::kMpu3;
    case 5:
      return Family::kMpu4;
    case 13:
      return Family::kFa526;
    case 17:
      return Family::kMmu6;
    case 18:
      return Family::kMmu7;
    default:
      return Family::kNone;
  }
}

// The rows whose flush slot is the write-back by displacement.
bool flushes_by_displacement(unsigned row) {
  return row == 8 || row == 9 || row == 10 || row == 14 || row == 15;
}

// The row the lookup reaches for this MIDR: the first whose masked value matches.
unsigned row_of_midr(uint32_t midr) {
  for (unsigned i = 0; i < CPU_CACHE_ROW_COUNT; ++i) {
    const volatile CpuCacheRow& row = cpu_cache_table[i];
    if (((row.midr_value ^ midr) & row.midr_mask) == 0) return i + 1;
  }
  return 0;
}

constexpr uint32_t kKeptByEnable = (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 13);
constexpr uint32_t kKeptByFlush = kKeptByEnable | (1u << 6);
constexpr uint32_t kKeptByDisable = kKeptByFlush | (1u << 10) | (1u << 11);

void expect_kept(const char* what, uint32_t changed, uint32_t must_keep) {
  if (changed & must_keep) fail(what, changed & must_keep, 0);
}

// The descriptor the identity map must hold for MiB i.
uint32_t expected_descriptor(uint32_t i, uint32_t table, uint32_t attributes, uint32_t code_mib) {
  uint32_t base = i << SECTION_SHIFT;
  if (i == code_mib || i == code_mib + 1)
    return base | attributes | SECTION_B_BIT | SECTION_AP_RW;
  uint32_t window = table >> IDENTITY_WINDOW_ALIGN_SHIFT << IDENTITY_WINDOW_ALIGN_SHIFT;
  uint32_t window_end = window + IDENTITY_WINDOW_SIZE;
  bool inside = base >= window && base < window_end;
  return base | SECTION_AP_RW | SECTION_TYPE | (inside ? attributes : SECTION_XN_BIT);
}

constexpr uint32_t kPoison = 0xDEADBEEF;

void run_scenario(const char* name, uint32_t kernel, unsigned row, bool has_vmsa) {
  Family family = family_of_row(row);
  put("cache-test: scenario ");
  put(name);
  put(", K = ");
  put_hex(kernel);
  put("\n");

  uint32_t table = (kernel - TRANSLATION_TABLE_SIZE) & ~(TRANSLATION_TABLE_SIZE - 1u);
  volatile uint32_t* t = reinterpret_cast<volatile uint32_t*>(table);
  // Poison the table and one word on either side: a table must replace all
  // of it and nothing beyond it, rows without a table must leave it alone.
  for (uint32_t i = 0; i < SECTION_COUNT; ++i) t[i] = kPoison;
  t[-1] = kPoison;
  t[SECTION_COUNT] = kPoison;

  uint32_t before = read_sctlr();
  uint32_t left[2];
  uint32_t changed = cache_call(enable_caches_and_mmu, kernel, 0x12345678, 0x9ABCDEF0, left);
  expect_kept("registers kept by enable_caches_and_mmu", changed, kKeptByEnable);
  uint32_t on = read_sctlr();
  put("cache-test: SCTLR ");
  put_hex(before);
  put(" -> ");
  put_hex(on);
  put("\n");

  bool builds_table = family == Family::kMmu4 || family == Family::kMmu6 ||
                      family == Family::kFa526 || (family == Family::kMmu7 && has_vmsa);
  uint32_t mpu_enable = mpu_enable_quirk ? 0 : SCTLR_M_BIT;
  uint32_t mmu_on_bits = SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_W_BIT | SCTLR_I_BIT;
  switch (family) {
    case Family::kNone:
      expect_eq("SCTLR unchanged", on, before);
      break;
    case Family::kMmu4:
      expect_bits("SCTLR M C W I RR", on, mmu_on_bits | SCTLR_RR_BIT, ~0u);
      break;
    case Family::kFa526:
      expect_bits("SCTLR M C W I", on, mmu_on_bits, ~0u);
      break;
    case Family::kMmu6:
      expect_bits("SCTLR M C W I U, A clear", on, mmu_on_bits | SCTLR_U_BIT | SCTLR_A_BIT,
                  mmu_on_bits | SCTLR_U_BIT);
      break;
    case Family::kMmu7:
      expect_bits("SCTLR C I, A and TRE clear", on,
                  SCTLR_C_BIT | SCTLR_I_BIT | SCTLR_A_BIT | SCTLR_TRE_BIT,
                  SCTLR_C_BIT | SCTLR_I_BIT);
      expect_bits("SCTLR M (set exactly when there is a VMSA)", on, SCTLR_M_BIT,
                  has_vmsa ? SCTLR_M_BIT : 0);
      break;
    case Family::kMpu3:
      expect_bits("control register protection unit, cache, write buffer", on,
                  mpu_enable | SCTLR_C_BIT | SCTLR_W_BIT, ~0u);
      break;
    case Family::kMpu4:
      expect_bits("control register protection unit, caches, write buffer", on,
                  (MPU_SCTLR_ON & ~SCTLR_M_BIT) | mpu_enable | SCTLR_I_BIT, ~0u);
      break;
  }

  if (builds_table) {
    uint32_t attributes =
        family == Family::kMmu7 ? SECTION_ATTR_CACHED_EXEC : SECTION_ATTR_CACHED_LEGACY;
    uint32_t code_mib = reinterpret_cast<uintptr_t>(&build_identity_map) >> SECTION_SHIFT;
    unsigned wrong = 0;
    for (uint32_t i = 0; i < SECTION_COUNT; ++i) {
      uint32_t want = expected_descriptor(i, table, attributes, code_mib);
      if (t[i] != want && wrong++ < 4) fail("section descriptor", t[i], want);
    }
    expect_eq("word below the table", t[-1], kPoison);
    expect_eq("word after the table", t[SECTION_COUNT], kPoison);
    expect_eq("TTBR0", read_ttbr0(), table);
    if (family == Family::kMmu7) {
      expect_eq("DACR", read_dacr(), DACR_DOMAIN0_CLIENT);
      expect_bits("TTBCR EAE PD0 N", read_ttbcr(), TTBCR_EAE_BIT | TTBCR_PD0_BIT | TTBCR_N_MASK, 0);
    } else {
      expect_eq("DACR", read_dacr(), DACR_ALL_MANAGER);
    }
    put("cache-test: identity map checked, window ");
    put_hex(table >> IDENTITY_WINDOW_ALIGN_SHIFT << IDENTITY_WINDOW_ALIGN_SHIFT);
    put(", code MiB ");
    put_hex(code_mib);
    put("\n");
  } else {
    unsigned touched = 0;
    for (uint32_t i = 0; i < SECTION_COUNT; ++i) touched += t[i] != kPoison;
    expect_eq("table words written by a row without a table", touched, 0);
  }

  if (family == Family::kMpu4 || family == Family::kMpu3) {
    uint32_t region, cacheable, bufferable, access;
    asm volatile(CP15_READ(CP15_MPU_REGION7_DATA) : "=r"(region));
    asm volatile(CP15_READ(CP15_MPU_DCACHEABLE) : "=r"(cacheable));
    asm volatile(CP15_READ(CP15_MPU_BUFFERABLE) : "=r"(bufferable));
    asm volatile(CP15_READ(CP15_MPU_DATA_AP) : "=r"(access));
    expect_eq("region 7", region, MPU_REGION_4GIB_AT_0);
    expect_bits("cacheable bits", cacheable, MPU_REGION7_BIT, MPU_REGION7_BIT);
    expect_bits("bufferable bits", bufferable, MPU_REGION7_BIT, MPU_REGION7_BIT);
    expect_bits("access permissions", access, MPU_REGION7_AP_FULL, MPU_REGION7_AP_FULL);
    if (family == Family::kMpu4) {
      asm volatile(CP15_READ(CP15_MPU_REGION7_INSN) : "=r"(region));
      asm volatile(CP15_READ(CP15_MPU_ICACHEABLE) : "=r"(cacheable));
      asm volatile(CP15_READ(CP15_MPU_INSN_AP) : "=r"(access));
      expect_eq("instruction region 7", region, MPU_REGION_4GIB_AT_0);
      expect_bits("instruction cacheable bits", cacheable, MPU_REGION7_BIT, MPU_REGION7_BIT);
      expect_bits("instruction access permissions", access, MPU_REGION7_AP_FULL,
                  MPU_REGION7_AP_FULL);
    }
    put("cache-test: protection-unit registers checked\n");
  }

  // Write with the caches on, read back, clean, switch off, read uncached.
  volatile uint32_t* buffer = pattern_buffer;
  uint32_t seed = kernel ^ 0x9E3779B9u;
  for (uint32_t i = 0; i < kPatternWords; ++i) buffer[i] = seed + i * 0x01000193u;
  unsigned mismatches = 0;
  for (uint32_t i = 0; i < kPatternWords; ++i) mismatches += buffer[i] != seed + i * 0x01000193u;
  expect_eq("pattern read back with the caches on", mismatches, 0);

  // A range with unaligned ends. What r0 and r11 hold afterwards shows the
  // work done: the end travels to the routine in r11; the by-address walk
  // leaves r11 at its last line and r0 one line further; the displacement
  // flush leaves its stride in r11; with the flag set neither runs.
  uint32_t start = reinterpret_cast<uintptr_t>(pattern_buffer) + 3;
  uint32_t end = reinterpret_cast<uintptr_t>(pattern_buffer) + sizeof pattern_buffer - 5;
  bool walks_range = family == Family::kMmu7 && !has_whole_cache_maintenance();
  bool displaces = flushes_by_displacement(row);
  changed = cache_call(clean_and_flush_caches, kernel | CACHE_ENABLE_PENDING, start, end, left);
  expect_kept("registers kept by clean_and_flush_caches (pending)", changed, kKeptByFlush);
  expect_eq("r11 after the flush with the flag set (the range end)", left[1], end);
  if (walks_range) expect_eq("r0 after the flush with the flag set (the range start)", left[0], start);
  changed = cache_call(clean_and_flush_caches, kernel, start, end, left);
  expect_kept("registers kept by clean_and_flush_caches", changed, kKeptByFlush);
  if (walks_range) {
    uint32_t line = dcache_min_line_of(read_ctr());
    uint32_t last = (end - 1) & ~(line - 1);
    expect_eq("last line walked (r11)", left[1], last);
    expect_eq("line after the walk (r0)", left[0], last + line);
  } else if (displaces) {
    uint32_t stride = 0;
    displacement_of(read_ctr(), read_midr(), &stride);
    expect_eq("displacement stride (r11)", left[1], stride);
  } else {
    expect_eq("r11 after the flush (the range end)", left[1], end);
  }
  uint32_t flushed = read_sctlr();
  expect_eq("SCTLR after clean_and_flush_caches", flushed, on);

  changed = cache_call(disable_caches_and_mmu, kernel, 0, 0, left);
  expect_kept("registers kept by disable_caches_and_mmu", changed, kKeptByDisable);
  uint32_t off = read_sctlr();
  put("cache-test: SCTLR after disable ");
  put_hex(off);
  put("\n");
  if (family == Family::kNone) {
    expect_eq("SCTLR unchanged", off, on);
  } else {
    expect_bits("SCTLR M and C clear", off, SCTLR_M_BIT | SCTLR_C_BIT, 0);
    expect_bits("SCTLR I kept", off, SCTLR_I_BIT, on);
    if (family == Family::kMmu7)
      expect_bits("SCTLR bit 3 kept", off, SCTLR_W_BIT, on);
    else
      expect_bits("SCTLR W clear", off, SCTLR_W_BIT, 0);
  }
  mismatches = 0;
  for (uint32_t i = 0; i < kPatternWords; ++i) mismatches += buffer[i] != seed + i * 0x01000193u;
  expect_eq("pattern in memory after clean and switch-off", mismatches, 0);
}

void check_line_sizes() {
  struct Case {
    uint32_t ctr;
    uint32_t line;
  };
  static const Case cases[] = {
      {0x8444C004, 64},  // ARMv7 layout, DminLine 4
      {0x80020002, 16},  // ARMv7 layout, DminLine 2
      {0x84448003, 64},  // ARMv7 layout, DminLine 4, other fields ignored
      {0x1D192992, 32},  // older layout with a CPUID-scheme ARM11: len 2
      {0x1D152152, 32},  // older layout, 32-byte lines
      {0x0F0D1111, 16},  // older layout, len 1
  };
  for (const Case& c : cases) expect_eq("smallest data-cache line", dcache_min_line_of(c.ctr), c.line);
}

// The line walk of the by-address clean: how many lines, the first and the
// last, for ranges at the edges (empty, one byte, crossing 2^31, ending at
// 2^32, reversed).
void check_line_walks() {
  struct Case {
    uint32_t start, end, line;
    uint32_t count, first, last;
  };
  static const Case cases[] = {
      {0x00001000, 0x00001000, 64, 0, 0, 0},                    // empty, on a line boundary
      {0x00001004, 0x00001004, 64, 1, 0x00001000, 0x00001000},  // empty inside a line: that line
      {0x00001000, 0x00001040, 64, 1, 0x00001000, 0x00001000},  // exactly one line
      {0x00001001, 0x00001041, 64, 2, 0x00001000, 0x00001040},  // one line's length, two lines
      {0x0000103F, 0x00001040, 32, 1, 0x00001020, 0x00001020},  // the last byte of a line
      {0x7FFFFFC0, 0x80000040, 64, 2, 0x7FFFFFC0, 0x80000000},  // crossing 2^31
      {0x7FFF0000, 0x80010000, 32, 0x1000, 0x7FFF0000, 0x8000FFE0},
      {0xFFFFFF80, 0x00000000, 64, 2, 0xFFFFFF80, 0xFFFFFFC0},  // ending at 2^32
      {0xFFFFFFC1, 0xFFFFFFFF, 64, 1, 0xFFFFFFC0, 0xFFFFFFC0},  // inside the final line
      {0x00002000, 0x00001000, 64, 0, 0, 0},                    // end below start
  };
  for (const Case& c : cases) {
    uint32_t seen[2] = {0, 0};
    uint32_t count = dcache_walk_of(c.start, c.end, c.line, seen);
    expect_eq("lines walked", count, c.count);
    if (count != 0 && count == c.count) {
      expect_eq("first line walked", seen[0], c.first);
      expect_eq("last line walked", seen[1], c.last);
    }
  }
}

// The region of the write-back by displacement: defaults without a cache
// type register, else twice the data cache with its line as the stride.
void check_displacement() {
  struct Case {
    uint32_t ctr, midr, length, stride;
  };
  static const Case cases[] = {
      {0x4401A11B, 0x4401A11B, 0x10000, 32},  // CTR reads as MIDR: 64 KiB, 32 bytes
      {0x1D152152, 0x41069265, 0x8000, 32},   // 16 KiB data cache, 32-byte lines
      {0x0F1C5000, 0x69052D00, 0x30000, 16},  // size 7 with M: 192 KiB; len 1
      {0x0F1C2000, 0x69052D00, 0x20000, 32},  // size 7 without M: 128 KiB; len 2
      {0x0B000000, 0x69052D00, 0x400, 8},     // size 0, len 0
  };
  for (const Case& c : cases) {
    uint32_t stride = 0;
    expect_eq("displacement length", displacement_of(c.ctr, c.midr, &stride), c.length);
    expect_eq("displacement stride", stride, c.stride);
  }
}

// The by-index clean of a protection-unit core: 512 operations, segment 7
// down to 0 and index 63 down to 0 within it.
void check_index_walk() {
  uint32_t seen[3] = {0, 0, 0};
  uint32_t want_sum = 0;
  for (uint32_t s = 0; s < DCACHE_SEGMENT_COUNT; ++s)
    for (uint32_t i = 0; i < DCACHE_INDEX_COUNT; ++i)
      want_sum += i << DCACHE_INDEX_SHIFT | s << DCACHE_SEGMENT_SHIFT;
  expect_eq("index operations", dcache_index_walk_of(seen), DCACHE_SEGMENT_COUNT * DCACHE_INDEX_COUNT);
  expect_eq("first index operand", seen[0], 63u << DCACHE_INDEX_SHIFT | 7u << DCACHE_SEGMENT_SHIFT);
  expect_eq("last index operand", seen[1], 0);
  expect_eq("sum of index operands", seen[2], want_sum);
}

}  // namespace

uint32_t cache_test_main(uint32_t load_address) {
  uint32_t cpsr;
  asm volatile("mrs %0, cpsr" : "=r"(cpsr));
  put("cache-test: mode ");
  put_hex(cpsr & 0x1F);
  put("\n");
  uint32_t midr = read_midr();
  unsigned row = row_of_midr(midr);
  Family family = family_of_row(row);
  put("cache-test: MIDR ");
  put_hex(midr);
  put(" row ");
  put_dec(row);
  put("\n");

  bool has_vmsa = true;
  if (family == Family::kMmu7) {
    has_vmsa = (read_id_mmfr0() & ID_MMFR0_VMSA_MASK) != 0;
    put(has_vmsa ? "cache-test: VMSA present\n" : "cache-test: no VMSA, MMU stays off\n");
    if (has_whole_cache_maintenance()) {
      put("cache-test: whole-cache clean\n");
    } else {
      put("cache-test: clean by address, line ");
      put_dec(dcache_min_line_of(read_ctr()));
      put(" bytes\n");
    }
  }
  read_command_line();
  if (mpu_enable_quirk) put("cache-test: quirk: protection-unit enable bit not modelled\n");

  check_line_sizes();
  check_line_walks();
  check_displacement();
  check_index_walk();

  uint32_t ram_base = load_address - kLoadOffset;
  // K just above the RAM base: the code lies inside the cacheable window.
  run_scenario("code inside the window", ram_base + KERNEL_ENTRY_OFFSET, row, has_vmsa);
  // K 32 MiB up: the window starts above the code, whose two MiB are still
  // made cacheable.
  run_scenario("code below the window", ram_base + 0x2000000 + KERNEL_ENTRY_OFFSET, row,
               has_vmsa);

  // Further kernel addresses named on the command line ("k=0x...", for
  // boards with RAM near the top of the address space: windows that end at
  // or wrap past 2^32).
  for (const char* p = command_line; *p != 0; ++p) {
    uint32_t kernel;
    if ((p == command_line || p[-1] == ' ') && parse_kernel_word(p, &kernel))
      run_scenario("named on the command line", kernel, row, has_vmsa);
  }

  if (failures != 0) {
    put("cache-test: FAILED, ");
    put_dec(failures);
    put(" checks\n");
    return 1;
  }
  put("cache-test: PASS\n");
  return 0;
}
