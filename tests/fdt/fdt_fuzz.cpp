// Fuzz target: any input, taken as a blob, must neither crash nor read outside
// itself, and wherever the host's libfdt accepts the header both libraries
// must agree on every read call (tests/fdt/compare.h). The RAM-start check
// runs on the same blob: it must end, stay inside it, and give either the
// guess or a 2 MiB boundary.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "entry/ram_start.h"
#include "lib/fdt/libfdt.h"
#include "tests/fdt/compare.h"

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
    if (!disagreement.empty()) {
        std::fprintf(stderr, "the libraries disagree:\n%s", disagreement.c_str());
        std::abort();
    }

    for (uint32_t guess : {0x00000000u, 0x40000000u, 0x80000000u, 0xf8000000u}) {
        uint32_t start = verify_ram_start(guess, blob.get());
        if (start != guess && start % ram_start_alignment != 0) {
            std::fprintf(stderr, "RAM start 0x%x for guess 0x%x is neither\n", start, guess);
            std::abort();
        }
    }
    return 0;
}
