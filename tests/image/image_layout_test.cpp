// Checks built boot images against the file format: the boot-image header
// (which is the DOS header), the PE/COFF headers and section table as UEFI
// firmware reads them, ext_table, the payload container, global_offset_table,
// the bss, stack and heap offsets, and the stub's initialised data. The
// images come from the armv7-a target tree (tests/image there); each is read
// byte by byte here and compared with the symbols of the ELF beside it.
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "image/layout.h"
#include "tests/image/elf32_symbols.h"

namespace {

using bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, not an error, so callers must tell an absent
// file from good data themselves; ImageLayout::SetUp does this by asserting that each image is not
// empty.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Little-endian reads that fail the test (and return 0) outside the file.
uint32_t u32(const bytes& b, uint64_t at) {
  // The order of the two tests matters: the first keeps b.size() - at from wrapping below zero,
  // and subtracting instead of computing at + 4 keeps a huge offset from wrapping past the check.
  // With 10 bytes and at = 7, 10 - 7 = 3 is less than 4, so the read is refused.
  if (at > b.size() || b.size() - at < 4) {
    ADD_FAILURE() << "read of 4 bytes at 0x" << std::hex << at << " beyond the file";
    return 0;
  }
  // Each byte is widened before its shift, because a uint8_t is promoted to signed int and a top
  // byte of 0x80 or more shifted by 24 would not fit there.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

uint16_t u16(const bytes& b, uint64_t at) {
  if (at > b.size() || b.size() - at < 2) {
    ADD_FAILURE() << "read of 2 bytes at 0x" << std::hex << at << " beyond the file";
    return 0;
  }
  return uint16_t(b[at] | b[at + 1] << 8);
}

// Rounds v up to a multiple of a by integer division, so a need not be a power of two but must not
// be zero, and v + a - 1 must fit in 32 bits. align_up(0x1201, 0x200) is 0x1400 / 0x200 * 0x200 =
// 0x1400, and a v that is already a multiple stays as it is.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// One line of images.txt together with the files it names. The image is linked at address 0 and
// laid out flat, so a symbol's address in elf is also its offset in file; the tests index file
// with symbol values on that basis.
struct test_image {
  std::string name;
  std::string path;
  std::string kernel_path;
  // Expected value of the word at offset 12 of ext_table.
  uint32_t kernel_bss;
  // How many bytes further on the payload stands than in the image named "pad0"; it is checked
  // only for images whose name starts with "pad".
  unsigned pad;
  bytes file;
  bytes kernel;
  // Stays empty when read_elf32 returns nothing, which SetUp then reports.
  elf_file elf;

  // The link-time address of a symbol defined in the image; fails the test
  // when there is none.
  uint32_t sym(const std::string& s) const {
    auto it = elf.symbols.find(s);
    // Section index 0 marks a symbol that is referred to but not defined, whose value is no
    // address. It counts as absent, just like a name the table does not hold.
    if (it == elf.symbols.end() || it->second.section_index == 0) {
      ADD_FAILURE() << name << ": no symbol " << s;
      return 0;
    }
    return it->second.value;
  }
  // The same test as in sym, but without failing, for symbols that a target tree may lack.
  bool has(const std::string& s) const {
    auto it = elf.symbols.find(s);
    return it != elf.symbols.end() && it->second.section_index != 0;
  }
};

const std::string kTree = IMAGE_TEST_TREE;

std::vector<test_image> load_images() {
  std::vector<test_image> images;
  std::ifstream list(kTree + "/tests/image/images.txt");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    test_image img;
    uint64_t bss;
    // A line that does not yield all five fields, such as a blank one, is skipped. The paths are
    // used as written, without kTree in front.
    if (!(f >> img.name >> img.path >> img.kernel_path >> bss >> img.pad)) continue;
    img.kernel_bss = uint32_t(bss);
    img.file = read_file(img.path);
    img.kernel = read_file(img.kernel_path);
    auto elf = read_elf32(img.path + ".elf");
    if (elf) img.elf = *elf;
    images.push_back(std::move(img));
  }
  return images;
}

// The list is loaded on the first call and kept unchanged for the rest of the run, so the tests
// can hold pointers to its elements and need not read the files again.
const std::vector<test_image>& images() {
  static const std::vector<test_image> all = load_images();
  return all;
}

// SetUp runs before each test, and a failed ASSERT in it keeps the test body from running. The
// bodies therefore count on a non-empty list, non-empty image files and a filled symbol table.
class ImageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(images().empty()) << "no test images: build the target tree " << kTree
                                   << " first (it writes tests/image/images.txt)";
    for (const test_image& img : images()) {
      ASSERT_FALSE(img.file.empty()) << img.path << " missing or empty";
      ASSERT_FALSE(img.elf.symbols.empty()) << img.path << ".elf missing or unreadable";
    }
  }
};

// Offsets of the PE structures, followed from e_lfanew as a loader does.
struct pe_offsets {
  uint32_t coff, optional, sections;
};

pe_offsets pe_of(const bytes& b) {
  uint32_t pe = u32(b, 0x3C);
  // The 4-byte signature comes first, then the 20-byte COFF header, then the optional header,
  // whose length is the COFF field at pe + 20. With e_lfanew 0x40 and a length of 0x90 this gives
  // coff 0x44, optional 0x58 and sections 0x58 + 0x90 = 0xE8.
  return {pe + 4, pe + 24, pe + 24 + u16(b, pe + 20)};
}

struct pe_section {
  std::string name;
  uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
  // counts joins the two 16-bit fields for the numbers of relocations and line numbers, so one
  // comparison with zero covers both.
  uint32_t reloc_pointer, line_pointer, counts;
};

// Reads one 40-byte entry of the section table, so the next entry starts at at + 40.
pe_section section_at(const bytes& b, uint32_t at) {
  pe_section s;
  // A name is padded with zero bytes up to 8 and has no terminator when it fills all 8, hence the
  // double end condition.
  for (int i = 0; i < 8 && b[at + i]; ++i) s.name.push_back(char(b[at + i]));
  s.virtual_size = u32(b, at + 8);
  s.virtual_address = u32(b, at + 12);
  s.raw_size = u32(b, at + 16);
  s.raw_pointer = u32(b, at + 20);
  s.reloc_pointer = u32(b, at + 24);
  s.line_pointer = u32(b, at + 28);
  s.counts = u32(b, at + 32);
  s.characteristics = u32(b, at + 36);
  return s;
}

TEST_F(ImageLayout, BootImageHeaderWords) {
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const bytes& b = img.file;
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'Z');
    // Stored least significant byte first, the word is 4D 5A 25 E2, so the "MZ" checked above and
    // this ARM word share the same bytes.
    EXPECT_EQ(u32(b, 0x00), 0xE2255A4Du);
    EXPECT_EQ(u32(b, 0x04), 0xE2255A4Du);
    for (uint32_t at = 0x08; at < 0x20; at += 4) EXPECT_EQ(u32(b, at), 0xE1A00000u) << at;
    // An ARM branch from 0x20 to boot_entry, which stands at 0x1000.
    EXPECT_EQ(img.sym("boot_entry"), 0x1000u);
    uint32_t branch = u32(b, 0x20);
    EXPECT_EQ(branch >> 24, 0xEAu);
    // An ARM branch counts in words from the address of the instruction plus 8. Here 0x3F6 << 2 =
    // 0xFD8, and 0x20 + 8 + 0xFD8 = 0x1000. The 24-bit field is signed, but masking it is enough
    // for a forward branch.
    EXPECT_EQ(0x20 + 8 + ((branch & 0xFFFFFF) << 2), 0x1000u);
    EXPECT_EQ(branch, 0xEA0003F6u);
    EXPECT_EQ(u32(b, 0x24), 0x016F2818u);
    EXPECT_EQ(u32(b, 0x28), 0u);
    EXPECT_EQ(u32(b, 0x2C), b.size()) << "image_end must be the file's length";
    // The length and the symbol can agree only because the link starts at address 0; an image
    // linked elsewhere would hold an address here and not a length.
    EXPECT_EQ(u32(b, 0x2C), img.sym("image_end"));
    EXPECT_EQ(u32(b, 0x30), 0x04030201u);
    EXPECT_EQ(u32(b, 0x34), 0x45454545u);
    EXPECT_EQ(u32(b, 0x38), img.sym("ext_table"));
    // e_lfanew: the PE signature follows directly on this 64-byte header, and pe_of starts from
    // this word.
    EXPECT_EQ(u32(b, 0x3C), 0x40u);
  }
}

TEST_F(ImageLayout, CoffAndOptionalHeader) {
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const bytes& b = img.file;
    const uint32_t data = img.sym("global_offset_table");
    const uint32_t heap_end = img.sym("decompressor_heap_end");
    // The length 4 is needed because the literal holds zero bytes; without it the expected string
    // would end after "PE". This is an ASSERT since the fields read below mean nothing without the
    // signature.
    ASSERT_EQ(std::string(b.begin() + 0x40, b.begin() + 0x44), std::string("PE\0\0", 4));
    pe_offsets pe = pe_of(b);
    EXPECT_EQ(u16(b, pe.coff + 0), 0x01C2) << "Machine";
    EXPECT_EQ(u16(b, pe.coff + 2), 2) << "NumberOfSections";
    EXPECT_EQ(u32(b, pe.coff + 4), 0u) << "TimeDateStamp";
    EXPECT_EQ(u32(b, pe.coff + 8), 0u);
    EXPECT_EQ(u32(b, pe.coff + 12), 0u);
    const uint32_t rva_count = u32(b, pe.optional + 92);
    EXPECT_EQ(rva_count, 6u) << "NumberOfRvaAndSizes";
    // The optional header of a PE32 file has 96 fixed bytes and 8 for each data directory: 96 + 8
    // * 6 = 144 = 0x90. A change in the number of directories must change this size too, or the
    // section table is looked for in the wrong place.
    EXPECT_EQ(u16(b, pe.coff + 16), 96 + 8 * rva_count) << "SizeOfOptionalHeader";
    EXPECT_EQ(u16(b, pe.coff + 16), 0x90);
    const uint16_t characteristics = u16(b, pe.coff + 18);
    EXPECT_EQ(characteristics, 0x0306);
    EXPECT_EQ(characteristics & 0x0001, 0) << "relocations-stripped must stay clear";

    const uint32_t o = pe.optional;
    EXPECT_EQ(u16(b, o + 0), 0x010B) << "PE32";
    EXPECT_EQ(b[o + 2], 2);
    EXPECT_EQ(b[o + 3], 0x14);
    // .text starts at 0x1000 and runs up to global_offset_table, the first thing in .data, so the
    // difference of the two addresses is its length.
    EXPECT_EQ(u32(b, o + 4), data - 0x1000) << "SizeOfCode = .text's length";
    // Measured to the end of the heap, not of the file, because the bss, stack and heap exist only
    // in memory. A span of 0x13210 bytes, for example, is rounded up to 0x13400.
    const uint32_t data_virtual = align_up(heap_end - data, 0x200);
    EXPECT_EQ(u32(b, o + 8), data_virtual) << "SizeOfInitializedData";
    EXPECT_EQ(u32(b, o + 12), 0u);
    EXPECT_EQ(u32(b, o + 16), img.sym("stub_entry")) << "AddressOfEntryPoint";
    // Bit 0 of an entry address would select Thumb state on a branch with exchange, so it has to
    // be clear for ARM code.
    EXPECT_EQ(u32(b, o + 16) & 1, 0u) << "entered in ARM state";
    EXPECT_EQ(u32(b, o + 20), 0x1000u) << "BaseOfCode";
    EXPECT_EQ(u32(b, o + 24), data) << "BaseOfData";
    EXPECT_EQ(u32(b, o + 28), 0u) << "ImageBase";
    // The alignment of sections in memory, followed by their alignment in the file; the section
    // table test holds both sections' addresses and file offsets to these two values.
    EXPECT_EQ(u32(b, o + 32), 0x1000u);
    EXPECT_EQ(u32(b, o + 36), 0x200u);
    EXPECT_EQ(u32(b, o + 40), 0u) << "OS version";
    // Major and minor version are two 16-bit fields read as one little-endian word, so major 1 and
    // minor 0 give 1.
    EXPECT_EQ(u32(b, o + 44), 1u) << "image version 1.0";
    EXPECT_EQ(u32(b, o + 48), 0u) << "subsystem version";
    EXPECT_EQ(u32(b, o + 52), 0u);
    const uint32_t size_of_image = u32(b, o + 56);
    EXPECT_EQ(size_of_image, data + data_virtual);
    EXPECT_GE(size_of_image, heap_end) << "the firmware's allocation must hold the heap";
    EXPECT_EQ(u32(b, o + 60), 0x1000u) << "SizeOfHeaders";
    EXPECT_EQ(u32(b, o + 64), 0u) << "CheckSum";
    EXPECT_EQ(u16(b, o + 68), 10) << "EFI application";
    EXPECT_EQ(u16(b, o + 70), 0);
    // Five words: the reserve and commit sizes of stack and heap, and the loader flags. The
    // decompressor's own stack and heap lie inside .data's virtual size instead.
    for (uint32_t at = o + 72; at < o + 92; at += 4) EXPECT_EQ(u32(b, at), 0u) << at;
    for (uint32_t i = 0; i < rva_count; ++i) {
      EXPECT_EQ(u32(b, o + 96 + 8 * i), 0u) << "data directory " << i;
      EXPECT_EQ(u32(b, o + 100 + 8 * i), 0u) << "data directory " << i;
    }
  }
}

TEST_F(ImageLayout, SectionTableMapsTheFileFlat) {
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const bytes& b = img.file;
    pe_offsets pe = pe_of(b);
    EXPECT_EQ(pe.sections, 0xE8u);
    const uint32_t data = img.sym("global_offset_table");
    pe_section text = section_at(b, pe.sections);
    // Entries are 40 bytes long, so the two end at 0xE8 + 80 = 0x138, which is where the no-op
    // words are expected.
    pe_section dat = section_at(b, pe.sections + 40);

    EXPECT_EQ(text.name, ".text");
    EXPECT_EQ(text.virtual_address, 0x1000u);
    EXPECT_EQ(text.raw_pointer, 0x1000u);
    EXPECT_EQ(text.virtual_size, data - 0x1000);
    // With the address equal to the file offset and both sizes equal, .text is the same in the
    // file and in memory, which lets symbol addresses serve as file offsets.
    EXPECT_EQ(text.raw_size, text.virtual_size) << "no zero fill in .text";
    EXPECT_EQ(text.characteristics, 0x60000020u);

    EXPECT_EQ(dat.name, ".data");
    EXPECT_EQ(dat.virtual_address, data);
    EXPECT_EQ(dat.raw_pointer, data);
    // The file stops here while virtual_size goes on to the end of the heap. A PE loader fills
    // that difference with zeros, and this is how the bss, stack and heap get their memory.
    EXPECT_EQ(dat.raw_pointer + dat.raw_size, b.size()) << ".data's file data ends the file";
    EXPECT_GE(dat.raw_size, 0x200u);
    EXPECT_EQ(dat.raw_size % 0x200, 0u);
    EXPECT_EQ(dat.virtual_size, align_up(img.sym("decompressor_heap_end") - data, 0x200));
    EXPECT_EQ(dat.characteristics, 0xC0000040u);
    for (const pe_section& s : {text, dat}) {
      EXPECT_EQ(s.reloc_pointer, 0u);
      EXPECT_EQ(s.line_pointer, 0u);
      EXPECT_EQ(s.counts, 0u);
      EXPECT_EQ(s.virtual_address % 0x1000, 0u);
      EXPECT_EQ(s.raw_pointer % 0x200, 0u);
    }
    // In order, without overlap, and inside SizeOfImage (the firmware refuses
    // an image whose last section ends beyond it).
    EXPECT_EQ(text.virtual_address + text.virtual_size, dat.virtual_address);
    EXPECT_GE(u32(b, pe.optional + 56), dat.virtual_address + dat.virtual_size);
    // The two no-op words after the table, then zero up to .text.
    EXPECT_EQ(u32(b, 0x138), 0xE320F000u);
    EXPECT_EQ(u32(b, 0x13C), 0xE320F000u);
    // ASSERT stops at the first wrong byte; EXPECT could report thousands of them for one
    // misplaced header. It also ends the test for the images that follow.
    for (uint32_t at = 0x140; at < 0x1000; ++at) ASSERT_EQ(b[at], 0) << "at 0x" << std::hex << at;
  }
}

TEST_F(ImageLayout, ExtensionTable) {
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const bytes& b = img.file;
    // Found through the header word, as a reader of the image would find it; BootImageHeaderWords
    // checks that the word agrees with the symbol.
    const uint32_t t = u32(b, 0x38);
    EXPECT_EQ(t % 4, 0u);
    EXPECT_GE(t, 0x1000u);
    // The table is seven words long, 28 bytes, and has to end before the compressed data starts.
    EXPECT_LE(t + 28, img.sym("kernel_payload")) << "ext_table lies before the payload";
    EXPECT_EQ(u32(b, t + 0), 6u);
    EXPECT_EQ(std::string(b.begin() + t + 4, b.begin() + t + 8), "QVRT");
    // Holds where the size word stands, not the size itself; PayloadContainer checks the value
    // stored there.
    EXPECT_EQ(u32(b, t + 8), img.sym("uncompressed_size_word"));
    EXPECT_EQ(u32(b, t + 12), img.kernel_bss) << "decompressed_bss_size";
    EXPECT_EQ(u32(b, t + 16), 0x8000u);
    EXPECT_EQ(u32(b, t + 20), 0x10000u);
    EXPECT_EQ(u32(b, t + 24), 0u);
  }
}

// Decodes one .xz stream from `start` with liblzma; returns the bytes it
// consumed (0 on a decoding error) and the output.
size_t decode_stream(const bytes& b, size_t start, bytes* out) {
  lzma_stream s = LZMA_STREAM_INIT;
  // UINT64_MAX sets no memory limit. Flags of 0 make the decoder stop after a single stream, so
  // the bytes that follow it in the image are not taken for more input and total_in is the
  // stream's exact length.
  if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) return 0;
  out->assign(1 << 16, 0);
  // start must not lie beyond the end of b, or the length below would wrap; the caller asserts
  // this before calling.
  s.next_in = b.data() + start;
  s.avail_in = b.size() - start;
  size_t produced = 0;
  lzma_ret r;
  do {
    // The buffer doubles only when it is full, so each call has room to write. For 200 KiB of
    // output it grows from 64 to 128 to 256 KiB and is cut to 200 KiB after the loop.
    if (produced == out->size()) out->resize(out->size() * 2);
    // Set again on each round because resize may have moved the buffer.
    s.next_out = out->data() + produced;
    s.avail_out = out->size() - produced;
    // LZMA_FINISH tells the decoder that no more input will come. A truncated stream then ends in
    // an error code and not in an endless loop, since output space is always offered.
    r = lzma_code(&s, LZMA_FINISH);
    produced = out->size() - s.avail_out;
  } while (r == LZMA_OK);
  out->resize(produced);
  // Only a stream decoded to its end, with its checks passed, counts as used; any other result
  // gives 0, although out still holds what had been produced.
  size_t used = r == LZMA_STREAM_END ? size_t(s.total_in) : 0;
  lzma_end(&s);
  return used;
}

TEST_F(ImageLayout, PayloadContainer) {
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const bytes& b = img.file;
    const uint32_t start = img.sym("kernel_payload");
    const uint32_t size_word = img.sym("uncompressed_size_word");
    // Stream header: magic, flags 00 01 (CRC32).
    const uint8_t magic[] = {0xFD, '7', 'z', 'X', 'Z', 0, 0, 1};
    // Guards the unchecked indexing below, which reaches start + 17 in the block header, and the
    // start that decode_stream relies on.
    ASSERT_LT(start + 24, b.size());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[start + i], magic[i]) << "stream header byte " << i;
    // One block whose header names ARM BCJ (0x07, no properties) then LZMA2
    // (0x21, one property byte).
    const uint32_t block = start + 12;
    // The .xz format stores the size as (bytes / 4) - 1, so 2 means (2 + 1) * 4 = 12 bytes: size
    // and flags, two filter entries of 2 and 3 bytes, one byte of padding and a 4-byte CRC32.
    EXPECT_EQ(b[block + 0], 0x02) << "block header size";
    // The low two bits hold the number of filters less one, so 1 means two; the bits that would
    // announce the compressed and uncompressed sizes are clear.
    EXPECT_EQ(b[block + 1], 0x01) << "two filters, no sizes";
    EXPECT_EQ(b[block + 2], 0x07);
    EXPECT_EQ(b[block + 3], 0x00);
    EXPECT_EQ(b[block + 4], 0x21);
    EXPECT_EQ(b[block + 5], 0x01);

    bytes decoded;
    size_t used = decode_stream(b, start, &decoded);
    ASSERT_NE(used, 0u) << "the payload does not decode";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole kernels.
    EXPECT_TRUE(decoded == img.kernel) << "the payload is not the kernel";
    EXPECT_EQ(start + used, size_word) << "no padding: the size word follows the stream";
    // The stream footer ends in "YZ", so these two bytes stand directly before the size word.
    EXPECT_EQ(b[size_word - 2], 'Y');
    EXPECT_EQ(b[size_word - 1], 'Z');
    // The size word, byte by byte, least significant first.
    uint32_t size = b[size_word] | b[size_word + 1] << 8 | b[size_word + 2] << 16 |
                    uint32_t(b[size_word + 3]) << 24;
    EXPECT_EQ(size, img.kernel.size());
    // Zero from the size word's end to .text's end, which is the next 4 KiB
    // boundary; .data starts there.
    const uint32_t text_end = align_up(size_word + 4, 0x1000);
    // The fill depends on where the size word ends: at 0x5FFC it ends on 0x6000 and .data follows
    // at once, while at 0x5FFD it ends on 0x6001 and .data moves to 0x7000.
    EXPECT_EQ(img.sym("global_offset_table"), text_end);
    for (uint32_t at = size_word + 4; at < text_end; ++at) ASSERT_EQ(b[at], 0) << at;
  }
}

// Checks the set of images as a whole. The size word follows a stream of any length without
// padding, so its address can have any remainder modulo 4; the set must contain all four, or
// unaligned reads of the word would go untested.
TEST_F(ImageLayout, SizeWordTakesEveryAlignmentAndDataFollows) {
  std::set<uint32_t> alignments;
  std::set<uint32_t> data_offsets;
  for (const test_image& img : images()) {
    alignments.insert(img.sym("uncompressed_size_word") % 4);
    data_offsets.insert(img.sym("global_offset_table"));
  }
  EXPECT_EQ(alignments, (std::set<uint32_t>{0, 1, 2, 3}));
  EXPECT_GE(data_offsets.size(), 3u) << "kernels of other sizes must move .data";
  // The fixture's pad moves the payload and everything after it, and nothing
  // before it.
  const test_image* base = nullptr;
  for (const test_image& img : images())
    if (img.name == "pad0") base = &img;
  // base is dereferenced in the loop below, so the test must stop here when no image is called
  // "pad0".
  ASSERT_NE(base, nullptr);
  for (const test_image& img : images()) {
    // rfind with position 0 matches only at the start, which makes it a prefix test. "pad0" passes
    // too and is compared with itself, so its own pad has to be 0.
    if (img.name.rfind("pad", 0) != 0) continue;
    SCOPED_TRACE(img.name);
    EXPECT_EQ(img.sym("kernel_payload"), base->sym("kernel_payload") + img.pad);
    EXPECT_EQ(img.sym("uncompressed_size_word"), base->sym("uncompressed_size_word") + img.pad);
    EXPECT_EQ(img.sym("ext_table"), base->sym("ext_table"));
  }
}

TEST_F(ImageLayout, GlobalOffsetTableWords) {
  // Each entry ties an index from image/layout.h to the symbol whose link-time address the table
  // must hold there. adjust moves the expected value past the symbol: the payload's end is 4 bytes
  // after the start of the size word, so the payload includes that word.
  struct {
    unsigned index;
    const char* target;
    int32_t adjust;
  } const words[] = {
      {GOT_PAYLOAD_END, "uncompressed_size_word", 4},
      {GOT_HEAP_NEXT, "heap_next", 0},
      {GOT_PAYLOAD_START, "kernel_payload", 0},
      {GOT_HEAP_LIVE_COUNT, "heap_live_count", 0},
      {GOT_XZ_CRC32_TABLE, "xz_crc32_table", 0},
      {GOT_HEAP_BOUND, "heap_bound", 0},
      {GOT_HALT_WITH_ERROR, "halt_with_error", 0},
      {GOT_DECOMPRESS_DEST, "decompress_dest", 0},
      {GOT_MACHINE_TYPE, "machine_type", 0},
      {GOT_HEAP_START, "heap_start", 0},
  };
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const uint32_t got = img.sym("global_offset_table");
    EXPECT_EQ(got % 0x1000, 0u) << ".data starts on a 4 KiB boundary";
    // Ten words of 4 bytes, one for each entry of words. An added index needs a new entry above
    // and a new size here, and it also moves the stub's globals, which start at offset 40.
    EXPECT_EQ(img.sym("global_offset_table_end") - got, 40u);
    for (const auto& w : words) {
      SCOPED_TRACE(w.target);
      uint32_t word = u32(img.file, got + 4 * w.index);
      if (!img.has(w.target)) {
        // Only the decompressor's halt may be missing, while the tree has none.
        EXPECT_STREQ(w.target, "halt_with_error");
        EXPECT_EQ(word, 0u);
        continue;
      }
      EXPECT_EQ(word, img.sym(w.target) + w.adjust);
    }
  }
}

TEST_F(ImageLayout, BssStackAndHeapFollowTheFile) {
  // Offsets from the end of the file. xz_crc32_table takes 0x400 bytes, 256 words, from 0x010 to
  // 0x410, and heap_next at 0x414 ends at 0x418, the smallest bss size accepted below.
  struct {
    const char* name;
    uint32_t offset;
  } const words[] = {
      {"heap_bound", 0x000},      {"heap_start", 0x004}, {"decompress_dest", 0x008},
      {"machine_type", 0x00C},    {"xz_crc32_table", 0x010}, {"heap_live_count", 0x410},
      {"heap_next", 0x414},
  };
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const uint32_t end = img.sym("image_end");
    EXPECT_EQ(end, img.file.size());
    // The bss takes no room in the file, so its first address is the file's length.
    EXPECT_EQ(img.sym("bss_start"), end);
    for (const auto& w : words) EXPECT_EQ(img.sym(w.name), end + w.offset) << w.name;
    const uint32_t bss_end = img.sym("bss_end");
    EXPECT_GE(bss_end, end + 0x418u);
    EXPECT_EQ(img.sym("decompressor_stack"), bss_end);
    // The stack is 0x1000 bytes and its top is also the heap's first address: the stack grows down
    // from there while the heap's 0x10000 bytes lie above, up to bss_end + 0x11000.
    EXPECT_EQ(img.sym("decompressor_stack_top"), bss_end + 0x1000);
    // The ARM procedure call standard wants the stack pointer 8-byte aligned at public calls, and
    // code that stores doublewords depends on it.
    EXPECT_EQ(img.sym("decompressor_stack_top") % 8, 0u);
    EXPECT_EQ(img.sym("decompressor_heap"), bss_end + 0x1000);
    EXPECT_EQ(img.sym("decompressor_heap_end"), bss_end + 0x11000);
  }
}

TEST_F(ImageLayout, StubGlobalsHoldTheirInitialValuesInOrder) {
  struct expected_global {
    const char* name;
    bytes value;  // empty: all zero, of the symbol's size
  };
  // The order of this list is part of the test: each symbol must lie at or after the end of the
  // one before it.
  const std::vector<expected_global> globals = {
      {"runtime_virtual_base", {0x00, 0x00, 0x00, 0x20, 0, 0, 0, 0}},
      {"system_table", {}},
      {"runtime_map_is_identity", {0}},
      {"graphics_option", bytes(20, 0)},  // the request record: five 32-bit words
      {"CPU_STATE_CONFIG_TABLE_GUID",
       {0xaa, 0xe4, 0x79, 0xef, 0x3d, 0x3c, 0x89, 0x49, 0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50,
        0xd2}},
      {"FRAMEBUFFER_CONFIG_TABLE_GUID",
       {0x0a, 0xc2, 0x3f, 0xe0, 0xdc, 0x85, 0x6e, 0x40, 0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d,
        0x95}},
      {"cpu_state_record_ptr", {}},
      {"stub_log_level", {7, 0, 0, 0}},
      {"noinitrd_flag", {0}},
      {"novamap_flag", {0}},
      {"disable_early_pci_dma_flag", {0}},
  };
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    const uint32_t data = img.sym("global_offset_table");
    // Starts at the end of the 40-byte table, so the first global cannot overlap it.
    uint32_t previous = data + 40;
    for (const expected_global& g : globals) {
      SCOPED_TRACE(g.name);
      ASSERT_TRUE(img.has(g.name));
      const elf_symbol& s = img.elf.symbols.at(g.name);
      // Gaps are allowed, since alignment may need them; only overlap or a wrong order fails. The
      // check after the loop pins the first global to the exact end of the table.
      EXPECT_GE(s.value, previous) << "out of order or overlapping";
      EXPECT_LE(s.value + s.size, data + 0x200) << "beyond .data's first 0x200 bytes";
      previous = s.value + s.size;
      // Where only zeros are expected, the length comes from the symbol, which must not be 0 or
      // the loop would check nothing.
      if (g.value.empty()) {
        EXPECT_GT(s.size, 0u);
        for (uint32_t i = 0; i < s.size; ++i) EXPECT_EQ(img.file[s.value + i], 0) << i;
      } else {
        EXPECT_EQ(s.size, g.value.size());
        EXPECT_TRUE(bytes(img.file.begin() + s.value, img.file.begin() + s.value + g.value.size()) ==
                    g.value);
      }
    }
    EXPECT_EQ(img.elf.symbols.at("runtime_virtual_base").value, data + 40)
        << "the stub's globals start right after global_offset_table";
  }
}

// Compares two images from separate entries of images.txt, byte for byte, so anything that varies
// between runs and reaches the output, such as a time or a temporary path, shows up as a
// difference.
TEST_F(ImageLayout, SameInputsGiveTheSameBytes) {
  const test_image* a = nullptr;
  const test_image* b = nullptr;
  for (const test_image& img : images()) {
    if (img.name == "large") a = &img;
    if (img.name == "large_again") b = &img;
  }
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->file == b->file);
  EXPECT_TRUE(read_file(a->path + ".elf") == read_file(b->path + ".elf")) << "the ELF files differ";
}

TEST_F(ImageLayout, ElfSectionsKeepCodeAndWritableDataApart) {
  // The ELF values of the section flags for writable, loaded and executable.
  constexpr uint32_t kWrite = 1, kAlloc = 2, kExec = 4;
  for (const test_image& img : images()) {
    SCOPED_TRACE(img.name);
    for (const elf_section& s : img.elf.sections) {
      // Sections that are not loaded, such as the symbol table, take no place in the image, so the
      // address rules do not apply to them.
      if (!(s.flags & kAlloc)) continue;
      SCOPED_TRACE(s.name);
      if (s.flags & kExec) {
        EXPECT_FALSE(s.flags & kWrite) << "UEFI maps code read-only";
        // Written as "less than one more", which allows code to end exactly where .data begins.
        EXPECT_LT(s.address + s.size, img.sym("global_offset_table") + 1);
      }
      if (s.flags & kWrite) {
        EXPECT_GE(s.address, img.sym("global_offset_table")) << "writable data inside .text";
      }
      // These sections would hold address tables or relocations made by the linker, beside the
      // project's own global_offset_table, whose words are the ones checked above.
      EXPECT_NE(s.name, ".got");
      EXPECT_NE(s.name, ".got.plt");
      EXPECT_NE(s.name, ".dynamic");
      EXPECT_NE(s.name, ".rel.dyn");
    }
  }
}

// tools/mkimage refuses kernels it cannot carry, and leaves no output behind.
int run_mkimage(const std::string& kernel, const std::string& out, const std::string& bss = "0",
                const std::string& as_user = "") {
  // as_user is a command prefix and must end in a space when it is not empty. The other arguments
  // stand in single quotes, so spaces in them are harmless but a single quote would break the
  // command.
  std::string cmd = as_user + std::string(IMAGE_TEST_SOURCE_ROOT) + "/tools/mkimage --tree '" + kTree +
                    "' --kernel '" + kernel + "' --bss '" + bss + "' --out '" + out +
                    "' 2>/dev/null";
  int status = std::system(cmd.c_str());
  // Returns the tool's exit status, or -1 when the shell did not end by exiting, for instance
  // after a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test its own temporary directory, removed afterwards, so that output left by one test
// cannot be mistaken for that of another.
class MkimageRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/image_layout_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  void expect_refused(const std::string& kernel, const std::string& bss = "0",
                      const std::string& as_user = "") {
    // The fixture does not create the "out" directory. GoodKernelIsAccepted writes to the same
    // path and succeeds, so its absence is not what causes a refusal.
    std::string out = dir + "/out/image";
    EXPECT_NE(run_mkimage(kernel, out, bss, as_user), 0);
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(out + ".elf"));
  }
  std::string dir;
};

TEST_F(MkimageRefusal, KernelsThatCannotBeCarried) {
  const std::string empty = dir + "/empty";
  std::ofstream(empty).close();
  const std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct {
    const char* what;
    std::string path;
  } const cases[] = {
      {"missing", dir + "/no-such-kernel"},
      {"empty", empty},
      {"not a regular file", folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.path);
  }
}

TEST_F(MkimageRefusal, UnreadableKernel) {
  const std::string k = dir + "/unreadable";
  std::ofstream(k) << "kernel";
  ASSERT_EQ(chmod(k.c_str(), 0), 0);
  // Mode 0 does not stop a user with root's rights, so the result of chmod is tested by asking for
  // access and not taken for granted.
  if (access(k.c_str(), R_OK) != 0) {
    expect_refused(k);
    return;
  }
  // With rights that read any file, run the tool as an unprivileged user.
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "cannot make a file unreadable for this user";
  // mkdtemp makes the directory for its owner only. Without this the other user could not even
  // reach the file, and the file's own mode would not be what is tested.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  expect_refused(k, "0", "setpriv --reuid=65534 --regid=65534 --clear-groups ");
}

TEST_F(MkimageRefusal, KernelOf4GiBOrMore) {
  // Sparse: no disk space is used, and the size is refused before reading.
  const std::string k = dir + "/huge";
  FILE* f = fopen(k.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // 4294967296 is 2^32, one more than the largest length the 32-bit size word can hold.
  const int rc = ftruncate(fileno(f), off_t(4294967296LL));
  fclose(f);
  if (rc != 0) GTEST_SKIP() << "no sparse files here";
  expect_refused(k);
}

TEST_F(MkimageRefusal, BadKernelBssSize) {
  const std::string k = dir + "/kernel";
  std::ofstream(k) << "kernel";
  // Covers text that is no number, a negative one, 2^32 in decimal and in hex, a value too large
  // even for 64 bits, and a hex prefix without digits.
  for (const char* bss : {"abc", "-1", "4294967296", "0x100000000", "99999999999999999999", "0x"}) {
    SCOPED_TRACE(bss);
    expect_refused(k, bss);
  }
}

TEST_F(MkimageRefusal, GoodKernelIsAccepted) {
  // The refusals above are not the tool failing for some other reason.
  const std::string k = dir + "/kernel";
  // Six bytes of text are enough: the tool is expected to accept content that is not a real
  // kernel, so the refusal tests can use the same file.
  std::ofstream(k) << "kernel";
  const std::string out = dir + "/out/image";
  ASSERT_EQ(run_mkimage(k, out), 0);
  EXPECT_TRUE(file_exists(out));
  EXPECT_TRUE(file_exists(out + ".elf"));
}

}  // namespace

namespace {

// The link refuses each layout fault with a message that names it.
TEST_F(MkimageRefusal, LayoutFaultsFailTheLink) {
  // Maps each fault to fragments that must all appear in the tool's error output. They name the
  // rule or relocation and the symbols or files involved, so that a link failing for another
  // reason does not pass.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"absolute_data", {"R_ARM_ABS32", "fixture_data", "link_faults.S", "ext_table"}},
      {"absolute_code", {"R_ARM_ABS32", "link_fault_fixture", "heap_next"}},
      {"got_reference", {"R_ARM_GOT_PREL", "link_faults.S", "heap_next"}},
      {"code_before_entry", {"boot_entry must stand first"}},
      {"stub_globals_too_long", {"stub's globals must end within"}},
      {"writable_text", {"orphan", ".text.fixture_data", "link_faults.S"}},
      {"code_in_data", {"orphan", ".data.fixture_data", "link_faults.S"}},
      {"table_read", {"global_offset_table", "link_fault_fixture", "boot_uefi_stub.dir"}},
      {"code_below_fixup", {"below fixup_got_and_clear_bss", "link_fault_fixture"}},
      {"direct_global", {"reaches heap_next directly", "link_fault_fixture", "link_faults.S"}},
  };
  std::ifstream list(kTree + "/tests/image/faults.txt");
  std::string name, object;
  std::set<std::string> seen;
  const std::string k = dir + "/kernel";
  std::ofstream(k) << "kernel";
  // Each entry is a fault's name and the path of an object file, separated by white space, so the
  // path itself cannot contain any.
  while (list >> name >> object) {
    SCOPED_TRACE(name);
    seen.insert(name);
    if (name == "table_read") {
      // Linked as if it were part of the UEFI stub, which must never read
      // the table (it runs before the fix-up).
      const std::string as_stub = dir + "/CMakeFiles/boot_uefi_stub.dir/reader.obj";
      ASSERT_EQ(std::system(("mkdir -p '" + dir + "/CMakeFiles/boot_uefi_stub.dir' && cp '" +
                             object + "' '" + as_stub + "'").c_str()),
                0);
      object = as_stub;
    }
    const std::string out = dir + "/out/" + name;
    const std::string log = dir + "/" + name + ".log";
    // Objects after "--" are added to the link, and the error output goes to a log for the
    // comparison below instead of being thrown away as in run_mkimage.
    std::string cmd = std::string(IMAGE_TEST_SOURCE_ROOT) + "/tools/mkimage --tree '" + kTree +
                      "' --kernel '" + k + "' --out '" + out + "' -- '" + object + "' 2>'" + log +
                      "'";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(out + ".elf"));
    bytes text = read_file(log);
    std::string message(text.begin(), text.end());
    auto want = expected.find(name);
    // A fault listed in the file but not in the table stops the test, since there is no entry to
    // read fragments from.
    ASSERT_NE(want, expected.end());
    for (const std::string& fragment : want->second)
      EXPECT_NE(message.find(fragment), std::string::npos) << "missing '" << fragment << "' in:\n"
                                                           << message;
  }
  // Each name seen has an entry in expected, so equal counts mean equal sets. It also catches a
  // faults.txt that is absent or empty, where the loop would check nothing.
  EXPECT_EQ(seen.size(), expected.size()) << "fault fixtures missing from faults.txt";
}

}  // namespace

namespace {

// UEFI firmware (EDK2 in QEMU) accepts the PE headers, maps the image and
// enters AddressOfEntryPoint with the system table; the probe linked in as
// the entry finds "MZ" at its load address and the whole range from
// image_end to the heap's end zero-filled and writable (.data's virtual size
// covers the heap), and reports 42 through semihosting.
TEST(FirmwareLoad, EdkStartsThePeImageWithTheHeapMapped) {
  const std::string image = kTree + "/tests/image/image_test_pe_probe.img";
  ASSERT_TRUE(file_exists(image)) << image << " not built";
  // With -bios, QEMU starts the firmware and offers it the -kernel file, so the PE headers are
  // really read. The timeout ends a run whose image never starts, and input from /dev/null keeps
  // the serial console from waiting on the terminal.
  const std::string cmd =
      "timeout 120 qemu-system-arm -M virt -cpu cortex-a15 -m 1024 -nic none"
      " -bios /usr/share/AAVMF/AAVMF32_CODE.fd -kernel '" +
      image + "' -nographic -semihosting -monitor none </dev/null >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // The probe's semihosting exit code becomes QEMU's exit status, which timeout and the shell pass
  // on; 42 is easy to tell from an ordinary end with 0.
  EXPECT_EQ(WEXITSTATUS(status), 42) << "1: no MZ at the load address, 2: no system table,"
                                        " 3: heap not zero-filled, 4: heap not writable,"
                                        " 124: timed out (image not started)";
}

}  // namespace
