// Captures the report lines the code under test emits.
#ifndef TESTS_KERNEL_TEST_CAPTURE_H
#define TESTS_KERNEL_TEST_CAPTURE_H

#include <map>
#include <string>
#include <vector>

// Lines emitted since the last call of captured_reset, without "TK " and "\n".
std::vector<std::string>& captured_lines();
void captured_reset();
// key -> value of the captured lines (the last one wins).
std::map<std::string, std::string> captured_values();
// Whether some captured line has this key.
bool captured_has(const std::string& key);

#endif
