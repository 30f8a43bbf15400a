/*
 * Makes a fresh folder under /tmp for each call, runs dtc there through the shell and reads its
 * output back into memory.
 */
#include "tests/fdt/dtc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fdt_test {

std::vector<uint8_t> compile_dts(const std::string& source, int version)
{
    char dir_template[] = "/tmp/fdt_test_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::fprintf(stderr, "compile_dts: no temporary folder\n");
        std::abort();
    }
    std::string dts = std::string(dir) + "/tree.dts";
    std::string dtb = std::string(dir) + "/tree.dtb";
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before dtc opens it.
    std::ofstream(dts) << source;

    std::string command = std::string(BOOT_DTC) + " -q -I dts -O dtb -V " + std::to_string(version) + " -o " +
                          dtb + " " + dts;
    int status = std::system(command.c_str());

    std::vector<uint8_t> blob;
    if (status == 0) {
        std::ifstream in(dtb, std::ios::binary);
        blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Cleanup comes before the failure check because abort would skip it, and rmdir needs an empty
    // folder.
    unlink(dts.c_str());
    unlink(dtb.c_str());
    rmdir(dir);
    if (status != 0 || blob.empty()) {
        std::fprintf(stderr, "compile_dts: dtc refused:\n%s\n", source.c_str());
        std::abort();
    }
    return blob;
}

}
