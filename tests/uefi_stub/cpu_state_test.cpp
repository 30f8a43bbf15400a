// The CPU check and CPU-state record against the fake firmware, with the
// processor registers supplied through the host seam.
#include <gtest/gtest.h>

#include <string>

#include "tests/fake_firmware/firmware_test.h"
#include "uefi_stub/cpu_registers.h"
#include "uefi_stub/cpu_state.h"
#include "uefi_stub/globals.h"

namespace {

using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using namespace uefi_stub;

constexpr uint32_t SVC_CPSR = 0x600001d3;
constexpr uint32_t SYS_CPSR = 0x6000001f;
constexpr uint32_t HYP_CPSR = 0x600001da;
constexpr uint32_t SCTLR_MMU_ON = 0x00c5187d;
constexpr uint32_t SCTLR_MMU_OFF = 0x00c50878;
constexpr uint32_t HSCTLR_MMU_ON = 0x30c51005;
constexpr uint32_t LPAE = 0x10201105;

class CpuState : public FirmwareTest {
 protected:
  void set_cpu(uint32_t cpsr, uint32_t sctlr, uint32_t hsctlr, uint32_t id_mmfr0) {
    host_cpu = {cpsr, sctlr, hsctlr, id_mmfr0, 0};
  }
  const cpu_state_record* installed() const {
    for (const EFI_CONFIGURATION_TABLE& t : fw.config_tables) {
      if (fake_uefi::same_guid(t.VendorGuid, CPU_STATE_CONFIG_TABLE_GUID)) {
        return static_cast<const cpu_state_record*>(t.VendorTable);
      }
    }
    return nullptr;
  }
  void TearDown() override {
    EXPECT_EQ(host_cpu.hsctlr_reads_outside_hyp, 0u) << "HSCTLR is readable only in HYP mode";
    FirmwareTest::TearDown();
  }
};

// Mode and MMU state at entry: the message, the recorded words, and the
// VMSA field of ID_MMFR0 deciding acceptance (5 to 7: LPAE).
TEST_F(CpuState, EntryTable) {
  struct row {
    const char* name;
    uint32_t cpsr, sctlr, hsctlr, id_mmfr0;
    const char* mode_message;
    uint32_t recorded_control;
    EFI_STATUS status;
  } rows[] = {
      {"SVC, MMU on", SVC_CPSR, SCTLR_MMU_ON, 0xdead, LPAE, "SVC mode with MMU enabled", SCTLR_MMU_ON, EFI_SUCCESS},
      {"SVC, MMU off", SVC_CPSR, SCTLR_MMU_OFF, 0xdead, LPAE, "SVC mode with MMU disabled", SCTLR_MMU_OFF,
       EFI_SUCCESS},
      {"HYP with the HYP MMU on records HSCTLR", HYP_CPSR, SCTLR_MMU_OFF, HSCTLR_MMU_ON, LPAE,
       "HYP mode with MMU enabled", HSCTLR_MMU_ON, EFI_SUCCESS},
      {"HYP, HYP MMU off although SCTLR's is on", HYP_CPSR, SCTLR_MMU_ON, 0, LPAE, "HYP mode with MMU disabled", 0,
       EFI_SUCCESS},
      {"SYS counts as SVC", SYS_CPSR, SCTLR_MMU_ON, 0xdead, LPAE, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_SUCCESS},
      {"VMSA 4 (no LPAE) refused", SVC_CPSR, SCTLR_MMU_ON, 0, 0x10201104, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_UNSUPPORTED},
      {"VMSA 6 accepted", SVC_CPSR, SCTLR_MMU_ON, 0, 0x00000006, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_SUCCESS},
      {"VMSA 7 accepted", SVC_CPSR, SCTLR_MMU_ON, 0, 0xFFFFFFF7, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_SUCCESS},
      {"VMSA 8 refused", SVC_CPSR, SCTLR_MMU_ON, 0, 0x00000008, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_UNSUPPORTED},
      {"VMSA 0 (no MMU) refused", SVC_CPSR, SCTLR_MMU_ON, 0, 0xFFFFFFF0, "SVC mode with MMU enabled", SCTLR_MMU_ON,
       EFI_UNSUPPORTED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    set_cpu(r.cpsr, r.sctlr, r.hsctlr, r.id_mmfr0);
    fw.console_calls.clear();
    cpu_state_record_ptr = nullptr;
    // "quiet" cannot reach this early step: the log level is still 7.
    ASSERT_EQ(stub_log_level, STUB_LOG_LEVEL_DEFAULT);
    EXPECT_EQ(check_cpu_and_record_state(), r.status);
    std::string expected = std::string("EFI stub: Entering in ") + r.mode_message + "\r\n";
    if (r.status == EFI_SUCCESS) {
      EXPECT_EQ(fw.console_ascii(), expected);
      const cpu_state_record* record = installed();
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record, cpu_state_record_ptr);
      EXPECT_EQ(record->entry_cpsr, r.cpsr);
      EXPECT_EQ(record->entry_control, r.recorded_control);
      ASSERT_EQ(fw.pool.size(), 1u);
      EXPECT_EQ(fw.pool.begin()->second.size, 16u);
      EXPECT_EQ(fw.pool.begin()->second.type, EfiLoaderData);
      // Take the table out again for the next row.
      EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&CPU_STATE_CONFIG_TABLE_GUID, nullptr), EFI_SUCCESS);
      free_pool(cpu_state_record_ptr);
    } else {
      expected += "EFI stub: ERROR: This LPAE kernel is not supported by your CPU\r\n";
      EXPECT_EQ(fw.console_ascii(), expected);
      EXPECT_EQ(installed(), nullptr) << "the table is removed again";
      EXPECT_TRUE(fw.pool.empty()) << "the record is freed";
      EXPECT_EQ(cpu_state_record_ptr, nullptr);
    }
  }
}

// AllocatePool and InstallConfigurationTable failing: their statuses come
// back, after the mode message and the step's own message; nothing stays.
TEST_F(CpuState, FirmwareFailures) {
  struct row {
    Service service;
    EFI_STATUS status;
    const char* message;
  } rows[] = {
      {Service::AllocatePool, EFI_OUT_OF_RESOURCES, "EFI stub: ERROR: allocate_pool() failed\r\n"},
      {Service::InstallConfigurationTable, EFI_OUT_OF_RESOURCES,
       "EFI stub: ERROR: install_configuration_table() failed\r\n"},
  };
  for (const row& r : rows) {
    fw.console_calls.clear();
    fw.fail(r.service, 1, r.status);
    EXPECT_EQ(check_cpu_and_record_state(), r.status);
    EXPECT_EQ(fw.console_ascii(), std::string("EFI stub: Entering in SVC mode with MMU enabled\r\n") + r.message);
    EXPECT_TRUE(fw.pool.empty());
    EXPECT_TRUE(fw.config_tables.empty());
  }
}

// After ExitBootServices: the second half of the record, the first left
// alone, no firmware call and no output.
TEST_F(CpuState, AfterExit) {
  struct row {
    uint32_t cpsr, sctlr, hsctlr, control;
  } rows[] = {
      {0x600001d3 | 0xc0, SCTLR_MMU_ON, 0xdead, SCTLR_MMU_ON},
      {HYP_CPSR, SCTLR_MMU_OFF, HSCTLR_MMU_ON, HSCTLR_MMU_ON},
  };
  for (const row& r : rows) {
    set_cpu(SVC_CPSR, SCTLR_MMU_OFF, 0, LPAE);
    ASSERT_EQ(check_cpu_and_record_state(), EFI_SUCCESS);
    fw.boot_services_exited = true;  // any firmware call now fails the test
    fw.console_calls.clear();
    set_cpu(r.cpsr, r.sctlr, r.hsctlr, LPAE);
    record_cpu_state_after_exit();
    EXPECT_EQ(cpu_state_record_ptr->entry_cpsr, SVC_CPSR);
    EXPECT_EQ(cpu_state_record_ptr->entry_control, SCTLR_MMU_OFF);
    EXPECT_EQ(cpu_state_record_ptr->exit_cpsr, r.cpsr);
    EXPECT_EQ(cpu_state_record_ptr->exit_control, r.control);
    EXPECT_TRUE(fw.console_calls.empty());
    fw.boot_services_exited = false;
    EXPECT_EQ(fw.boot_services()->InstallConfigurationTable(&CPU_STATE_CONFIG_TABLE_GUID, nullptr), EFI_SUCCESS);
    free_pool(cpu_state_record_ptr);
  }
}

}  // namespace
