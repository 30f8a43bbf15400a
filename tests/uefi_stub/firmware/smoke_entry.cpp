// A test-only PE entry point, linked into a test image in place of
// stub_entry: it runs the stub's console, memory-map, configuration-table and
// allocation services under real firmware and ends QEMU through semihosting
// with a status whose bits name the steps that failed (0: all worked).
#include "lib/semihosting.h"
#include "tests/uefi_stub/firmware/qemu_exit.h"
#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"

namespace {

// One bit for each checked step, or-ed together in stub_entry, so that a later failure does not
// hide an earlier one: 0x02 | 0x08 = 0x0a means the memory map and the first-fit allocation both
// failed.
constexpr uint32_t FAILED_PRINT = 0x01;
constexpr uint32_t FAILED_MEMORY_MAP = 0x02;
constexpr uint32_t FAILED_DEVICE_TREE = 0x04;
constexpr uint32_t FAILED_FIRST_FIT = 0x08;
constexpr uint32_t FAILED_SIGNATURE = 0x10;
constexpr uint32_t FAILED_LOADED_IMAGE = 0x20;

// Compared with the result of read_be32, since a device tree header is stored big-endian.
constexpr uint32_t FDT_MAGIC = 0xd00dfeed;
// 34 MiB, that is 0x2200000 bytes. Allocation and release must both use this same size.
constexpr uint32_t KERNEL_RESERVATION = 34u << 20;

// Reads byte by byte, so neither the alignment of p nor the byte order of the CPU matters: d0 0d
// fe ed gives 0xd00dfeed. Each byte is widened first, because shifting a promoted int into its
// sign bit would be wrong.
uint32_t read_be32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Tells on the console whether any handle carries the protocol of guid, so
// that the GUIDs are checked against what real firmware offers.
void probe_protocol(const char* name, EFI_GUID guid) {
  UINTN size = 0;
  // With no buffer and size 0 the firmware can only report the space needed, so
  // EFI_BUFFER_TOO_SMALL means that a handle was found. Absence is printed but is no failure, as
  // firmware differs in what it offers.
  const EFI_STATUS status =
      system_table->BootServices->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr);
  uefi_stub::stub_print(STUB_INFO "smoke: protocol %s %s\n", name,
                        status == EFI_BUFFER_TOO_SMALL ? "present" : "absent");
}

// The runtime-properties table (U-Boot publishes one) and the SecureBoot
// variable (EDK2 has one): checks of two more GUIDs.
void probe_tables_and_variables() {
  const void* rt = uefi_stub::find_config_table(EFI_RT_PROPERTIES_TABLE_GUID);
  if (rt == nullptr) {
    uefi_stub::stub_print(STUB_INFO "smoke: table RT_PROPERTIES absent\n");
  } else {
    uefi_stub::stub_print(STUB_INFO "smoke: table RT_PROPERTIES present, supported 0x%x\n",
                          static_cast<unsigned>(static_cast<const EFI_RT_PROPERTIES_TABLE*>(rt)->RuntimeServicesSupported));
  }
  // Spelled out unit by unit, so the closing 0 has to be given by hand; GetVariable relies on it
  // to find the end of the name.
  CHAR16 name[] = {'S', 'e', 'c', 'u', 'r', 'e', 'B', 'o', 'o', 't', 0};
  EFI_GUID vendor = EFI_GLOBAL_VARIABLE;
  // Starts at a value that is neither 0 nor 1, so that a success which stored nothing would show
  // up as 255 in the log.
  uint8_t value = 0xFF;
  UINTN size = sizeof value;
  const EFI_STATUS status = system_table->RuntimeServices->GetVariable(name, &vendor, nullptr, &size, &value);
  if (status == EFI_SUCCESS) {
    uefi_stub::stub_print(STUB_INFO "smoke: variable SecureBoot present, %u\n", static_cast<unsigned>(value));
  } else {
    // Every status other than success ends up here; the code in parentheses tells a missing
    // variable from another error.
    uefi_stub::stub_print(STUB_INFO "smoke: variable SecureBoot absent (0x%x)\n", static_cast<unsigned>(status));
  }
}

// The image's load options through EFI_LOADED_IMAGE_PROTOCOL, printed as
// UTF-8 with the formatter's %.*ls.
uint32_t check_loaded_image(EFI_HANDLE image_handle) {
  EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  void* interface = nullptr;
  if (system_table->BootServices->HandleProtocol(image_handle, &guid, &interface) != EFI_SUCCESS) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: smoke: no loaded image protocol\n");
    return FAILED_LOADED_IMAGE;
  }
  const EFI_LOADED_IMAGE_PROTOCOL* image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  // LoadOptionsSize counts bytes while the precision of %.*ls counts 16-bit units: 20 bytes give
  // 10. The precision also bounds the read, so the options need no terminator.
  const int units = static_cast<int>(image->LoadOptionsSize / sizeof(CHAR16));
  uefi_stub::stub_print(STUB_INFO "smoke: load options [%.*ls], image of %u bytes\n", units,
                        static_cast<const CHAR16*>(image->LoadOptions),
                        static_cast<unsigned>(image->ImageSize));
  // Empty load options are fine; only an image size of zero counts as a failure.
  return image->ImageSize != 0 ? 0 : FAILED_LOADED_IMAGE;
}

uint32_t check_memory_map() {
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0, desc_size = 0, buffer_size = 0, map_key = 0;
  UINT32 desc_ver = 0;
  // Bundles the addresses of the locals above, through which get_memory_map delivers its results.
  // The map it allocates is owned here and freed at the end.
  const uefi_stub::memory_map_refs refs = {&map, &map_size, &desc_size, &desc_ver, &map_key, &buffer_size};
  const EFI_STATUS status = uefi_stub::get_memory_map(&refs);
  if (status != EFI_SUCCESS) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: smoke: get_memory_map: 0x%x\n", status);
    return FAILED_MEMORY_MAP;
  }
  uint32_t conventional_pages = 0;
  // Entries are desc_size bytes apart, which may exceed sizeof(EFI_MEMORY_DESCRIPTOR), so plain
  // array indexing would drift. With 48-byte descriptors, entry 2 starts at byte 96.
  for (UINTN i = 0; i < map_size / desc_size; ++i) {
    const EFI_MEMORY_DESCRIPTOR d = uefi_stub::memory_descriptor_at(map, desc_size, i);
    if (d.Type == EfiConventionalMemory) {
      conventional_pages += static_cast<uint32_t>(d.NumberOfPages);
    }
  }
  // UEFI pages are 4 KiB, so 256 of them make one MiB: 32768 pages shift down to 128.
  uefi_stub::stub_print(STUB_INFO "smoke: memory map %u descriptors of %u bytes (version %u), %u spare, %u MiB free\n",
                        map_size / desc_size, desc_size, desc_ver, (buffer_size - map_size) / desc_size,
                        conventional_pages >> 8);
  // Demands room for eight more descriptors, as the map can grow between fetching it and using it.
  // With 48-byte descriptors and a 1920-byte map, the buffer must hold at least 2304 bytes.
  const bool good = desc_size >= sizeof(EFI_MEMORY_DESCRIPTOR) && buffer_size - map_size >= 8 * desc_size &&
                    conventional_pages != 0;
  system_table->BootServices->FreePool(map);
  return good ? 0 : FAILED_MEMORY_MAP;
}

}  // namespace

// Runs the steps in sequence without stopping at a failure, so one boot reports on all of them.
// system_table is set first because the helpers depend on it.
extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  uint32_t failed = 0;
  if (table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) {
    failed |= FAILED_SIGNATURE;
  }
  const CHAR16 units[] = {'U', 'T', 'F', '-', '1', '6', 0};
  const int32_t printed = uefi_stub::stub_print(STUB_INFO "smoke: levelled message %d %ls %llu %#x\n", -42, units,
                                                18446744073709551615ull, 0xbeefu);
  // The count covers the formatted text with its newline but not the level prefix: 24 characters
  // up to the first number, then "-42 " (4), "UTF-16 " (7), the 20 digits and a space (21),
  // "0xbeef" (6) and the newline make 63. Any change to the message changes this number.
  if (printed != 63) {
    failed |= FAILED_PRINT;
  }
  // A suppressed message must report 0 characters; this relies on the console level leaving debug
  // output off.
  if (uefi_stub::stub_print(STUB_DEBUG "DEBUG: smoke: this must not be shown\n") != 0) {
    failed |= FAILED_PRINT;
  }

  failed |= check_loaded_image(image_handle);
  failed |= check_memory_map();
  probe_protocol("GRAPHICS_OUTPUT", EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID);
  probe_protocol("RNG", EFI_RNG_PROTOCOL_GUID);
  probe_protocol("LOAD_FILE2", EFI_LOAD_FILE2_PROTOCOL_GUID);
  probe_protocol("PCI_IO", EFI_PCI_IO_PROTOCOL_GUID);
  probe_protocol("SIMPLE_FILE_SYSTEM", EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
  probe_protocol("DEVICE_PATH", EFI_DEVICE_PATH_PROTOCOL_GUID);
  probe_protocol("SIMPLE_TEXT_OUTPUT", EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID);
  probe_protocol("TCG2", EFI_TCG2_PROTOCOL_GUID);
  probe_tables_and_variables();

  const void* fdt = uefi_stub::find_config_table(EFI_DTB_TABLE_GUID);
  // The null test guards the read of the magic.
  if (fdt == nullptr || read_be32(fdt) != FDT_MAGIC) {
    failed |= FAILED_DEVICE_TREE;
  } else {
    // The word at offset 4 of the header is the total size of the tree, big-endian like the magic.
    uefi_stub::stub_print(STUB_INFO "smoke: device tree at 0x%08x, %u bytes\n", uefi_stub::pointer_to_address(fdt),
                          read_be32(static_cast<const uint8_t*>(fdt) + 4));
  }

  uint32_t reserved = 0;
  const EFI_STATUS status = uefi_stub::allocate_first_fit_above(KERNEL_RESERVATION, 0x1000, &reserved, 0);
  // Success alone is not enough, the address must also be a multiple of 4 KiB: 0x40201000 passes,
  // 0x40200800 leaves 0x800 and fails.
  if (status != EFI_SUCCESS || reserved % 0x1000 != 0) {
    uefi_stub::stub_print(STUB_ERROR "ERROR: smoke: allocate_first_fit_above: 0x%x\n", status);
    failed |= FAILED_FIRST_FIT;
  } else {
    uefi_stub::stub_print(STUB_INFO "smoke: reserved 34 MiB at 0x%08x\n", reserved);
    // Given back only on this branch, where reserved holds an address that was really allocated.
    uefi_stub::free_pages_of(KERNEL_RESERVATION, reserved);
  }

  uefi_stub::stub_print(STUB_INFO "smoke: done, status 0x%02x\n", failed);
  exit_qemu(failed);
}
