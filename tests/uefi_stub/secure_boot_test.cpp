// The Secure Boot decision from the firmware's variables, every row of it,
// against the fake firmware's variable store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/secure_boot.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using fake_uefi::Variable;
using namespace uefi_stub;

constexpr UINT32 NV_BS_RT = 0x7;  // non-volatile, boot and runtime access
constexpr UINT32 BS_RT = 0x6;     // volatile

const std::string ENABLED = "EFI stub: UEFI Secure Boot is enabled.\r\n";
const std::string UNDETERMINED = "EFI stub: ERROR: Could not determine UEFI Secure Boot status.\r\n";

Variable secure_boot(std::vector<uint8_t> data) { return {u"SecureBoot", EFI_GLOBAL_VARIABLE, BS_RT, data}; }
Variable setup_mode(std::vector<uint8_t> data) { return {u"SetupMode", EFI_GLOBAL_VARIABLE, BS_RT, data}; }
Variable mok_state(UINT32 attributes, uint8_t value) {
  return {u"MokSBStateRT", MOK_VARIABLE_GUID, attributes, {value}};
}

class SecureBoot : public FirmwareTest {};

TEST_F(SecureBoot, Decision) {
  struct row {
    const char* name;
    std::vector<Variable> variables;
    secure_boot_state state;
    std::string text;
    unsigned reads;  // GetVariable calls
  } rows[] = {
      {"SecureBoot absent", {setup_mode({0}), mok_state(BS_RT, 0)}, SECURE_BOOT_DISABLED, "", 1},
      {"SecureBoot of two bytes cannot be read into one", {secure_boot({1, 0})}, SECURE_BOOT_UNDETERMINED,
       UNDETERMINED, 1},
      {"SecureBoot 0", {secure_boot({0}), setup_mode({0})}, SECURE_BOOT_DISABLED, "", 2},
      {"SecureBoot 1, SetupMode 1", {secure_boot({1}), setup_mode({1})}, SECURE_BOOT_DISABLED, "", 2},
      {"SecureBoot 1, SetupMode 0, no MokSBStateRT", {secure_boot({1}), setup_mode({0})}, SECURE_BOOT_ENABLED,
       ENABLED, 3},
      {"SecureBoot 2 counts as on", {secure_boot({2}), setup_mode({0})}, SECURE_BOOT_ENABLED, ENABLED, 3},
      {"SetupMode 2 is not setup mode", {secure_boot({1}), setup_mode({2})}, SECURE_BOOT_ENABLED, ENABLED, 3},
      {"SetupMode absent counts as 0", {secure_boot({1})}, SECURE_BOOT_ENABLED, ENABLED, 3},
      {"SetupMode too long to read counts as 0", {secure_boot({1}), setup_mode({1, 1})}, SECURE_BOOT_ENABLED,
       ENABLED, 3},
      {"volatile MokSBStateRT 1", {secure_boot({1}), setup_mode({0}), mok_state(BS_RT, 1)}, SECURE_BOOT_DISABLED,
       "", 3},
      {"non-volatile MokSBStateRT 1", {secure_boot({1}), setup_mode({0}), mok_state(NV_BS_RT, 1)},
       SECURE_BOOT_ENABLED, ENABLED, 3},
      {"volatile MokSBStateRT 0", {secure_boot({1}), setup_mode({0}), mok_state(BS_RT, 0)}, SECURE_BOOT_ENABLED,
       ENABLED, 3},
      {"volatile MokSBStateRT 2", {secure_boot({1}), setup_mode({0}), mok_state(BS_RT, 2)}, SECURE_BOOT_ENABLED,
       ENABLED, 3},
      {"MokSBStateRT under another vendor", {secure_boot({1}), {u"MokSBStateRT", EFI_GLOBAL_VARIABLE, BS_RT, {1}}},
       SECURE_BOOT_ENABLED, ENABLED, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.variables = r.variables;
    fw.console_calls.clear();
    const unsigned before = fw.calls(Service::GetVariable);
    EXPECT_EQ(determine_secure_boot_status(), r.state);
    EXPECT_EQ(fw.console_ascii(), r.text);
    EXPECT_EQ(fw.calls(Service::GetVariable) - before, r.reads);
  }
}

// Read failures: of SecureBoot, undetermined (with the error even under
// "quiet"); of SetupMode, as if it were 0; of MokSBStateRT, enabled.
TEST_F(SecureBoot, ReadFailures) {
  struct row {
    const char* name;
    unsigned failing_read;
    secure_boot_state state;
    std::string text;
  } rows[] = {
      {"SecureBoot unreadable", 1, SECURE_BOOT_UNDETERMINED, UNDETERMINED},
      {"SetupMode unreadable", 2, SECURE_BOOT_DISABLED, ""},
      {"MokSBStateRT unreadable", 3, SECURE_BOOT_ENABLED, ENABLED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // SetupMode would say 0 but MokSBStateRT would switch Secure Boot off:
    // a failing SetupMode read is then decided by MokSBStateRT.
    fw.variables = {secure_boot({1}), setup_mode({0}), mok_state(BS_RT, 1)};
    fw.console_calls.clear();
    fw.fail(Service::GetVariable, r.failing_read, EFI_DEVICE_ERROR);
    EXPECT_EQ(determine_secure_boot_status(), r.state);
    EXPECT_EQ(fw.console_ascii(), r.text);
  }
  stub_log_level = STUB_LOG_LEVEL_QUIET;
  fw.variables = {secure_boot({1})};
  fw.console_calls.clear();
  EXPECT_EQ(determine_secure_boot_status(), SECURE_BOOT_ENABLED);
  EXPECT_TRUE(fw.console_calls.empty()) << "the level-6 message is hidden";
  fw.fail(Service::GetVariable, 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(determine_secure_boot_status(), SECURE_BOOT_UNDETERMINED);
  EXPECT_EQ(fw.console_ascii(), UNDETERMINED);
}

}  // namespace
