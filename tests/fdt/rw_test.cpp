// Editing calls against the host's library: the same edits on the same trees
// give the same results and trees that read the same with either library,
// and every tree this library writes passes the host library's full check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "lib/fdt/libfdt.h"
#include "tests/fdt/blob_builder.h"
#include "tests/fdt/compare.h"
#include "tests/fdt/dtc.h"
#include "tests/fdt/oracle.h"

namespace {

// One library's editing calls.
struct library {
    int (*open_into)(const void*, void*, int);
    int (*create_empty_tree)(void*, int);
    int (*path_offset)(const void*, const char*);
    int (*subnode_offset)(const void*, int, const char*);
    int (*add_subnode)(void*, int, const char*);
    int (*setprop)(void*, int, const char*, const void*, int);
    int (*setprop_inplace)(void*, int, const char*, const void*, int);
    int (*num_mem_rsv)(const void*);
    int (*del_mem_rsv)(void*, int);
    int (*pack)(void*);
};

// The order must follow the fields of struct library. A swap of setprop with setprop_inplace, or
// of create_empty_tree with del_mem_rsv, would still compile, because those pairs have the same
// type.
const library mine = {fdt_open_into,  fdt_create_empty_tree, fdt_path_offset, fdt_subnode_offset, fdt_add_subnode,
                      fdt_setprop,    fdt_setprop_inplace,   fdt_num_mem_rsv, fdt_del_mem_rsv,    fdt_pack};
const library host = {fdt_oracle::open_into,    fdt_oracle::create_empty_tree, fdt_oracle::path_offset,
                      fdt_oracle::subnode_offset, fdt_oracle::add_subnode,     fdt_oracle::setprop,
                      fdt_oracle::setprop_inplace, fdt_oracle::num_mem_rsv,    fdt_oracle::del_mem_rsv,
                      fdt_oracle::pack};

// Most significant byte first, as device-tree values are stored: be64(0x4800000) gives 00 00 00 00
// 04 80 00 00.
std::string be64(uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>(v >> (56 - 8 * i));
    return s;
}

// Keeps the low half of the eight bytes: be32(0x1230) gives 00 00 12 30.
std::string be32(uint32_t v)
{
    return be64(v).substr(4);
}

// The length is the string's size, so zero bytes inside the value are kept and no closing NUL is
// added. Text that needs its NUL, such as the command line, goes through lib.setprop with the NUL
// counted.
int setprop(const library& lib, void* t, int node, const char* name, const std::string& value)
{
    return lib.setprop(t, node, name, value.data(), static_cast<int>(value.size()));
}

// The tree the UEFI boot stub hands the kernel: the given tree opened into a
// buffer (or an empty one with both cell counts 2), its reservation entries
// deleted, /chosen found or added and filled, packed, then the memory-map
// placeholders written in place. Returns every call's result.
struct kernel_tree_input {
    const char* name;
    const char* given_dts;  // nullptr: no given tree
    // Format version dtc writes the given tree in; without a given tree it has no effect.
    int version;
    // Null and "" both leave bootargs as the given tree has it.
    const char* cmdline;
    // A size of 0 means no initrd: neither property is written, whatever the start.
    uint64_t initrd_start, initrd_size;
};

// Runs the whole sequence through one library, so the caller can run it twice and compare the two
// result lists. Offsets go into the list as well as error codes, so a node placed elsewhere shows
// up even if every call succeeds. The size of out is the room the edits have until the tree is
// packed.
std::vector<int> build_kernel_tree(const library& lib, const std::vector<uint8_t>* given, const kernel_tree_input& in,
                                   std::vector<uint8_t>& out)
{
    std::vector<int> r;
    void* t = out.data();
    int size = static_cast<int>(out.size());
    if (given) {
        r.push_back(lib.open_into(given->data(), t, size));
        // Without an opened tree there is nothing to edit. Later failures do not end the run; they
        // are recorded and it goes on.
        if (r.back() < 0)
            return r;
    } else {
        r.push_back(lib.create_empty_tree(t, size));
        int root = lib.path_offset(t, "/");
        r.push_back(root);
        r.push_back(setprop(lib, t, root, "#address-cells", be32(2)));
        r.push_back(setprop(lib, t, root, "#size-cells", be32(2)));
    }
    int n = lib.num_mem_rsv(t);
    r.push_back(n);
    // Deleting an entry moves the later ones down, so the loop runs from the back. Counting up
    // over three entries would delete 0, then 1 (by then the last of two), and find nothing at 2,
    // leaving one entry behind.
    for (int i = n - 1; i >= 0; --i)
        r.push_back(lib.del_mem_rsv(t, i));
    int chosen = lib.subnode_offset(t, 0, "chosen");
    r.push_back(chosen);
    // A negative result is the normal answer for a tree without /chosen. It stays in the list,
    // followed by the new node's offset.
    if (chosen < 0) {
        chosen = lib.add_subnode(t, 0, "chosen");
        r.push_back(chosen);
    }
    // The closing NUL is part of the value, so "new" is stored as 4 bytes.
    if (in.cmdline && *in.cmdline)
        r.push_back(lib.setprop(t, chosen, "bootargs", in.cmdline, static_cast<int>(std::strlen(in.cmdline) + 1)));
    if (in.initrd_size) {
        r.push_back(setprop(lib, t, chosen, "morvo,initrd-start", be64(in.initrd_start)));
        // The end is the address just past the initrd: 0x4000000 + 0x800000 = 0x4800000.
        r.push_back(setprop(lib, t, chosen, "morvo,initrd-end", be64(in.initrd_start + in.initrd_size)));
    }
    // Node offsets are byte positions in the structure block, which an edit ahead of the node
    // would shift, so the offset is taken afresh.
    chosen = lib.subnode_offset(t, 0, "chosen");
    r.push_back(setprop(lib, t, chosen, "morvo,uefi-system-table", be64(0x7f000000)));
    // The placeholders must have the widths of the final values, 8 bytes here and 4 for the next
    // three, because setprop_inplace refuses any other length.
    r.push_back(setprop(lib, t, chosen, "morvo,uefi-mmap-start", std::string(8, '\xff')));
    r.push_back(setprop(lib, t, chosen, "morvo,uefi-mmap-size", std::string(4, '\xff')));
    r.push_back(setprop(lib, t, chosen, "morvo,uefi-mmap-desc-size", std::string(4, '\xff')));
    r.push_back(setprop(lib, t, chosen, "morvo,uefi-mmap-desc-ver", std::string(4, '\xff')));
    // Packing gives up all free room, so from here on values can only be overwritten, not grown.
    r.push_back(lib.pack(t));

    chosen = lib.subnode_offset(t, 0, "chosen");
    std::string start = be64(0x7e000000), map_size = be32(0x1230), desc_size = be32(48), desc_ver = be32(1);
    r.push_back(lib.setprop_inplace(t, chosen, "morvo,uefi-mmap-start", start.data(), 8));
    r.push_back(lib.setprop_inplace(t, chosen, "morvo,uefi-mmap-size", map_size.data(), 4));
    r.push_back(lib.setprop_inplace(t, chosen, "morvo,uefi-mmap-desc-size", desc_size.data(), 4));
    r.push_back(lib.setprop_inplace(t, chosen, "morvo,uefi-mmap-desc-ver", desc_ver.data(), 4));
    return r;
}

// Serves both /chosen cases. When the values are replaced, each new one is as long as the old: 4
// bytes for "old" and "new" with their NUL, 8 for each initrd address. With an empty command line
// and no initrd, these values stay.
const char* const tree_with_chosen =
    "/dts-v1/;\n"
    "/memreserve/ 0x10000000 0x1000;\n"
    "/ { #address-cells = <1>; #size-cells = <1>;\n"
    "  chosen { bootargs = \"old\"; morvo,initrd-start = /bits/ 64 <0x1000>; morvo,initrd-end = /bits/ 64 <0x2000>; };\n"
    "  memory@40000000 { device_type = \"memory\"; reg = <0x40000000 0x10000000>; };\n"
    "};\n";
// The reservation test counts on exactly these three entries, and their different addresses and
// sizes show which one was deleted.
const char* const tree_without_chosen =
    "/dts-v1/;\n"
    "/memreserve/ 0x10000000 0x1000;\n"
    "/memreserve/ 0x20000000 0x2000;\n"
    "/memreserve/ 0x30000000 0x3000;\n"
    "/ { compatible = \"board\"; soc { uart@1000 { reg = <0x1000 0x100>; }; }; };\n";

// The first entry must stay first: kernel_tree_values picks it by index and spells out its values.
const kernel_tree_input kernel_tree_inputs[] = {
    {"no given tree, command line and initrd", nullptr, 17, "console=ttyAMA0 root=/dev/vda", 0x4000000, 0x800000},
    {"no given tree, nothing to add", nullptr, 17, nullptr, 0, 0},
    {"given /chosen replaced", tree_with_chosen, 17, "new", 0x4000000, 0x800000},
    {"given /chosen kept", tree_with_chosen, 17, "", 0, 0},
    {"no /chosen, three reservations", tree_without_chosen, 17, "x", 0, 0},
    {"version 16 given tree", tree_without_chosen, 16, "console=ttyS0", 0x8000000, 0x1000},
};

// Test listings show the case's name, not its bytes.
void PrintTo(const kernel_tree_input& c, std::ostream* os)
{
    *os << c.name;
}

class kernel_tree : public ::testing::TestWithParam<kernel_tree_input> {};

TEST_P(kernel_tree, same_as_host_library)
{
    const kernel_tree_input& in = GetParam();
    std::vector<uint8_t> given;
    if (in.given_dts)
        given = fdt_test::compile_dts(in.given_dts, in.version);
    // 2 MiB for a tree of a few hundred bytes, so no edit here runs out of room.
    std::vector<uint8_t> mine_out(0x200000), host_out(0x200000);
    std::vector<int> mine_results = build_kernel_tree(mine, in.given_dts ? &given : nullptr, in, mine_out);
    std::vector<int> host_results = build_kernel_tree(host, in.given_dts ? &given : nullptr, in, host_out);
    EXPECT_EQ(mine_results, host_results);

    const void* t = mine_out.data();
    // Equal result lists could also mean equal failures, so the finished tree is checked by itself
    // as well.
    EXPECT_EQ(fdt_oracle::check_full(t, mine_out.size()), 0);
    // In a packed tree the strings block comes last and totalsize ends with it, which leaves no
    // slack.
    EXPECT_EQ(fdt_totalsize(t), fdt_off_dt_strings(t) + fdt_size_dt_strings(t));
    EXPECT_EQ(fdt_num_mem_rsv(t), 0);
    // Both trees read the same, with either library.
    std::string text = fdt_oracle::tree_text(host_out.data());
    EXPECT_EQ(fdt_oracle::tree_text(t), text);
    EXPECT_EQ(fdt_test::tree_text(t), text);
    EXPECT_EQ(fdt_test::compare_with_oracle(t), "");
}

INSTANTIATE_TEST_SUITE_P(inputs, kernel_tree, ::testing::ValuesIn(kernel_tree_inputs),
                         [](const ::testing::TestParamInfo<kernel_tree_input>& info) {
                             // gtest takes only letters, digits and underscores here, and each
                             // name must be unique in the suite. "no /chosen, three reservations"
                             // becomes "no__chosen__three_reservations", so two case names must
                             // not differ in punctuation alone.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The values themselves, spelled out for one case.
TEST(kernel_tree_values, chosen_properties)
{
    std::vector<uint8_t> out(0x200000);
    // The results are dropped because the kernel_tree suite already compares them for this same
    // input.
    build_kernel_tree(mine, nullptr, kernel_tree_inputs[0], out);
    std::string text = fdt_test::tree_text(out.data());
    // Each new property goes first: the last one set leads.
    EXPECT_NE(text.find("    #size-cells = 00 00 00 02\n    #address-cells = 00 00 00 02\n"), std::string::npos) << text;
    EXPECT_NE(text.find("morvo,initrd-start = 00 00 00 00 04 00 00 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("morvo,initrd-end = 00 00 00 00 04 80 00 00\n"), std::string::npos) << text;
    // This is the value written in place after packing; eight ff bytes here would mean the
    // placeholder was left standing.
    EXPECT_NE(text.find("morvo,uefi-mmap-start = 00 00 00 00 7e 00 00 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("morvo,uefi-system-table = 00 00 00 00 7f 00 00 00\n"), std::string::npos) << text;
}

// Single edits on a small tree opened with `slack` free bytes.
struct edit_case {
    const char* name;
    // Free bytes beyond dtc's packed output. Opening sets totalsize to the whole buffer, so this
    // is exactly the room an edit may use up.
    int slack;
    // Called once per library, each time on that library's own copy, so it must reach the tree
    // only through the library passed in.
    std::function<int(const library&, void*)> edit;
    // 0, the offset of a new node, or a negative error code.
    int expected;
};

// The expected offsets come from this layout of the structure block: root at 0, "a" at 8, n@1 at
// 24, "b" at 32, closing tokens from 48. The strings block holds "a" and "b", each with its NUL.
const char* const small_tree = "/dts-v1/;\n/ { a = <1>; n@1 { b = \"xy\"; }; };\n";

// The slack often sits right at an edit's cost. A property takes 12 bytes plus its value padded to
// 4, so a be32 value costs 16; the new name "cc" adds 3 with its NUL, and 19 do not fit in 17. A
// name already in the strings block, even as the tail of another, adds nothing. A node takes two
// 4-byte tokens and its padded name, 12 for "m". Growing "a" from 4 bytes to 8 costs 4.
const edit_case edit_cases[] = {
    {"grow a property without room", 0, [](const library& l, void* t) { return setprop(l, t, 0, "a", be64(1)); },
     -FDT_ERR_NOSPACE},
    {"grow a property into the room", 4, [](const library& l, void* t) { return setprop(l, t, 0, "a", be64(1)); }, 0},
    {"shrink a property to nothing", 0, [](const library& l, void* t) { return l.setprop(t, 0, "a", nullptr, 0); },
     0},
    {"new property and name without room", 17, [](const library& l, void* t) { return setprop(l, t, 0, "cc", be32(1)); },
     -FDT_ERR_NOSPACE},
    {"new property, name already there", 16, [](const library& l, void* t) { return setprop(l, t, 0, "b", be32(1)); },
     0},
    {"new property, name a suffix of one there", 16,
     [](const library& l, void* t) { return setprop(l, t, 0, "", be32(1)); }, 0},
    {"new node without room", 8, [](const library& l, void* t) { return l.add_subnode(t, 0, "m"); },
     -FDT_ERR_NOSPACE},
    // Root at 0, "a" at 8, the new node before n@1 at 24.
    {"new node", 12, [](const library& l, void* t) { return l.add_subnode(t, 0, "m"); }, 24},
    {"new node under a child", 64,
     [](const library& l, void* t) { return l.add_subnode(t, l.path_offset(t, "/n"), "deeper"); }, 48},
    {"node that exists by its name without unit address", 64,
     [](const library& l, void* t) { return l.add_subnode(t, 0, "n"); }, -FDT_ERR_EXISTS},
    {"node under a bad offset", 64, [](const library& l, void* t) { return l.add_subnode(t, 3, "x"); },
     -FDT_ERR_BADOFFSET},
    {"property on a bad offset", 64, [](const library& l, void* t) { return setprop(l, t, 8, "a", be32(1)); },
     -FDT_ERR_BADOFFSET},
    {"in place, same length", 0,
     [](const library& l, void* t) { return l.setprop_inplace(t, 0, "a", be32(7).data(), 4); }, 0},
    {"in place, other length", 0,
     [](const library& l, void* t) { return l.setprop_inplace(t, 0, "a", be64(7).data(), 8); }, -FDT_ERR_NOSPACE},
    {"in place, missing property", 0,
     [](const library& l, void* t) { return l.setprop_inplace(t, 0, "zz", be32(7).data(), 4); }, -FDT_ERR_NOTFOUND},
    {"delete a reservation that is not there", 0, [](const library& l, void* t) { return l.del_mem_rsv(t, 0); },
     -FDT_ERR_NOTFOUND},
    {"pack, then grow", 64,
     [](const library& l, void* t) {
         // Packing drops the 64 spare bytes from totalsize, so the 4 more that "a" needs are no
         // longer there, although the buffer itself is as large as before. An error from pack is
         // returned as it is.
         int err = l.pack(t);
         return err ? err : setprop(l, t, 0, "a", be64(1));
     },
     -FDT_ERR_NOSPACE},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of edit_case.
void PrintTo(const edit_case& c, std::ostream* os)
{
    *os << c.name;
}

class edit : public ::testing::TestWithParam<edit_case> {};

TEST_P(edit, same_as_host_library)
{
    const edit_case& c = GetParam();
    std::vector<uint8_t> given = fdt_test::compile_dts(small_tree);
    int size = static_cast<int>(given.size() + c.slack);
    std::vector<uint8_t> mine_out(size), host_out(size);
    // Fatal, because an edit on a buffer that holds no tree would say nothing.
    ASSERT_EQ(mine.open_into(given.data(), mine_out.data(), size), 0);
    ASSERT_EQ(host.open_into(given.data(), host_out.data(), size), 0);
    std::string before = fdt_test::tree_text(mine_out.data());

    int result = c.edit(mine, mine_out.data());
    EXPECT_EQ(result, c.expected);
    // This library's result is held against the table and the host's against this library's, so a
    // wrong table entry and a real disagreement fail on different lines.
    EXPECT_EQ(c.edit(host, host_out.data()), result);
    EXPECT_EQ(fdt_oracle::check_full(mine_out.data(), mine_out.size()), 0);
    // Each tree is read by the library that wrote it.
    EXPECT_EQ(fdt_test::tree_text(mine_out.data()), fdt_oracle::tree_text(host_out.data()));
    if (result < 0) {
        // A failed edit leaves the tree as it was.
        EXPECT_EQ(fdt_test::tree_text(mine_out.data()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(edits, edit, ::testing::ValuesIn(edit_cases),
                         [](const ::testing::TestParamInfo<edit_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(open_into, buffer_sizes_and_overlap)
{
    std::vector<uint8_t> given = fdt_test::compile_dts(tree_without_chosen);
    int needed = static_cast<int>(given.size());  // dtc packs its output
    // One byte short, an exact fit, and room to spare.
    for (int size : {needed - 1, needed, needed + 100}) {
        SCOPED_TRACE(size);
        // Both buffers are always large enough; only the size passed in tells the library where to
        // stop.
        std::vector<uint8_t> a(needed + 100), b(needed + 100);
        int result = fdt_open_into(given.data(), a.data(), size);
        EXPECT_EQ(result, size < needed ? -FDT_ERR_NOSPACE : 0);
        EXPECT_EQ(fdt_oracle::open_into(given.data(), b.data(), size), result);
        if (result == 0) {
            // totalsize becomes the size offered, not the length of the tree: that is how the free
            // room is recorded.
            EXPECT_EQ(fdt_totalsize(a.data()), static_cast<uint32_t>(size));
            EXPECT_EQ(fdt_oracle::check_full(a.data(), size), 0);
            EXPECT_EQ(fdt_test::tree_text(a.data()), fdt_oracle::tree_text(given.data()));
        }
    }

    // Into the tree's own buffer, and into one that starts inside the tree.
    for (size_t shift : {0, 8, 64}) {
        // The shifts are multiples of 8 because a blob has to start on an 8-byte boundary.
        SCOPED_TRACE(shift);
        std::vector<uint8_t> a(3 * given.size());
        std::memcpy(a.data() + 64, given.data(), given.size());
        // The room runs from the new start to the end of the buffer: three tree lengths less 64
        // and the shift.
        int size = static_cast<int>(a.size() - 64 - shift);
        ASSERT_EQ(fdt_open_into(a.data() + 64, a.data() + 64 + shift, size), 0);
        EXPECT_EQ(fdt_oracle::check_full(a.data() + 64 + shift, size), 0);
        // The copy inside the buffer may be overwritten by now, so the comparison uses the
        // untouched original.
        EXPECT_EQ(fdt_test::tree_text(a.data() + 64 + shift), fdt_oracle::tree_text(given.data()));
    }
    // In place with only a little more room: an editable tree keeps its
    // layout and takes the new size.
    {
        // Eight spare bytes cannot hold a second copy of the tree, so this works only if the
        // blocks are not rebuilt elsewhere first.
        std::vector<uint8_t> a(given.size() + 8), b(given.size() + 8);
        std::memcpy(a.data(), given.data(), given.size());
        std::memcpy(b.data(), given.data(), given.size());
        int size = static_cast<int>(a.size());
        EXPECT_EQ(fdt_open_into(a.data(), a.data(), size), 0);
        EXPECT_EQ(fdt_oracle::open_into(b.data(), b.data(), size), 0);
        EXPECT_EQ(fdt_totalsize(a.data()), static_cast<uint32_t>(size));
        EXPECT_EQ(fdt_test::tree_text(a.data()), fdt_oracle::tree_text(b.data()));
        EXPECT_EQ(fdt_open_into(a.data(), a.data(), needed - 1), -FDT_ERR_NOSPACE);
    }

    // A buffer that starts inside the tree and leaves no room behind it.
    std::vector<uint8_t> a(given.size() + 8);
    std::memcpy(a.data(), given.data(), given.size());
    // By length alone the tree would fit, since needed bytes from a + 8 end exactly at the
    // buffer's end, and a separate buffer of that size is accepted above. The overlap makes the
    // difference. Only this library is asked here.
    EXPECT_EQ(fdt_open_into(a.data(), a.data() + 8, needed), -FDT_ERR_NOSPACE);
    // A refused open must leave the source readable, so nothing may be moved before the room is
    // known to suffice.
    EXPECT_EQ(fdt_test::tree_text(a.data()), fdt_oracle::tree_text(given.data()));
}

TEST(editing, needs_an_editable_layout)
{
    // Version 16, as dtc wrote it: readable, not editable until opened.
    std::vector<uint8_t> v16 = fdt_test::compile_dts(small_tree, 16);
    // Each library works on its own copy, as the in-place write at the end of the loop succeeds
    // and changes it.
    std::vector<uint8_t> host_v16 = v16;
    for (const library* lib : {&mine, &host}) {
        std::vector<uint8_t>& t = lib == &mine ? v16 : host_v16;
        EXPECT_EQ(setprop(*lib, t.data(), 0, "a", be32(2)), -FDT_ERR_BADVERSION);
        EXPECT_EQ(lib->add_subnode(t.data(), 0, "m"), -FDT_ERR_BADVERSION);
        EXPECT_EQ(lib->pack(t.data()), -FDT_ERR_BADVERSION);
        // The tree has no reservations, yet the answer is the version error and not NOTFOUND: the
        // layout is checked before the index.
        EXPECT_EQ(lib->del_mem_rsv(t.data(), 0), -FDT_ERR_BADVERSION);
        // Overwriting a value of the same length moves nothing, so it needs no editable layout.
        EXPECT_EQ(lib->setprop_inplace(t.data(), 0, "a", be32(2).data(), 4), 0);
    }

    // The strings block before the structure block.
    fdt_test::blob_builder builder;
    builder.begin_node("").prop("a", be32(1)).end_node().end();
    std::vector<uint8_t> plain = builder.build();
    uint32_t st = fdt_test::get_be32(plain, fdt_test::hdr_off_dt_struct);
    uint32_t str = fdt_test::get_be32(plain, fdt_test::hdr_off_dt_strings);
    // The plain blob is cut at st and str into header with reservations, structure block and
    // strings block, then joined again with the last two exchanged.
    std::vector<uint8_t> swapped(plain.begin(), plain.begin() + st);
    swapped.insert(swapped.end(), plain.begin() + str, plain.end());
    // The structure block is made of 4-byte tokens and must start on a multiple of 4. The strings
    // size in the header stays as it was, so this padding belongs to neither block.
    while (swapped.size() % 4)
        swapped.push_back(0);
    uint32_t new_st = static_cast<uint32_t>(swapped.size());
    swapped.insert(swapped.end(), plain.begin() + st, plain.begin() + str);
    // The strings now begin where the structure block did. Both block sizes are unchanged, so only
    // the two offsets and the total need rewriting.
    fdt_test::put_be32(swapped, fdt_test::hdr_off_dt_strings, st);
    fdt_test::put_be32(swapped, fdt_test::hdr_off_dt_struct, new_st);
    fdt_test::put_be32(swapped, fdt_test::hdr_totalsize, static_cast<uint32_t>(swapped.size()));
    std::vector<uint8_t> host_swapped = swapped;
    // The swapped blob is valid for reading; the edits below are what refuse this order.
    EXPECT_EQ(fdt_check_header(swapped.data()), 0);
    EXPECT_EQ(setprop(mine, swapped.data(), 0, "a", be32(2)), -FDT_ERR_BADLAYOUT);
    EXPECT_EQ(setprop(host, host_swapped.data(), 0, "a", be32(2)), -FDT_ERR_BADLAYOUT);
    EXPECT_EQ(fdt_pack(swapped.data()), -FDT_ERR_BADLAYOUT);

    // Opening puts the blocks in order.
    std::vector<uint8_t> opened(swapped.size() + 64);
    ASSERT_EQ(fdt_open_into(swapped.data(), opened.data(), static_cast<int>(opened.size())), 0);
    EXPECT_EQ(setprop(mine, opened.data(), 0, "a", be32(2)), 0);
    EXPECT_EQ(fdt_oracle::check_full(opened.data(), opened.size()), 0);
}

TEST(editing, empty_tree_and_reservations)
{
    // The smallest tree takes 72 bytes: 40 for the header, 16 for the entry that ends the
    // reservations, and 16 for the root's opening token, padded empty name, closing token and the
    // end token.
    std::vector<uint8_t> t(72);
    EXPECT_EQ(fdt_create_empty_tree(t.data(), 71), -FDT_ERR_NOSPACE);
    ASSERT_EQ(fdt_create_empty_tree(t.data(), 72), 0);
    EXPECT_EQ(fdt_oracle::check_full(t.data(), t.size()), 0);
    EXPECT_EQ(fdt_test::tree_text(t.data()), "  \n");
    // Even an empty property needs 12 bytes and 2 for its name, and no byte is free.
    EXPECT_EQ(fdt_setprop(t.data(), 0, "a", nullptr, 0), -FDT_ERR_NOSPACE);

    // Entries go one by one, each from its place.
    std::vector<uint8_t> given = fdt_test::compile_dts(tree_without_chosen);
    // No spare room is needed, as deleting only shrinks the reservation block.
    std::vector<uint8_t> out(given.size());
    ASSERT_EQ(fdt_open_into(given.data(), out.data(), static_cast<int>(out.size())), 0);
    // With three entries the valid indexes are 0 to 2; index 3 is the terminator, which cannot be
    // deleted.
    EXPECT_EQ(fdt_del_mem_rsv(out.data(), 3), -FDT_ERR_NOTFOUND);
    EXPECT_EQ(fdt_del_mem_rsv(out.data(), -1), -FDT_ERR_NOTFOUND);
    EXPECT_EQ(fdt_del_mem_rsv(out.data(), 1), 0);
    std::string text = fdt_test::tree_text(out.data());
    // The root's line, two spaces and an empty name, ends the reservation lines, so the text
    // before it is the list that remains.
    EXPECT_EQ(text.substr(0, text.find("  \n")), "reserve 10000000 1000\nreserve 30000000 3000\n");
    EXPECT_EQ(fdt_oracle::check_full(out.data(), out.size()), 0);
    EXPECT_EQ(fdt_test::compare_with_oracle(out.data()), "");
}

}
