// The boot flow of the UEFI boot stub: from the firmware's call of the PE
// entry point to the jump into the boot program, calling the stub's parts in
// a fixed order. Fatal steps end in the failure exit, which frees what the
// flow itself took, newest first, each once; non-fatal ones let the boot go
// on without what they would have given.
#include "uefi_stub/stub_entry.h"

#include "uefi_stub/command_line.h"
#include "uefi_stub/console.h"
#include "uefi_stub/cpu_state.h"
#include "uefi_stub/exit_boot.h"
#include "uefi_stub/fdt_update.h"
#include "uefi_stub/file_loading.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/kernel_region.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/rng_seed.h"
#include "uefi_stub/secure_boot.h"
#include "uefi_stub/text.h"
#include "uefi_stub/tpm_event_log.h"

namespace uefi_stub {

uint32_t initrd_address_limit(uint32_t image_address) {
  const uint64_t limit = static_cast<uint64_t>(image_address & ~(INITRD_WINDOW_ALIGN - 1)) + INITRD_WINDOW_SIZE;
  return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

namespace {

// The option word that names device-tree files, in UTF-16 without a NUL.
constexpr CHAR16 DTB_OPTION_WORD[] = {'d', 't', 'b', '='};
constexpr uint32_t NO_LIMIT = 0xFFFFFFFFu;
// Byte 8 of EFI_PROPERTIES_TABLE, bit 0: runtime regions keep virtual = physical.
constexpr uint64_t PROPERTIES_RUNTIME_IDENTITY = EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA;
// Offset of the total size in a device tree's header (big-endian).
constexpr uint32_t FDT_TOTALSIZE_OFFSET = 4;

uint32_t read_be32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// What the flow has taken so far, for the failure exit.
struct flow_allocations {
  char* command_line;
  framebuffer_record* framebuffer;
  uint32_t reserve_addr;
  uint32_t reserve_size;
  uint32_t file_tree;  // a tree loaded from "dtb=" files (pages), or 0
  uint32_t file_tree_size;
  uint32_t initrd;
  uint32_t initrd_size;
};

// Frees, newest first, everything in `taken`: the initrd, a tree from
// files, the kernel reservation, the frame-buffer record (its table removed
// first) and the command line. Never the new tree, never the firmware's.
EFI_STATUS fail_boot(const flow_allocations& taken, EFI_STATUS status) {
  free_pages_of(taken.initrd_size, taken.initrd);
  free_pages_of(taken.file_tree_size, taken.file_tree);
  free_pages_of(taken.reserve_size, taken.reserve_addr);
  free_framebuffer_record(taken.framebuffer);
  if (taken.command_line != nullptr) system_table->BootServices->FreePool(taken.command_line);
  return status;
}

// Step 7: the frame buffer is described only when some handle carries the
// graphics output protocol; any failure leaves the boot without it.
framebuffer_record* describe_framebuffer() {
  EFI_GUID gop = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  UINTN size = 0;
  if (system_table->BootServices->LocateHandle(ByProtocol, &gop, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
    return nullptr;
  framebuffer_record* record = allocate_framebuffer_record();
  if (record == nullptr) return nullptr;
  if (configure_graphics_output(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size) != EFI_SUCCESS) {
    free_framebuffer_record(record);
    return nullptr;
  }
  return record;
}

// Steps 14 and 15: the firmware's property tables.
void apply_firmware_properties() {
  const void* properties = find_config_table(EFI_PROPERTIES_TABLE_GUID);
  runtime_map_is_identity =
      properties != nullptr &&
      (static_cast<const EFI_PROPERTIES_TABLE*>(properties)->MemoryProtectionAttribute & PROPERTIES_RUNTIME_IDENTITY) != 0;
  const void* rt_properties = find_config_table(EFI_RT_PROPERTIES_TABLE_GUID);
  if (rt_properties != nullptr &&
      (static_cast<const EFI_RT_PROPERTIES_TABLE*>(rt_properties)->RuntimeServicesSupported &
       EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0)
    novamap_flag = 1;
}

// Step 16: an empty memory-reservation list for the kernel; never fatal.
void install_memreserve_table() {
  EFI_BOOT_SERVICES* bs = system_table->BootServices;
  void* buffer = nullptr;
  if (bs->AllocatePool(EfiLoaderData, sizeof(memreserve_record), &buffer) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to allocate memreserve entry!\n");
    return;
  }
  memreserve_record* record = static_cast<memreserve_record*>(buffer);
  record->size = 0;
  record->count = 0;
  record->next = 0;
  EFI_GUID guid = MEMRESERVE_CONFIG_TABLE_GUID;
  if (bs->InstallConfigurationTable(&guid, record) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to install memreserve config table!\n");
    // Nobody can find a list that was not published: give it back.
    bs->FreePool(record);
  }
}

}  // namespace
}  // namespace uefi_stub

using namespace uefi_stub;

// Weak so that a test image can link an entry of its own in its place.
extern "C" __attribute__((weak)) EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  // 1. The system table, before anything reads it.
  system_table = table;
  if (table == nullptr || table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES* bs = table->BootServices;
  flow_allocations taken{};

  // 2. CPU state and the LPAE check (their messages are their own).
  EFI_STATUS status = check_cpu_and_record_state();
  if (status != EFI_SUCCESS) return status;

  // 3. The loaded image.
  EFI_GUID loaded_image_guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  void* interface = nullptr;
  status = bs->HandleProtocol(image_handle, &loaded_image_guid, &interface);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to get loaded image protocol\n");
    return status;
  }
  EFI_LOADED_IMAGE_PROTOCOL* image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);

  // 4., 5. The command line and the options it carries.
  uint32_t command_line_size = 0;
  taken.command_line = convert_command_line(image, &command_line_size);
  if (taken.command_line == nullptr) {
    stub_print(STUB_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
    return EFI_OUT_OF_RESOURCES;
  }
  status = apply_command_line_options(taken.command_line);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to parse options\n");
    return fail_boot(taken, status);
  }

  // 6., 7. The banner, then the frame buffer (silent when there is none).
  stub_print(STUB_INFO "Booting Morvo Kernel...\n");
  taken.framebuffer = describe_framebuffer();

  // 8. The kernel's memory.
  uint32_t image_address = 0;
  uint32_t reserve_addr = 0;
  uint32_t reserve_size = 0;
  status = reserve_kernel_region(&image_address, &reserve_addr, &reserve_size);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to relocate kernel\n");
    return fail_boot(taken, status);
  }
  taken.reserve_addr = reserve_addr;
  taken.reserve_size = reserve_size;

  // 9. The TPM event log, whatever comes of it.
  install_tpm_event_log();

  // 10. Device-tree files, only while Secure Boot is known to be off.
  uint32_t tree_address = 0;
  uint32_t tree_size = 0;
  if (determine_secure_boot_status() == SECURE_BOOT_DISABLED) {
    status = load_files_from_command_line(image, DTB_OPTION_WORD, sizeof DTB_OPTION_WORD, NO_LIMIT, NO_LIMIT,
                                          &tree_address, &tree_size);
    if (status != EFI_SUCCESS) {
      stub_print(STUB_ERROR "ERROR: Failed to load device tree!\n");
      return fail_boot(taken, status);
    }
    taken.file_tree = tree_address;
    taken.file_tree_size = tree_size;
  } else if (strstr(taken.command_line, "dtb=") != nullptr) {
    stub_print(STUB_ERROR "ERROR: Ignoring DTB from command line.\n");
  }

  // 11. The tree to start from: files, else the firmware's, else none.
  const void* given_tree = address_to_pointer(tree_address);
  if (tree_address != 0) {
    stub_print(STUB_INFO "Using DTB from command line\n");
  } else {
    given_tree = get_fdt_from_config_table(&tree_size);
    if (given_tree != nullptr) {
      stub_print(STUB_INFO "Using DTB from configuration table\n");
    } else {
      tree_size = 0;
      stub_print(STUB_INFO "Generating empty DTB\n");
    }
  }

  // 12. The initrd; a failure leaves the boot without one.
  if (noinitrd_flag == 0) {
    uint32_t initrd = 0;
    uint32_t initrd_size = 0;
    status = load_initrd_from_device_path(&initrd, &initrd_size, initrd_address_limit(image_address));
    if (status != EFI_SUCCESS) {
      stub_print(STUB_ERROR "ERROR: Failed to load initrd!\n");
    } else {
      taken.initrd = initrd;
      taken.initrd_size = initrd_size;
    }
  }

  // 13.-16. Seed, property tables, the reservation list.
  install_rng_seed();
  apply_firmware_properties();
  install_memreserve_table();

  // 17. The kernel's tree, then out of boot services. The given tree's
  // variable keeps its value on failure: the new tree is never ours to free.
  void* new_tree = nullptr;
  status = update_fdt_and_exit_boot_services(image_handle, &new_tree, taken.initrd, taken.initrd_size,
                                             taken.command_line, given_tree, tree_size);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to update FDT and exit boot services\n");
    return fail_boot(taken, status);
  }

  // 18., 19. No firmware call and no message from here on.
  record_cpu_state_after_exit();
  reenter_from_uefi_stub(image_address, pointer_to_address(new_tree),
                         read_be32(static_cast<const uint8_t*>(new_tree) + FDT_TOTALSIZE_OFFSET));
}
