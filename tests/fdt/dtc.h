// Device-tree fixtures compiled from source text with the dtc tool at test
// time.
#ifndef TESTS_FDT_DTC_H
#define TESTS_FDT_DTC_H

#include <cstdint>
#include <string>
#include <vector>

namespace fdt_test {

// The blob that dtc makes of source (a whole .dts text), in the given format
// version (16 or 17). A source that dtc refuses ends the test program: the
// fixture itself is wrong.
std::vector<uint8_t> compile_dts(const std::string& source, int version = 17);

}

#endif
