// A test-only PE entry point, linked into a test image in place of
// stub_entry: under real firmware it runs the stub's CPU check, kernel
// region, TPM event log, random seed and Secure Boot steps, leaves boot
// services, records the CPU state after the exit and reports everything;
// then it ends QEMU through semihosting with a status whose bits name the
// steps that failed (0: all worked).
//
// Console lines (before the exit), each led by "EFI stub: state: ":
//   cpu entry cpsr 0x... control 0x...
//   kernel footprint image N bss N
//   kernel region image 0x... reserve 0x... size 0x...
//   tpm none | tpm format F log_size N final_events_size N first 0x... last 0x...
//   tpm header tcg2, N events walked to the last, copy equal
//   rng none | rng size N bytes HEX...
//   secure boot state N
// Semihosting line (after the exit): "state: exit cpsr 0x... control 0x...".
#include "lib/semihosting.h"
#include "tests/uefi_stub/firmware/qemu_exit.h"
#include "uefi_stub/byte_order.h"
#include "uefi_stub/console.h"
#include "uefi_stub/cpu_state.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/format.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/kernel_region.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/rng_seed.h"
#include "uefi_stub/secure_boot.h"
#include "uefi_stub/string_routines.h"
#include "uefi_stub/tpm_event_log.h"

namespace {

constexpr uint32_t FAILED_CPU = 0x01;
constexpr uint32_t FAILED_KERNEL_REGION = 0x02;
constexpr uint32_t FAILED_TPM = 0x04;
constexpr uint32_t FAILED_RNG = 0x08;
constexpr uint32_t FAILED_EXIT = 0x10;

// The installed event-log table against the firmware's own log: the TCG 2
// format, its header event first, every event from the header on measured
// to land exactly on the firmware's last entry, log_size ending exactly
// after it, and the copy equal to the firmware's bytes.
uint32_t check_tpm_event_log() {
  EFI_GUID guid = EFI_TCG2_PROTOCOL_GUID;
  void* interface = nullptr;
  if (system_table->BootServices->LocateProtocol(&guid, nullptr, &interface) != EFI_SUCCESS) {
    uefi_stub::stub_print(STUB_INFO "state: tpm none\n");
    return 0;
  }
  EFI_TCG2_PROTOCOL* tcg2 = static_cast<EFI_TCG2_PROTOCOL*>(interface);
  EFI_PHYSICAL_ADDRESS first = 0, last = 0;
  BOOLEAN truncated = 0;
  const EFI_STATUS status = tcg2->GetEventLog(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &first, &last, &truncated);
  const event_log_record* record =
      static_cast<const event_log_record*>(uefi_stub::find_config_table(uefi_stub::EVENT_LOG_CONFIG_TABLE_GUID));
  if (status != EFI_SUCCESS || first == 0 || record == nullptr) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: state: tpm log 0x%x at 0x%x, table %p\n", status,
                          static_cast<uint32_t>(first), record);
    return FAILED_TPM;
  }
  uefi_stub::stub_print(STUB_INFO "state: tpm format %u log_size %u final_events_size %u first 0x%x last 0x%x\n",
                        record->log_format, record->log_size, record->final_events_size,
                        static_cast<uint32_t>(first), static_cast<uint32_t>(last));
  const uint8_t* const log = static_cast<const uint8_t*>(uefi_stub::address_to_pointer(static_cast<uint32_t>(first)));
  const uint8_t* const last_event = static_cast<const uint8_t*>(uefi_stub::address_to_pointer(static_cast<uint32_t>(last)));
  bool good = record->log_format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 && uefi_stub::read_le32(log) == 0 && uefi_stub::read_le32(log + 4) == 3 &&
              memcmp(log + uefi_stub::TCG2_LOG_HEADER_SIGNATURE_OFFSET, uefi_stub::TCG2_LOG_HEADER_SIGNATURE,
                     sizeof uefi_stub::TCG2_LOG_HEADER_SIGNATURE) == 0;
  // The header is a TCG_PCR_EVENT; every later event a TCG_PCR_EVENT2.
  const uint8_t* p = log + 32 + uefi_stub::read_le32(log + 28);
  uint32_t events = 1;
  while (good && p < last_event) {
    const uint32_t size = uefi_stub::tcg2_event_size(p, log);
    good = size != 0;
    p += size;
    ++events;
  }
  const uint32_t last_size = last_event == log ? 0 : uefi_stub::tcg2_event_size(last_event, log);
  good = good && p == last_event && last_event + last_size == log + record->log_size &&
         memcmp(record->log_bytes, log, record->log_size) == 0;
  uefi_stub::stub_print(STUB_INFO "state: tpm header %s, %u events walked to the last, copy %s\n",
                        good ? "tcg2" : "wrong", events, good ? "equal" : "wrong");
  return good ? 0 : FAILED_TPM;
}

uint32_t check_rng_seed() {
  const EFI_STATUS status = uefi_stub::install_rng_seed();
  const rng_seed_record* seed =
      static_cast<const rng_seed_record*>(uefi_stub::find_config_table(uefi_stub::RNG_SEED_CONFIG_TABLE_GUID));
  if (status == EFI_NOT_FOUND && seed == nullptr) {
    uefi_stub::stub_print(STUB_INFO "state: rng none\n");
    return 0;
  }
  if (status != EFI_SUCCESS || seed == nullptr) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: state: install_rng_seed 0x%x\n", status);
    return FAILED_RNG;
  }
  char hex[2 * uefi_stub::RNG_SEED_FRESH_BYTES + 1];
  for (uint32_t i = 0; i < uefi_stub::RNG_SEED_FRESH_BYTES; ++i) {
    uefi_stub::snprintf(hex + 2 * i, 3, "%02x", seed->bits[i]);
  }
  uefi_stub::stub_print(STUB_INFO "state: rng size %u bytes %s\n", seed->size, hex);
  return seed->size >= uefi_stub::RNG_SEED_FRESH_BYTES ? 0 : FAILED_RNG;
}

// Reads the map and leaves boot services (one retry on a stale key).
bool exit_boot_services(EFI_HANDLE image_handle) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    UINTN map_size = 0, desc_size = 0, buffer_size = 0, map_key = 0;
    UINT32 desc_ver = 0;
    const uefi_stub::memory_map_refs refs = {&map, &map_size, &desc_size, &desc_ver, &map_key, &buffer_size};
    if (uefi_stub::get_memory_map(&refs) != EFI_SUCCESS) {
      return false;
    }
    if (system_table->BootServices->ExitBootServices(image_handle, map_key) == EFI_SUCCESS) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  uint32_t failed = 0;

  const EFI_STATUS cpu = uefi_stub::check_cpu_and_record_state();
  if (cpu != EFI_SUCCESS) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: state: check_cpu_and_record_state 0x%x\n", cpu);
    exit_qemu(FAILED_CPU);
  }
  uefi_stub::stub_print(STUB_INFO "state: cpu entry cpsr 0x%08x control 0x%08x\n", cpu_state_record_ptr->entry_cpsr,
                        cpu_state_record_ptr->entry_control);

  const uefi_stub::kernel_footprint footprint = uefi_stub::image_kernel_footprint();
  uefi_stub::stub_print(STUB_INFO "state: kernel footprint image %u bss %u\n", footprint.image_size,
                        footprint.bss_size);
  uint32_t image = 0, reserve = 0, size = 0;
  if (uefi_stub::reserve_kernel_region(&image, &reserve, &size) != EFI_SUCCESS) {
    failed |= FAILED_KERNEL_REGION;
  } else {
    uefi_stub::stub_print(STUB_INFO "state: kernel region image 0x%08x reserve 0x%08x size 0x%x\n", image, reserve,
                          size);
  }

  uefi_stub::install_tpm_event_log();
  failed |= check_tpm_event_log();
  failed |= check_rng_seed();
  uefi_stub::stub_print(STUB_INFO "state: secure boot state %u\n",
                        static_cast<unsigned>(uefi_stub::determine_secure_boot_status()));

  if (!exit_boot_services(image_handle)) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: state: ExitBootServices failed\n");
    exit_qemu(failed | FAILED_EXIT);
  }
  uefi_stub::record_cpu_state_after_exit();
  char line[96];
  uefi_stub::snprintf(line, sizeof line, "state: exit cpsr 0x%08x control 0x%08x\n", cpu_state_record_ptr->exit_cpsr,
                      cpu_state_record_ptr->exit_control);
  semihosting_call(SEMIHOSTING_SYS_WRITE0, line);
  exit_qemu(failed);
}
