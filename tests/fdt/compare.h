// Runs this project's device-tree library and the host's on one blob, call by
// call, and reports where they disagree.
#ifndef TESTS_FDT_COMPARE_H
#define TESTS_FDT_COMPARE_H

#include <string>

namespace fdt_test {

// Every read call on the blob, with both libraries: header check, token walk,
// node walks with and without depth, names, each node's properties and some
// absent ones, path lookups of every node (with and without unit addresses,
// with doubled and trailing slashes, of missing children), invalid node
// offsets, strings and the reservation count. The blob must be readable for
// its header's totalsize (and for 40 bytes at least).
//
// Where the header check differs the comparison stops; the only differences
// allowed there are this library's refusal of versions below 16, which the
// host's library reads, and its refusal of a totalsize too small to hold the
// version words. Blobs with a property whose length wraps the host library's
// arithmetic on the token chain from the start of the structure block are not
// compared past the header; at an offset off that chain (inside a name or a
// value that happens to read as a node) whose own chain meets such a length,
// only the calls that walk the tokens from there are left out (see
// host_library_misreads).
// Returns "" when everything agrees, else the first disagreements, one a
// line.
std::string compare_with_oracle(const void* blob);

// The host's library would misread a walk of the blob's tokens from `offset`
// (the start of the structure block by default): a property on the token
// chain from there has a length that wraps the host library's arithmetic.
bool host_library_misreads(const void* blob, int offset = 0);

// The tree as text, read with this project's library, in the form of
// fdt_oracle::tree_text.
std::string tree_text(const void* blob);

}

#endif
