// Fuzz target: any input, taken as a blob, must neither crash nor read outside
// itself, and wherever the host's libfdt accepts the header both libraries
// must agree on every read call (tests/fdt/compare.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    return 0;
}
