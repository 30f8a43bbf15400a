/*
 * Drives report_all on the host with images, section tables and boot data built in byte vectors.
 * The helpers make an intact image and a plausible entry state; a test then alters one aspect,
 * calls run, and compares the returned exit code and the captured lines with what that change
 * should cause. run clears the capture first, so captured_values and captured_lines describe the
 * latest call only. Words are stored little-endian byte by byte, which keeps the input independent
 * of the host's byte order.
 */
#include "tests/kernel/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kernel/crc32.h"
#include "tests/kernel/test_capture.h"

namespace {

// Lowest byte first: 0x1000 is stored as 00 10 00 00. The vector is not grown, so at + 4 must not
// exceed its size.
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Starts from 0, the value that also stands for "no data yet"; a longer run of data can be
// continued by passing the previous result instead.
uint32_t crc_of(const uint8_t* data, size_t len) {
  crc32_table table;
  crc32_make_table(table);
  return crc32_update(table, 0, data, len);
}

// An image as the build makes it: header size word, filler, CRC of the rest.
std::vector<uint8_t> make_image(uint32_t size) {
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; ++i) image[i] = uint8_t(i * 7 + 3);
  // The size word has to be in place before the next line, because the CRC covers everything up to
  // the last four bytes, this word included.
  put_le32(image, TK_HEADER_END_OFFSET, size);
  put_le32(image, size - 4, crc_of(image.data(), size - 4));
  return image;
}

// Baseline entry state that tests copy and adjust. Fields not set here are zero, among them r2 and
// id_pfr1, so a test that depends on those sets them itself.
tk_entry_state svc_state() {
  tk_entry_state s{};
  s.r1 = 0xffffffff;
  s.cpsr = 0x600001d3;  // SVC, IRQ/FIQ/aborts masked
  s.self = 0x40008000;
  s.sctlr = 0x00c50078;
  s.midr = 0x410fc075;
  s.scratch = 0x40110000;
  return s;
}

// Runs one complete report and returns its exit code. A null `ttb` or `boot` leaves that pointer
// null in report_memory, which the tests expect to be reported as "none".
uint32_t run(const tk_entry_state& s, std::vector<uint8_t>& image, const uint8_t* ttb = nullptr,
             const std::vector<uint8_t>* boot = nullptr) {
  captured_reset();
  report_memory m{};
  m.image = image.data();
  m.image_available = image.size();
  m.ttb = ttb;
  // The table sits directly below the image: with self at 0x40008000 and a 16 KiB table the
  // address is 0x40004000.
  m.ttb_address = s.self - TTB_SIZE;
  if (boot != nullptr) {
    m.boot_data = boot->data();
    m.boot_data_available = boot->size();
  }
  return report_all(s, m);
}

TEST(Crc32, MatchesTheXzCheck) {
  const char text[] = "123456789";
  // 0xcbf43926 is the well-known CRC-32 check value for the digits 1 to 9.
  EXPECT_EQ(crc_of(reinterpret_cast<const uint8_t*>(text), 9), 0xcbf43926u);
  EXPECT_EQ(crc_of(nullptr, 0), 0u);
  crc32_table table;
  crc32_make_table(table);
  // Feeding 4 bytes and then 5, with the first result passed back in, must equal one call over all
  // 9.
  uint32_t split = crc32_update(table, 0, reinterpret_cast<const uint8_t*>(text), 4);
  EXPECT_EQ(crc32_update(table, split, reinterpret_cast<const uint8_t*>(text) + 4, 5), 0xcbf43926u);
}

TEST(Report, IntactImagePassesAndEveryWrongByteFails) {
  std::vector<uint8_t> image = make_image(4096);
  EXPECT_EQ(run(svc_state(), image), uint32_t{TK_EXIT_PASS});
  auto v = captured_values();
  EXPECT_EQ(v["crc_ok"], "1");
  EXPECT_EQ(v["size"], "0x00001000");
  // The end is self plus size: 0x40008000 + 0x1000.
  EXPECT_EQ(v["end"], "0x40009000");
  EXPECT_EQ(captured_lines().front(), "begin version=1");
  EXPECT_EQ(captured_lines().back(), "end status=pass");

  // Offset 4095 belongs to the stored CRC (bytes 4092 to 4095), so damage to the expected value is
  // covered as well as damage to the data.
  for (size_t at : {size_t{0x40}, size_t{2048}, size_t{4095}}) {
    std::vector<uint8_t> damaged = image;
    damaged[at] ^= 0x10;
    EXPECT_EQ(run(svc_state(), damaged), uint32_t{TK_EXIT_CRC_MISMATCH}) << at;
    EXPECT_EQ(captured_values()["crc_ok"], "0");
    EXPECT_EQ(captured_lines().back(), "end status=fail");
  }
}

TEST(Report, SizeWordIsCheckedBeforeTheImageIsRead) {
  // 4097 is one byte more than the 4096 available. 0xfffffffc is a multiple of four, but added to
  // self it wraps in 32 bits to 0x40007ffc, below the image. The crc_error key shows that the size
  // was refused, which the exit code alone would not tell from a plain mismatch.
  for (uint32_t size : {0u, 0x43u, 4097u, 0xfffffffcu}) {
    std::vector<uint8_t> image = make_image(4096);
    put_le32(image, TK_HEADER_END_OFFSET, size);
    EXPECT_EQ(run(svc_state(), image), uint32_t{TK_EXIT_CRC_MISMATCH}) << size;
    EXPECT_EQ(captured_values()["crc_error"], "size");
  }
}

TEST(Report, ProcessorStateIsDecoded) {
  std::vector<uint8_t> image = make_image(256);
  // The mode comes from the low five bits of cpsr: 0x600001da gives 0x1a, "hyp". The timer is read
  // from bits 16 to 19 of id_pfr1, 1 in the first two rows; the 0xf in the fourth row must not
  // count.
  struct {
    uint32_t cpsr;
    uint32_t midr;
    uint32_t id_pfr1;
    const char* mode;
    bool hyp_lines;
    bool timer;
  } cases[] = {
      {0x600001d3, 0x410fc075, 0x00011011, "svc", false, true},
      {0x600001da, 0x414fc0f0, 0x00011011, "hyp", true, true},
      {0x000000d3, 0x410fb767, 0, "svc", false, false},         // ARM11 without the timer
      {0x000000d3, 0x6901b119, 0x000f0000, "svc", false, false},  // not the CPUID scheme: ID_PFR1 not used
      {0x00000010, 0x41069265, 0, "usr", false, false},
      {0x00000015, 0x41069265, 0, "unknown", false, false},
  };
  for (const auto& c : cases) {
    tk_entry_state s = svc_state();
    s.cpsr = c.cpsr;
    s.midr = c.midr;
    s.id_pfr1 = c.id_pfr1;
    // Set in all cases, like the counter below, so a missing line can only come from the mode or
    // timer decision and not from a zero value.
    s.hsctlr = 0x30c50838;
    s.cntvct_high = 1;
    s.cntvct_low = 2;
    run(s, image);
    auto v = captured_values();
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(v["mode"], c.mode);
    // Asks captured_has because v["hsctlr"] would yield an empty string for a missing key and
    // could not tell it from an empty value.
    EXPECT_EQ(captured_has("hsctlr"), c.hyp_lines);
    EXPECT_EQ(v["timer"], c.timer ? "1" : "0");
    EXPECT_EQ(captured_has("cntvct"), c.timer);
    if (c.timer) {
      EXPECT_EQ(v["cntvct"], "0x0000000100000002");
    }
    if (c.hyp_lines) {
      EXPECT_EQ(v["hyp_dcache"], "0");
    }
    EXPECT_EQ(v["irq_masked"], (c.cpsr & PSR_I_BIT) ? "1" : "0");
  }
  tk_entry_state s = svc_state();
  s.sctlr = SCTLR_M_BIT | SCTLR_C_BIT | SCTLR_I_BIT;
  run(s, image);
  auto v = captured_values();
  EXPECT_EQ(v["mmu"], "1");
  EXPECT_EQ(v["dcache"], "1");
  EXPECT_EQ(v["icache"], "1");
  EXPECT_EQ(v["branch_predict"], "0");
}

TEST(Report, SectionTableBelowTheImageIsSummarised) {
  std::vector<uint8_t> image = make_image(256);
  std::vector<uint8_t> ttb(TTB_SIZE);
  // One-to-one sections everywhere but MiB 5 (maps elsewhere) and MiB 6 (a page table).
  for (uint32_t i = 0; i < TTB_ENTRIES; ++i) put_le32(ttb, i * 4, (i << SECTION_SHIFT) | 0xc0e);
  put_le32(ttb, 5 * 4, (7u << SECTION_SHIFT) | 0xc02);
  // The low two bits tell the kinds apart: 01 here is a page table, while 0xc0e and 0xc02 end in
  // 10, a section.
  put_le32(ttb, 6 * 4, 0x40004001);
  tk_entry_state s = svc_state();
  s.r2 = 0x48000000;
  run(s, image, ttb.data());
  auto v = captured_values();
  EXPECT_EQ(v["ttb.base"], "0x40004000");
  EXPECT_EQ(v["ttb.self"], "0x40000c0e");
  EXPECT_EQ(v["ttb.first"], "0x00000c0e");
  EXPECT_EQ(v["ttb.last"], "0xfff00c0e");
  // r2 is 0x48000000, so its entry is number 0x480, the address shifted right by 20.
  EXPECT_EQ(v["ttb.r2"], "0x48000c0e");
  EXPECT_EQ(v["ttb.sections"], "4095");
  // Of 4096 entries one is a page table, leaving 4095 sections; MiB 5 maps to MiB 7, leaving 4094
  // one-to-one.
  EXPECT_EQ(v["ttb.identity"], "4094");

  run(s, image, nullptr);
  EXPECT_EQ(captured_values()["ttb"], "none");
}

std::vector<uint8_t> tags(std::vector<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) put_le32(bytes, i * 4, words[i]);
  return bytes;
}

TEST(Report, TagListIsListed) {
  std::vector<uint8_t> image = make_image(256);
  // A tag starts with its length in words, header included, then its type. The memory tag holds
  // size before start, while the report prints start first. 0x61626364 is stored as 64 63 62 61,
  // hence "dcba". The closing ATAG_NONE is not counted.
  std::vector<uint8_t> list = tags({5, ATAG_CORE, 1, 4096, 0,         //
                                    4, ATAG_MEM, 0x08000000, 0x0,    //
                                    4, ATAG_CMDLINE, 0x61626364, 0,  // "dcba"
                                    0, ATAG_NONE});
  run(svc_state(), image, nullptr, &list);
  auto v = captured_values();
  EXPECT_EQ(v["boot_data"], "tags");
  EXPECT_EQ(v["tags.0"], "0x54410001 5");
  EXPECT_EQ(v["tags.mem.0"], "0x00000000 0x08000000");
  EXPECT_EQ(v["tags.cmdline"], "dcba");
  EXPECT_EQ(v["tags_count"], "3");
  EXPECT_FALSE(captured_has("tags_error"));

  struct {
    std::vector<uint32_t> words;
    const char* error;
  } broken[] = {
      {{5, ATAG_CORE, 1, 4096, 0, 1, ATAG_MEM}, "size"},              // size below two words
      {{5, ATAG_CORE, 1, 4096, 0, 200, ATAG_MEM, 0, 0}, "size"},     // beyond the readable bytes
      {{5, ATAG_CORE, 1, 4096, 0}, "truncated"},                      // no ATAG_NONE
  };
  for (const auto& b : broken) {
    std::vector<uint8_t> bad = tags(b.words);
    run(svc_state(), image, nullptr, &bad);
    EXPECT_EQ(captured_values()["tags_error"], b.error);
    EXPECT_EQ(captured_lines().back(), "end status=pass");
  }
}

TEST(Report, BootDataKinds) {
  std::vector<uint8_t> image = make_image(256);
  run(svc_state(), image);
  EXPECT_EQ(captured_values()["boot_data"], "none");
  std::vector<uint8_t> junk = tags({1, 2, 3, 4});
  run(svc_state(), image, nullptr, &junk);
  EXPECT_EQ(captured_values()["boot_data"], "unknown");
  // Stored little-endian, the first word becomes d0 0d fe ed, the device tree magic. The second
  // becomes 7f ff ff ff, a big-endian total size far beyond the 8 bytes supplied.
  std::vector<uint8_t> bad_tree = tags({0xedfe0dd0, 0xffffff7f});
  run(svc_state(), image, nullptr, &bad_tree);
  auto v = captured_values();
  EXPECT_EQ(v["boot_data"], "dtb");
  EXPECT_EQ(v["dtb_ok"], "0");
  EXPECT_EQ(captured_lines().back(), "end status=pass");  // a bad tree is reported, not fatal
}

}  // namespace
