// Checks of the built test kernel images (target trees under the build root)
// with an independent CRC-32: liblzma's.
#include <gtest/gtest.h>
#include <lzma.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kernel/arm_defs.h"

namespace fs = std::filesystem;

namespace {

const std::string BUILD_ROOT = TEST_KERNEL_BUILD_ROOT;
const char* TREES[] = {"arm-armv7-a-none", "arm-armv7-a-semihosting", "arm-armv5te-none", "arm-armv4-none"};

// A missing file and a short read both give an empty vector, so callers notice either through the
// size they expect.
std::vector<uint8_t> read_file(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return {};
  std::vector<uint8_t> data(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size));
  if (!in) return {};
  return data;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened before the shift; a plain byte would be promoted to int, and a high top
  // byte would not fit after a shift by 24.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string kernel_path(const std::string& tree, const std::string& name) {
  return BUILD_ROOT + "/" + tree + "/tests/kernel/" + name;
}

// The first tree that has been built (make check builds them all).
std::string some_tree() {
  for (const char* tree : TREES)
    if (fs::exists(kernel_path(tree, "test-kernel-tiny.bin"))) return tree;
  // Callers assert that the result is not empty before they build paths from it.
  return std::string();
}

// The image must hold at least four bytes, or the subtraction wraps. In a 64 KiB image the CRC
// covers bytes 0 to 65531 and is stored little-endian at 65532.
bool crc_matches(const std::vector<uint8_t>& image) {
  size_t body = image.size() - 4;
  return lzma_crc32(image.data(), body, 0) == le32(image, body);
}

TEST(TestKernelImage, HeaderAndCrcAreWhatLoadersAndTheKernelRead) {
  std::string tree = some_tree();
  ASSERT_FALSE(tree.empty()) << "no target tree under " << BUILD_ROOT << ": build the target trees first";
  struct {
    const char* name;
    uint32_t size;
  } images[] = {{"test-kernel.bin", 8u << 20}, {"test-kernel-tiny.bin", 64u << 10}, {"test-kernel-large.bin", 20u << 20}};
  for (const auto& i : images) {
    SCOPED_TRACE(i.name);
    std::vector<uint8_t> image = read_file(kernel_path(tree, i.name));
    // Stops here when the file is missing or short, before the header reads below index into it.
    ASSERT_EQ(image.size(), i.size);
    EXPECT_EQ(le32(image, 0) & 0xffffff00u, uint32_t{ARM_MOV_LR_IMM});  // mov lr, #imm: a Thumb branch too
    EXPECT_EQ(le32(image, TK_HEADER_MAGIC_OFFSET), uint32_t{TK_BOOT_MAGIC});
    // Start is 0 and end is the file size, so both fields are offsets within the image rather than
    // run addresses.
    EXPECT_EQ(le32(image, TK_HEADER_START_OFFSET), 0u);
    EXPECT_EQ(le32(image, TK_HEADER_END_OFFSET), i.size);
    EXPECT_EQ(le32(image, TK_HEADER_ENDIAN_OFFSET), uint32_t{TK_ENDIAN_WORD});
    EXPECT_EQ(le32(image, TK_HEADER_TAG_OFFSET), uint32_t{TK_TAG});
    EXPECT_TRUE(crc_matches(image));
  }
}

TEST(TestKernelImage, FixturesDifferFromTheTinyKernelExactlyAsIntended) {
  std::string tree = some_tree();
  ASSERT_FALSE(tree.empty());
  std::vector<uint8_t> tiny = read_file(kernel_path(tree, "test-kernel-tiny.bin"));
  std::vector<uint8_t> damaged = read_file(kernel_path(tree, "test-kernel-tiny-damaged.bin"));
  ASSERT_EQ(damaged.size(), tiny.size());
  size_t differing = 0;
  for (size_t i = 0; i < tiny.size(); ++i) differing += tiny[i] != damaged[i];
  EXPECT_EQ(differing, 1u);
  // A CRC-32 detects every change confined to a single byte, so this must fail whether the byte
  // lies in the body or in the stored CRC.
  EXPECT_FALSE(crc_matches(damaged));

  std::vector<uint8_t> probe = read_file(kernel_path(tree, "test-kernel-thumb-probe.bin"));
  // The probe is a 16-byte prefix followed by the tiny kernel. This check also keeps the
  // comparison at offset 16 within range.
  ASSERT_EQ(probe.size(), tiny.size() + 16);
  // In ARM state pc reads as the instruction's address plus 8, so r12 becomes 0 + 8 + 9 = 17 from
  // the start of the probe. Bit 0 makes the bx switch to Thumb state, and the remaining 16 is
  // where the tiny kernel begins.
  EXPECT_EQ(le32(probe, 0), 0xe28fc009u);  // add r12, pc, #9
  EXPECT_EQ(le32(probe, 4), 0xe12fff1cu);  // bx r12
  EXPECT_TRUE(std::equal(tiny.begin(), tiny.end(), probe.begin() + 16));
}

TEST(TestKernelImage, EveryTreeBuildsTheSameBytes) {
  std::vector<uint8_t> first;
  std::string first_tree;
  int compared = 0;
  for (const char* tree : TREES) {
    std::string path = kernel_path(tree, "test-kernel.bin");
    if (!fs::exists(path)) continue;
    std::vector<uint8_t> image = read_file(path);
    // The first tree found becomes the reference and is not counted, so four built trees give
    // three comparisons and a single one gives none, which skips the test.
    if (first.empty()) {
      first = image;
      first_tree = tree;
      continue;
    }
    EXPECT_TRUE(image == first) << tree << " differs from " << first_tree;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "fewer than two target trees built";
}

}  // namespace
