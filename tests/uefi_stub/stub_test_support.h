// Helpers shared by the stub's host tests: the console text that a list of
// levelled messages gives, and device trees read back with the host's own
// tools (fdtget, which uses the host's libfdt, and fdtdump), so that a tree
// the stub built is judged by a reader that is not the project's.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace stub_test {

// What the console shows for these messages at a level below the log level:
// each with the prefix "EFI stub: " and every "\n" as "\r\n".
std::string console_of(const std::vector<std::string>& messages);

// The value of a property (bytes), or nothing when fdtget finds no such
// node or property.
std::optional<std::vector<uint8_t>> host_fdt_property(const void* blob, const std::string& node,
                                                      const std::string& property);
// The property names of a node, in the order in which they lie in the tree.
std::vector<std::string> host_fdt_property_names(const void* blob, const std::string& node);
// The subnode names of a node, in order.
std::vector<std::string> host_fdt_subnodes(const void* blob, const std::string& node);
// The number of memory-reservation entries (fdtdump's "/memreserve/" lines).
int host_fdt_reservations(const void* blob);

// Bytes of a big-endian value.
std::vector<uint8_t> be32(uint32_t value);
std::vector<uint8_t> be64(uint64_t value);

}  // namespace stub_test
