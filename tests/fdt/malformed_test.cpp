// Damaged and hostile blobs: every call gives an error or a sound answer,
// reads nothing outside the blob (the address sanitizer watches an
// exactly-sized copy), agrees with the host's library wherever that one
// accepts the header, and every walk ends.
#include <gtest/gtest.h>

#include <functional>

#include "lib/fdt/libfdt.h"
#include "tests/fdt/blob_builder.h"
#include "tests/fdt/compare.h"

namespace {

using fdt_test::blob_builder;
using fdt_test::get_be32;
using fdt_test::put_be32;
namespace h = fdt_test;

// root { a = <1>; child@1 { b = "x"; }; }
blob_builder good_tree()
{
    blob_builder t;
    t.begin_node("").prop("a", std::string("\0\0\0\1", 4));
    t.begin_node("child@1").prop("b", std::string("x\0", 2)).end_node();
    t.end_node().end();
    return t;
}

std::vector<uint8_t> good()
{
    return good_tree().build();
}

// Offsets in good(): root 0, "a" at 8, child@1 at 24, "b" at 36.
constexpr int child_offset = 24;

std::vector<uint8_t> with_word(std::vector<uint8_t> b, size_t offset, uint32_t value)
{
    put_be32(b, offset, value);
    return b;
}

std::vector<uint8_t> with_b_length(uint32_t len)
{
    blob_builder t;
    t.begin_node("").prop("a", std::string("\0\0\0\1", 4));
    t.begin_node("child@1").prop_raw(len, t.name_offset("b"), std::string("x\0", 2)).end_node();
    t.end_node().end();
    return t.build();
}

// root { a = <len>; child@1 { b = "x"; }; }, whose root name "" is padded
// with the bytes 0 0 1: read from offset 4, the padding is a node's token, the
// next word (a's token) its empty name, a's length a NOP, a's name offset (3)
// a property's token, and a's value that property's length. The walk from
// offset 4 thus meets a length of `len` that the walk from the root never
// sees.
std::vector<uint8_t> with_hidden_length(uint32_t len)
{
    blob_builder t;
    t.strings = {'b', 0, 0, 'a', 0};  // "b" at 0, "" at 1 and 2, "a" at 3
    t.word(1).word(0x00000001);
    t.prop_raw(4, 3, std::string{static_cast<char>(len >> 24), static_cast<char>(len >> 16),
                                 static_cast<char>(len >> 8), static_cast<char>(len)});
    t.begin_node("child@1").prop_raw(2, 0, std::string("x\0", 2)).end_node();
    t.end_node().end();
    return t.build();
}

struct malformed_case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int header;        // fdt_check_header
    int root;          // fdt_path_offset "/"
    int prop_a;        // length out of fdt_getprop(root, "a")
    int child;         // fdt_path_offset "/child"
    int prop_b;        // length out of fdt_getprop(child, "b")
    int nodes;         // nodes met by a walk without depth
    int walk_end;      // the walk's last result
    int reservations;  // fdt_num_mem_rsv
    size_t misalign = 0;
};

constexpr int NOTFOUND = -FDT_ERR_NOTFOUND, BADOFFSET = -FDT_ERR_BADOFFSET, TRUNCATED = -FDT_ERR_TRUNCATED,
              BADMAGIC = -FDT_ERR_BADMAGIC, BADVERSION = -FDT_ERR_BADVERSION,
              BADSTRUCTURE = -FDT_ERR_BADSTRUCTURE, ALIGNMENT = -FDT_ERR_ALIGNMENT;

// A header the library refuses: every call answers with the header's error.
malformed_case refused(const char* name, std::function<std::vector<uint8_t>()> make, int err, size_t misalign = 0)
{
    return {name, make, err, err, err, err, err, 0, err, err, misalign};
}

const malformed_case malformed_cases[] = {
    {"well formed", good, 0, 0, 4, child_offset, 2, 2, NOTFOUND, 0},
    refused("wrong magic", [] { return with_word(good(), h::hdr_magic, 0xd00dfeee); }, BADMAGIC),
    refused("version 1", [] { return with_word(with_word(good(), h::hdr_version, 1), h::hdr_last_comp_version, 1); },
            BADVERSION),
    // The host's library still reads this one; this library reads 16 on.
    refused("version 15",
            [] { return with_word(with_word(good(), h::hdr_version, 15), h::hdr_last_comp_version, 15); },
            BADVERSION),
    refused("last compatible version 18",
            [] { return with_word(with_word(good(), h::hdr_version, 18), h::hdr_last_comp_version, 18); },
            BADVERSION),
    refused("last compatible version above the version",
            [] { return with_word(with_word(good(), h::hdr_version, 16), h::hdr_last_comp_version, 17); },
            BADVERSION),
    refused("blob not 8-byte aligned", good, ALIGNMENT, 4),
    refused("totalsize smaller than the header", [] { return with_word(good(), h::hdr_totalsize, 39); }, TRUNCATED),
    refused("totalsize of 2 GiB", [] { return with_word(good(), h::hdr_totalsize, 0x80000000); }, TRUNCATED),
    refused("structure block past totalsize",
            [] {
                auto b = good();
                return with_word(b, h::hdr_size_dt_struct,
                                 get_be32(b, h::hdr_totalsize) - get_be32(b, h::hdr_off_dt_struct) + 4);
            },
            TRUNCATED),
    refused("strings block size wraps around", [] { return with_word(good(), h::hdr_size_dt_strings, 0xfffffff0); },
            TRUNCATED),
    refused("structure block inside the header", [] { return with_word(good(), h::hdr_off_dt_struct, 16); },
            TRUNCATED),
    refused("reservation block past totalsize",
            [] {
                auto b = good();
                return with_word(b, h::hdr_off_mem_rsvmap, get_be32(b, h::hdr_totalsize) + 8);
            },
            TRUNCATED),
    // Overlapping blocks stay inside the blob: names are then read from the
    // structure block's bytes, and "a" is no longer found.
    {"strings block overlapping the structure block",
     [] {
         auto b = good();
         put_be32(b, h::hdr_off_dt_strings, get_be32(b, h::hdr_off_dt_struct));
         return with_word(b, h::hdr_size_dt_strings, get_be32(b, h::hdr_size_dt_struct));
     },
     0, 0, NOTFOUND, child_offset, NOTFOUND, 2, NOTFOUND, 0},
    // Reads stay inside the blocks, which lie inside the buffer.
    {"totalsize larger than the buffer",
     [] {
         auto b = good();
         return with_word(b, h::hdr_totalsize, get_be32(b, h::hdr_totalsize) + 4096);
     },
     0, 0, 4, child_offset, 2, 2, NOTFOUND, 0},
    {"property value past the structure block", [] { return with_b_length(100); }, 0, 0, 4, child_offset,
     BADSTRUCTURE, 2, BADSTRUCTURE, 0},
    {"property length wrapping around", [] { return with_b_length(0xfffffff8); }, 0, 0, 4, child_offset,
     BADSTRUCTURE, 2, BADSTRUCTURE, 0},
    // A node read inside the root's name padding, whose walk meets a length
    // the walk from the root never sees. Lengths of 0xfffffff4 on wrap the
    // host library's arithmetic; its calls from that offset are then not
    // compared (this library's answers there: hidden_node).
    {"hidden length past the structure block", [] { return with_hidden_length(0x100); }, 0, 0, 4, child_offset, 2,
     2, NOTFOUND, 0},
    {"hidden length just short of wrapping", [] { return with_hidden_length(0xfffffff3); }, 0, 0, 4, child_offset,
     2, 2, NOTFOUND, 0},
    {"hidden length wrapping to -8", [] { return with_hidden_length(0xfffffff8); }, 0, 0, 4, child_offset, 2, 2,
     NOTFOUND, 0},
    {"hidden length wrapping to -1", [] { return with_hidden_length(0xffffffff); }, 0, 0, 4, child_offset, 2, 2,
     NOTFOUND, 0},
    // Without FDT_END the walk runs out of block after the root's end.
    {"missing FDT_END",
     [] {
         auto b = good();
         return with_word(b, h::hdr_size_dt_struct, get_be32(b, h::hdr_size_dt_struct) - 4);
     },
     0, 0, 4, child_offset, 2, 2, NOTFOUND, 0},
    {"unterminated node name",
     [] {
         blob_builder t;
         t.word(1).bytes("rootname");
         return t.build();
     },
     0, 0, BADOFFSET, BADOFFSET, BADOFFSET, 0, BADSTRUCTURE, 0},
    {"unterminated property name",
     [] {
         auto t = good_tree();
         t.strings.pop_back();  // the NUL of "b", the last string
         return t.build();
     },
     0, 0, 4, child_offset, NOTFOUND, 2, NOTFOUND, 0},
    {"property name offset past the strings block",
     [] {
         blob_builder t;
         t.begin_node("").prop("a", std::string("\0\0\0\1", 4));
         t.begin_node("child@1").prop_raw(2, 1000, std::string("x\0", 2)).end_node();
         t.end_node().end();
         return t.build();
     },
     0, 0, 4, child_offset, NOTFOUND, 2, NOTFOUND, 0},
    {"unknown token",
     [] {
         blob_builder t;
         t.begin_node("").prop("a", std::string("\0\0\0\1", 4));
         t.begin_node("child@1").word(7).prop("b", std::string("x\0", 2)).end_node();
         t.end_node().end();
         return t.build();
     },
     0, 0, 4, child_offset, BADSTRUCTURE, 2, BADSTRUCTURE, 0},
    {"reservation block without terminator",
     [] {
         auto b = good();
         return with_word(b, h::hdr_off_mem_rsvmap, get_be32(b, h::hdr_off_dt_strings));
     },
     0, 0, 4, child_offset, 2, 2, NOTFOUND, TRUNCATED},
    {"nodes never closed",
     [] {
         blob_builder t;
         t.begin_node("").begin_node("child").begin_node("grandchild").end();
         return t.build();
     },
     0, 0, NOTFOUND, 8, NOTFOUND, 3, NOTFOUND, 0},
    {"NOP tokens between everything",
     [] {
         blob_builder t;
         t.begin_node("").nop().prop("a", std::string("\0\0\0\1", 4)).nop();
         t.begin_node("child@1").nop().prop("b", std::string("x\0", 2)).nop().end_node().nop();
         t.end_node().nop().end();
         return t.build();
     },
     0, 0, 4, 32, 2, 2, NOTFOUND, 0},
    {"second root node",
     [] {
         auto t = good_tree();
         t.structure.resize(t.structure.size() - 4);  // the FDT_END
         t.begin_node("extra").end_node().end();
         return t.build();
     },
     0, 0, 4, child_offset, 2, 3, NOTFOUND, 0},
};

// Test listings show the case's name, not its bytes.
void PrintTo(const malformed_case& c, std::ostream* os)
{
    *os << c.name;
}

class malformed : public ::testing::TestWithParam<malformed_case> {};

TEST_P(malformed, defined_outcome_and_agreement)
{
    const malformed_case& c = GetParam();
    std::vector<uint8_t> bytes = c.make();
    // An exactly-sized heap block, the blob at the case's misalignment.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + c.misalign]);
    std::memcpy(block.get() + c.misalign, bytes.data(), bytes.size());
    const void* fdt = block.get() + c.misalign;

    EXPECT_EQ(fdt_check_header(fdt), c.header);
    int root = fdt_path_offset(fdt, "/");
    EXPECT_EQ(root, c.root);
    int len = 0;
    const void* a = fdt_getprop(fdt, root, "a", &len);
    EXPECT_EQ(len, c.prop_a);
    EXPECT_EQ(a != nullptr, c.prop_a >= 0);
    int child = fdt_path_offset(fdt, "/child");
    EXPECT_EQ(child, c.child);
    const void* b = fdt_getprop(fdt, child, "b", &len);
    EXPECT_EQ(len, c.prop_b);
    EXPECT_EQ(b != nullptr, c.prop_b >= 0);
    if (b && len == 2) {
        EXPECT_EQ(std::memcmp(b, "x", 2), 0);
    }

    int nodes = 0;
    int node = fdt_next_node(fdt, -1, nullptr);
    for (; node >= 0; node = fdt_next_node(fdt, node, nullptr))
        ++nodes;
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(node, c.walk_end);
    EXPECT_EQ(fdt_num_mem_rsv(fdt), c.reservations);

    if (c.misalign == 0) {
        EXPECT_EQ(fdt_test::compare_with_oracle(fdt), "");
    }
}

INSTANTIATE_TEST_SUITE_P(blobs, malformed, ::testing::ValuesIn(malformed_cases),
                         [](const ::testing::TestParamInfo<malformed_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Offsets that name no node: misaligned, inside a node's name, at a property,
// at the closing tokens, past the block; negative ones for the calls that take
// no negative offset (fdt_next_node starts at the root with one).
TEST(malformed_offsets, every_call_says_bad_offset)
{
    std::vector<uint8_t> bytes = good();
    h::exact_copy blob(bytes);
    const void* fdt = blob.get();
    for (int offset : {-1, -4, 1, 2, 3, 8, 26, 36, 52, 56, 60, 64, 1000, 0x7ffffffc}) {
        SCOPED_TRACE(offset);
        int len = 0;
        EXPECT_EQ(fdt_get_name(fdt, offset, &len), nullptr);
        EXPECT_EQ(len, BADOFFSET);
        EXPECT_EQ(fdt_getprop(fdt, offset, "a", &len), nullptr);
        EXPECT_EQ(len, BADOFFSET);
        if (offset < 0)
            continue;
        int depth = 0;
        EXPECT_EQ(fdt_next_node(fdt, offset, &depth), BADOFFSET);
        EXPECT_EQ(fdt_subnode_offset(fdt, offset, "child"), BADOFFSET);
    }
    EXPECT_EQ(fdt_test::compare_with_oracle(fdt), "");
}

// Strings: inside the block, at its end, unterminated.
TEST(malformed_strings, bounded_by_the_strings_block)
{
    auto t = good_tree();
    t.strings.push_back('z');  // "a\0b\0z": the last string has no NUL
    std::vector<uint8_t> bytes = t.build();
    h::exact_copy blob(bytes);
    const void* fdt = blob.get();
    struct {
        int offset;
        const char* text;
        int len;
    } const rows[] = {{0, "a", 1}, {2, "b", 1}, {3, "", 0}, {4, nullptr, TRUNCATED}, {5, nullptr, BADOFFSET},
                      {-1, nullptr, BADOFFSET}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        int len = 0;
        const char* s = fdt_get_string(fdt, row.offset, &len);
        if (row.text)
            EXPECT_STREQ(s, row.text);
        else
            EXPECT_EQ(s, nullptr);
        EXPECT_EQ(len, row.len);
    }
    EXPECT_EQ(fdt_test::compare_with_oracle(fdt), "");
}


// The node read inside the root's name padding (with_hidden_length): it is a
// node with an empty name, and every walk from it ends at the property whose
// length runs past the structure block, wrapping or not.
TEST(hidden_node, walks_stop_at_the_length_past_the_block)
{
    for (uint32_t length : {0x100u, 0xfffffff3u, 0xfffffff8u, 0xffffffffu}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes = with_hidden_length(length);
        h::exact_copy blob(bytes);
        const void* fdt = blob.get();
        int len = 0;
        const char* name = fdt_get_name(fdt, 4, &len);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(fdt_getprop(fdt, 4, "", &len), nullptr);
        EXPECT_EQ(len, BADSTRUCTURE);
        EXPECT_EQ(fdt_getprop(fdt, 4, "b", &len), nullptr);
        EXPECT_EQ(len, BADSTRUCTURE);
        int depth = 0;
        EXPECT_EQ(fdt_next_node(fdt, 4, &depth), BADSTRUCTURE);
        EXPECT_EQ(fdt_subnode_offset(fdt, 4, "child"), BADSTRUCTURE);
        // The tree itself reads as written.
        EXPECT_EQ(fdt_getprop(fdt, 0, "a", &len), static_cast<const uint8_t*>(fdt) + 56 + 20);
        EXPECT_EQ(fdt_test::compare_with_oracle(fdt), "");
    }
}
}
