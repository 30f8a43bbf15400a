// This project's device-tree library against the host's, on trees that dtc
// compiles at test time, in both format versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/fdt/libfdt.h"
#include "tests/fdt/compare.h"
#include "tests/fdt/dtc.h"

namespace {


// Holds borrowed pointers; text that is generated must outlive the case.
struct tree_case {
    const char* name;
    const char* source;
};

std::string many_properties()
{
    // The child comes after 300 property tokens with distinct names, so reaching it takes a long
    // token walk, and the strings block grows large.
    std::string s = "/dts-v1/;\n/ {\n";
    for (int i = 0; i < 300; ++i)
        s += "  prop-" + std::to_string(i) + " = <" + std::to_string(i) + ">;\n";
    s += "  child { last = \"x\"; };\n};\n";
    return s;
}

std::string long_names()
{
    // With @1234abcd the outer node's name has 209 characters. The value is 1000 characters and a
    // NUL, 1001 bytes padded to 1004, and the inner node repeats the name without its unit
    // address.
    std::string node(200, 'n');
    std::string prop(250, 'p');
    return "/dts-v1/;\n/ {\n  " + node + "@1234abcd {\n    " + prop + " = \"" + std::string(1000, 'v') +
           "\";\n    " + node + " { };\n  };\n};\n";
}

// The lookup tests below pick entries 0, 1 and 2 by index, so a new tree belongs after those.
const tree_case tree_cases[] = {
    {"empty root", "/dts-v1/;\n/ { };\n"},
    {"memory and cpus",
     "/dts-v1/;\n"
     "/memreserve/ 0x10000000 0x4000;\n"
     "/memreserve/ 0x20000000 0x100000;\n"
     "/ {\n"
     "  #address-cells = <1>; #size-cells = <1>;\n"
     "  compatible = \"vendor,board\";\n"
     "  cpus { #address-cells = <1>; #size-cells = <0>;\n"
     "    cpu@0 { device_type = \"cpu\"; reg = <0>; };\n"
     "    cpu@1 { device_type = \"cpu\"; reg = <1>; };\n"
     "  };\n"
     "  memory@80000000 { device_type = \"memory\"; reg = <0x80000000 0x10000000>; };\n"
     "  memory@40000000 { device_type = \"memory\"; reg = <0x40000000 0x1000>; };\n"
     "  chosen { bootargs = \"console=ttyS0\"; };\n"
     "};\n"},
    {"nested nodes and unit addresses",
     "/dts-v1/;\n"
     "/ {\n"
     "  soc {\n"
     "    bus@1000 { uart@0 { reg = <0>; }; uart { reg = <1>; }; uart@10 { reg = <2>; }; };\n"
     "    bus@2000 { deep { deeper { deepest { leaf; }; }; }; };\n"
     "    bus { };\n"
     "  };\n"
     "  a@1 { }; a { }; a@2 { };\n"
     "};\n"},
    {"empty properties and odd lengths",
     "/dts-v1/;\n"
     "/ {\n"
     "  flag;\n"
     "  one-byte = [01];\n"
     "  three-bytes = [01 02 03];\n"
     "  ten-bytes = [00 01 02 03 04 05 06 07 08 09];\n"
     "  strings = \"a\", \"bc\", \"\";\n"
     "  empty-string = \"\";\n"
     "  node { flag; other-flag; };\n"
     "};\n"},
    {"shared and suffix property names",
     "/dts-v1/;\n"
     "/ {\n"
     "  reg = <1>; a-reg = <2>; xreg = <3>;\n"
     "  n1 { reg = <4>; }; n2 { reg = <5>; xreg = <6>; };\n"
     "};\n"},
};

class dtc_trees : public ::testing::TestWithParam<int> {};

TEST_P(dtc_trees, agree_with_host_library)
{
    int version = GetParam();
    std::vector<tree_case> cases(std::begin(tree_cases), std::end(tree_cases));
    // Named variables because cases stores their c_str() pointers, which must stay valid until the
    // loop ends.
    std::string many = many_properties();
    std::string longn = long_names();
    cases.push_back({"many properties", many.c_str()});
    cases.push_back({"long names", longn.c_str()});
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = fdt_test::compile_dts(c.source, version);
        ASSERT_EQ(fdt_version(blob.data()), static_cast<uint32_t>(version));
        // Needed beside the comparison, which can also return an empty string when both libraries
        // refuse the blob with the same error.
        EXPECT_EQ(fdt_check_header(blob.data()), 0);
        EXPECT_EQ(fdt_test::compare_with_oracle(blob.data()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(versions, dtc_trees, ::testing::Values(16, 17));

// A few lookups spelled out, so that a fault shared by both libraries (or by
// the comparison) still shows.
TEST(dtc_tree_lookups, known_answers)
{
    std::vector<uint8_t> blob = fdt_test::compile_dts(tree_cases[2].source);
    const void* fdt = blob.data();

    int bus = fdt_path_offset(fdt, "/soc/bus@1000");
    ASSERT_GT(bus, 0);
    int len;
    EXPECT_STREQ(fdt_get_name(fdt, bus, &len), "bus@1000");
    EXPECT_EQ(len, 8);
    // Without unit address the first child of that name matches.
    EXPECT_EQ(fdt_path_offset(fdt, "/soc/bus"), bus);
    // a@1 comes before the plain a, so it wins although a later sibling matches exactly.
    EXPECT_EQ(fdt_path_offset(fdt, "/a"), fdt_path_offset(fdt, "/a@1"));
    EXPECT_NE(fdt_path_offset(fdt, "/a@2"), fdt_path_offset(fdt, "/a@1"));
    // With one, only that node does.
    EXPECT_EQ(fdt_path_offset(fdt, "/soc/bus@3000"), -FDT_ERR_NOTFOUND);
    EXPECT_EQ(fdt_path_offset(fdt, "//soc//bus@2000/deep/deeper/"), fdt_path_offset(fdt, "/soc/bus@2000/deep/deeper"));
    // Without a leading slash the first part is taken as an alias, and this tree has no aliases
    // node to look in.
    EXPECT_EQ(fdt_path_offset(fdt, "soc"), -FDT_ERR_BADPATH);
    EXPECT_EQ(fdt_path_offset(fdt, "/"), 0);

    // The three uarts hold reg 0, 1 and 2, so the value 2 shows that this one was read; its single
    // cell is 4 bytes, stored big-endian.
    const void* reg = fdt_getprop(fdt, fdt_path_offset(fdt, "/soc/bus@1000/uart@10"), "reg", &len);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(fdt32_ld(reg), 2u);
    // The bus has no reg of its own, though its children do, so the search must end before the
    // first subnode.
    EXPECT_EQ(fdt_getprop(fdt, bus, "reg", &len), nullptr);
    EXPECT_EQ(len, -FDT_ERR_NOTFOUND);

    // Document order, depth first.
    int depth = 0;
    std::vector<std::string> names;
    // Depth starts at 0, so the root, with its empty name, is :1. From deepest at 6 the walk
    // reaches bus at 3 in one call, passing four end tokens on the way.
    for (int node = fdt_next_node(fdt, -1, &depth); node >= 0; node = fdt_next_node(fdt, node, &depth))
        names.push_back(std::string(fdt_get_name(fdt, node, nullptr)) + ":" + std::to_string(depth));
    EXPECT_EQ(names, (std::vector<std::string>{":1", "soc:2", "bus@1000:3", "uart@0:4", "uart:4", "uart@10:4",
                                               "bus@2000:3", "deep:4", "deeper:5", "deepest:6", "bus:3", "a@1:2",
                                               "a:2", "a@2:2"}));
}

// Two entries are counted and the zero entry that ends the block is not, so the tree without
// reservations gives 0.
TEST(dtc_tree_lookups, reservation_count)
{
    for (int version : {16, 17}) {
        std::vector<uint8_t> blob = fdt_test::compile_dts(tree_cases[1].source, version);
        EXPECT_EQ(fdt_num_mem_rsv(blob.data()), 2);
        blob = fdt_test::compile_dts(tree_cases[0].source, version);
        EXPECT_EQ(fdt_num_mem_rsv(blob.data()), 0);
    }
}

}
