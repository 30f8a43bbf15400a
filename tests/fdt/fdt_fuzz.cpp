// Fuzz target: any input, taken as a blob, must neither crash nor read outside
// itself, and wherever the host's libfdt accepts the header both libraries
// must agree on every read call (tests/fdt/compare.h). Blobs both accept are
// then opened into a larger buffer and edited as the UEFI boot stub edits
// its tree; for blobs that pass the host library's full check, by both
// libraries: the results, and the trees as the host's library reads them,
// must agree, and the edited tree must still pass the full check. The
// RAM-start check runs on every blob: it must end, stay inside it, and give
// either the guess or a 2 MiB boundary.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "entry/ram_start.h"
#include "lib/fdt/libfdt.h"
#include "tests/fdt/compare.h"
#include "tests/fdt/oracle.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = "")
{
    std::fprintf(stderr, "%s\n%s", what, detail.c_str());
    std::abort();
}

// The edits, with one library's calls; every result goes into `results`.
// The node of the tree that the input's last byte picks in document order
// (the last node when it picks past the end), found with this library.
int picked_node(const void* t, uint8_t pick)
{
    int node = 0;
    int n = fdt_next_node(t, -1, nullptr);
    for (int i = 0; n >= 0 && i <= pick; ++i, n = fdt_next_node(t, n, nullptr))
        node = n;
    return node;
}

template <typename Lib>
void edit(void* t, uint8_t pick, std::vector<int>& results)
{
    int n = Lib::num_mem_rsv(t);
    results.push_back(n);
    for (int i = n - 1; i >= 0; --i)
        results.push_back(Lib::del_mem_rsv(t, i));
    int chosen = Lib::subnode_offset(t, 0, "chosen");
    if (chosen < 0)
        chosen = Lib::add_subnode(t, 0, "chosen");
    results.push_back(chosen);
    results.push_back(Lib::setprop(t, chosen, "bootargs", "console=ttyS0", 14));
    results.push_back(Lib::setprop(t, chosen, "morvo,uefi-mmap-size", "\xff\xff\xff\xff", 4));
    results.push_back(Lib::setprop(t, 0, "#size-cells", "\0\0\0\2", 4));
    // A node anywhere in the tree: a property grown, one added, a child added.
    int node = picked_node(t, pick);
    results.push_back(node);
    results.push_back(Lib::setprop(t, node, "reg", "\0\0\0\1\0\0\0\2\3", 9));
    results.push_back(Lib::setprop(t, node, "x-new", "", 0));
    results.push_back(Lib::add_subnode(t, node, "child@1"));
    results.push_back(Lib::pack(t));
    results.push_back(Lib::setprop_inplace(t, Lib::subnode_offset(t, 0, "chosen"), "morvo,uefi-mmap-size",
                                           "\0\0\x12\x30", 4));
}

struct mine {
    static int num_mem_rsv(const void* t) { return fdt_num_mem_rsv(t); }
    static int del_mem_rsv(void* t, int n) { return fdt_del_mem_rsv(t, n); }
    static int subnode_offset(const void* t, int o, const char* s) { return fdt_subnode_offset(t, o, s); }
    static int add_subnode(void* t, int o, const char* s) { return fdt_add_subnode(t, o, s); }
    static int setprop(void* t, int o, const char* s, const void* v, int l) { return fdt_setprop(t, o, s, v, l); }
    static int setprop_inplace(void* t, int o, const char* s, const void* v, int l)
    {
        return fdt_setprop_inplace(t, o, s, v, l);
    }
    static int pack(void* t) { return fdt_pack(t); }
};

struct host {
    static int num_mem_rsv(const void* t) { return fdt_oracle::num_mem_rsv(t); }
    static int del_mem_rsv(void* t, int n) { return fdt_oracle::del_mem_rsv(t, n); }
    static int subnode_offset(const void* t, int o, const char* s) { return fdt_oracle::subnode_offset(t, o, s); }
    static int add_subnode(void* t, int o, const char* s) { return fdt_oracle::add_subnode(t, o, s); }
    static int setprop(void* t, int o, const char* s, const void* v, int l)
    {
        return fdt_oracle::setprop(t, o, s, v, l);
    }
    static int setprop_inplace(void* t, int o, const char* s, const void* v, int l)
    {
        return fdt_oracle::setprop_inplace(t, o, s, v, l);
    }
    static int pack(void* t) { return fdt_oracle::pack(t); }
};

void check_edits(const void* blob, size_t size, uint8_t pick)
{
    int bufsize = static_cast<int>(size + 4096);
    std::vector<uint8_t> a(bufsize), b(bufsize);
    int mine_open = fdt_open_into(blob, a.data(), bufsize);

    // The host's library is compared only on blobs that pass its full check:
    // on others its fdt_open_into may itself go wrong (block moves with a
    // negative size). This library's edits still run, and must not crash.
    if (fdt_oracle::check_full(blob, size) != 0) {
        if (mine_open == 0) {
            std::vector<int> results;
            edit<mine>(a.data(), pick, results);
            if (fdt_check_header(a.data()) != 0)
                fail("edited tree fails the header check");
        }
        return;
    }

    int host_open = fdt_oracle::open_into(blob, b.data(), bufsize);
    if (mine_open != host_open)
        fail("open_into differs");
    if (mine_open != 0)
        return;
    // A version 16 blob may name strings past its strings block's size, which
    // opening cuts off: both opened trees then fail the full check alike.
    int opened_full = fdt_oracle::check_full(a.data(), a.size());
    if (opened_full != fdt_oracle::check_full(b.data(), b.size()))
        fail("the opened trees differ in the full check");
    if (opened_full != 0)
        return;
    std::vector<int> mine_results, host_results;
    edit<mine>(a.data(), pick, mine_results);
    edit<host>(b.data(), pick, host_results);
    if (mine_results != host_results)
        fail("edit results differ");
    if (fdt_oracle::check_full(a.data(), fdt_totalsize(a.data())) != 0)
        fail("edited tree fails the full check");
    std::string mine_text = fdt_oracle::tree_text(a.data()), host_text = fdt_oracle::tree_text(b.data());
    if (mine_text != host_text)
        fail("edited trees differ", mine_text + "---\n" + host_text);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The calls trust the caller to hand in a blob readable for its header's
    // totalsize; blobs that claim more than the input are left out (their
    // header alone is still checked).
    if (size < sizeof(fdt_header))
        return 0;
    std::unique_ptr<uint8_t[]> blob(new uint8_t[size]);
    std::memcpy(blob.get(), data, size);
    if (fdt_totalsize(blob.get()) > size) {
        fdt_check_header(blob.get());
        return 0;
    }
    std::string disagreement = fdt_test::compare_with_oracle(blob.get());
    if (!disagreement.empty())
        fail("the libraries disagree:", disagreement);

    if (fdt_check_header(blob.get()) == 0 && fdt_oracle::check_header(blob.get()) == 0 &&
        !fdt_test::host_library_misreads(blob.get()))
        check_edits(blob.get(), size, data[size - 1]);

    for (uint32_t guess : {0x00000000u, 0x40000000u, 0x80000000u, 0xf8000000u}) {
        uint32_t start = verify_ram_start(guess, blob.get());
        if (start != guess && start % ram_start_alignment != 0)
            fail("RAM start neither the guess nor on a 2 MiB boundary");
    }
    return 0;
}
