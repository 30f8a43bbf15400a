// A test-only PE entry point for the exit from boot services under real
// firmware: it loads the initrd through LoadFile2 and "dtb=" files from its
// own volume, builds the kernel's tree and leaves boot services with the
// stub's own routines, then checks the final memory map, the runtime map
// that SetVirtualAddressMap was handed, the tree and (when asked) the PCI
// bridges' Bus Master Enable bits, and ends QEMU through semihosting with a
// status whose bits name the checks that failed (0: all passed).
//
// What the load options ask for (as the run script passes them):
//   "pci"      switch bus mastering off before the exit and check the bridges
//   "initrd="  an initrd must be offered (EDK2's -initrd)
//   nothing    a disk boot: the files named below are loaded from the volume
//              the image came from, and their tree is the one given
#include "lib/fdt/libfdt.h"
#include "lib/semihosting.h"
#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/exit_boot.h"
#include "uefi_stub/fdt_update.h"
#include "uefi_stub/file_loading.h"
#include "uefi_stub/format.h"
#include "uefi_stub/globals.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/pci_bus_master.h"
#include "uefi_stub/string_routines.h"

namespace {

using namespace uefi_stub;

constexpr uint32_t FAILED_SETUP = 0x01;
constexpr uint32_t FAILED_INITRD = 0x02;
constexpr uint32_t FAILED_FILES = 0x04;
constexpr uint32_t FAILED_EXIT = 0x08;
constexpr uint32_t FAILED_FINAL_MAP = 0x10;
constexpr uint32_t FAILED_RUNTIME_MAP = 0x20;
constexpr uint32_t FAILED_TREE = 0x40;
constexpr uint32_t FAILED_PCI = 0x80;

constexpr uint32_t MAX_BRIDGES = 8;
const char COMMAND_LINE[] = "smoke-exit console=ttyAMA0";
// The disk boot's load options: a leading slash, subfolders, both kinds of
// separator, and a second file whose bytes follow the tree's.
const char16_t DISK_OPTIONS[] = u"dtb=/dtbs/sub/board.dtb quiet dtb=\\extra\\pad.bin";
const CHAR16 DTB_WORD[] = {'d', 't', 'b', '='};

struct bridge {
  UINTN bus, device, function;
  uint16_t command_before;
};

// What the wrappers of two firmware services saw (zeroed by the loader).
struct recorded_calls {
  EFI_STATUS(EFIAPI* exit_boot_services)(EFI_HANDLE, UINTN);
  EFI_STATUS(EFIAPI* set_virtual_address_map)(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*);
  uint32_t exit_calls;
  uint32_t virtual_map_calls;
  EFI_STATUS virtual_map_status;
  UINTN virtual_map_size, virtual_map_desc_size;
  EFI_MEMORY_DESCRIPTOR* virtual_map;
};
recorded_calls recorded;

EFI_STATUS EFIAPI counting_exit_boot_services(EFI_HANDLE image, UINTN key) {
  ++recorded.exit_calls;
  return recorded.exit_boot_services(image, key);
}

EFI_STATUS EFIAPI recording_set_virtual_address_map(UINTN size, UINTN desc_size, UINT32 version,
                                                    EFI_MEMORY_DESCRIPTOR* map) {
  ++recorded.virtual_map_calls;
  recorded.virtual_map_size = size;
  recorded.virtual_map_desc_size = desc_size;
  recorded.virtual_map = map;
  recorded.virtual_map_status = recorded.set_virtual_address_map(size, desc_size, version, map);
  return recorded.virtual_map_status;
}

// After ExitBootServices the firmware console is gone: semihosting prints.
void say(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  semihosting_call(SEMIHOSTING_SYS_WRITE0, line);
}

[[noreturn]] void exit_qemu(uint32_t status) {
  const uint32_t block[2] = {SEMIHOSTING_ADP_STOPPED_APPLICATION_EXIT, status};
  for (;;) {
    semihosting_call(SEMIHOSTING_SYS_EXIT_EXTENDED, block);
  }
}

bool options_contain(const EFI_LOADED_IMAGE_PROTOCOL* image, const char* word) {
  const uint8_t* text = static_cast<const uint8_t*>(image->LoadOptions);
  const uint32_t units = image->LoadOptionsSize / 2;
  const uint32_t length = strlen(word);
  for (uint32_t k = 0; text != nullptr && k + length <= units; ++k) {
    uint32_t i = 0;
    while (i < length && text[2 * (k + i)] == static_cast<uint8_t>(word[i]) && text[2 * (k + i) + 1] == 0) {
      ++i;
    }
    if (i == length) {
      return true;
    }
  }
  return false;
}

uint32_t be32_at(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint64_t chosen_u64(const void* tree, const char* name) {
  int length = 0;
  const void* value = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), name, &length);
  if (value == nullptr || length != 8) {
    return ~0ull;
  }
  return (uint64_t{be32_at(value)} << 32) | be32_at(static_cast<const uint8_t*>(value) + 4);
}

uint32_t chosen_u32(const void* tree, const char* name) {
  int length = 0;
  const void* value = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), name, &length);
  return value != nullptr && length == 4 ? be32_at(value) : ~0u;
}

// The sum that the run script computes over the initrd file as well.
uint32_t smoke_hash(const uint8_t* data, uint32_t size) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < size; ++i) {
    h = h * 31 + data[i];
  }
  return h;
}

// The ECAM window of the firmware's PCIe host (a root child "pcie@..."),
// or 0; the run script boots with highmem=off, which keeps it below 4 GiB.
uint32_t ecam_base(const void* fdt) {
  int depth = 0;
  for (int node = fdt_next_node(fdt, 0, &depth); node >= 0 && depth > 0; node = fdt_next_node(fdt, node, &depth)) {
    const char* name = fdt_get_name(fdt, node, nullptr);
    int length = 0;
    const void* reg = fdt_getprop(fdt, node, "reg", &length);
    if (depth == 1 && name != nullptr && memcmp(name, "pcie@", 5) == 0 && reg != nullptr && length >= 8) {
      return be32_at(static_cast<const uint8_t*>(reg) + 4);  // #address-cells 2: the low word
    }
  }
  return 0;
}

uint16_t ecam_command(uint32_t ecam, const bridge& b) {
  const uint32_t address = ecam + (b.bus << 20) + (b.device << 15) + (b.function << 12) + PCI_COMMAND_OFFSET;
  return *reinterpret_cast<volatile uint16_t*>(address_to_pointer(address));
}

// Every PCI-to-PCI bridge the firmware knows, with its command word now.
uint32_t find_bridges(bridge* bridges) {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_GUID guid = EFI_PCI_IO_PROTOCOL_GUID;
  EFI_HANDLE handles[64];
  UINTN size = sizeof handles;
  if (bs->LocateHandle(ByProtocol, &guid, nullptr, &size, handles) != EFI_SUCCESS) {
    return 0;
  }
  uint32_t count = 0;
  for (UINTN i = 0; i < size / sizeof(EFI_HANDLE) && count < MAX_BRIDGES; ++i) {
    void* interface = nullptr;
    if (bs->HandleProtocol(handles[i], &guid, &interface) != EFI_SUCCESS) {
      continue;
    }
    EFI_PCI_IO_PROTOCOL* pci = static_cast<EFI_PCI_IO_PROTOCOL*>(interface);
    uint16_t class_word = 0, command = 0;
    UINTN segment = 0;
    bridge& b = bridges[count];
    if (pci->Pci.Read(pci, EfiPciIoWidthUint16, PCI_CLASS_OFFSET, 1, &class_word) != EFI_SUCCESS ||
        class_word != PCI_CLASS_BRIDGE_PCI ||
        pci->Pci.Read(pci, EfiPciIoWidthUint16, PCI_COMMAND_OFFSET, 1, &command) != EFI_SUCCESS ||
        pci->GetLocation(pci, &segment, &b.bus, &b.device, &b.function) != EFI_SUCCESS) {
      continue;
    }
    b.command_before = command;
    stub_print(STUB_INFO "smoke: bridge %u:%u.%u command 0x%04x\n", b.bus, b.device, b.function, command);
    ++count;
  }
  return count;
}

// The final map as the tree names it, and the runtime map handed over.
uint32_t check_maps(const void* tree, UINTN expected_desc_size) {
  uint32_t failed = 0;
  const uint64_t start = chosen_u64(tree, CHOSEN_MMAP_START);
  const uint32_t size = chosen_u32(tree, CHOSEN_MMAP_SIZE);
  const uint32_t desc_size = chosen_u32(tree, CHOSEN_MMAP_DESC_SIZE);
  const uint32_t version = chosen_u32(tree, CHOSEN_MMAP_DESC_VER);
  say("smoke: final map at 0x%llx, %u bytes, descriptors of %u bytes, version %u\n", start, size, desc_size,
      version);
  if (start >> 32 != 0 || desc_size != expected_desc_size || desc_size < sizeof(EFI_MEMORY_DESCRIPTOR) ||
      version != EFI_MEMORY_DESCRIPTOR_VERSION || size == 0 || size % desc_size != 0) {
    return FAILED_FINAL_MAP;
  }
  const uint8_t* map = static_cast<const uint8_t*>(address_to_pointer(static_cast<uint32_t>(start)));
  const bool virtual_map = recorded.virtual_map_calls == 1 && recorded.virtual_map_status == EFI_SUCCESS;
  uint32_t runtime = 0;
  uint64_t next_free = RUNTIME_VIRTUAL_BASE_INITIAL;
  for (uint32_t offset = 0; offset < size; offset += desc_size) {
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, map + offset, sizeof d);
    if ((d.Attribute & EFI_MEMORY_RUNTIME) == 0) {
      continue;
    }
    // Packed from the base in map order, each keeping its offset in 64 KiB.
    const bool placed = virtual_map ? d.VirtualStart >= next_free &&
                                          (d.VirtualStart & (RUNTIME_SMALL_ALIGN - 1)) ==
                                              (d.PhysicalStart & (RUNTIME_SMALL_ALIGN - 1))
                                    : d.VirtualStart == 0;
    say("smoke: runtime region type %u at 0x%llx, %llu pages, virtual 0x%llx%s\n", d.Type, d.PhysicalStart,
        d.NumberOfPages, d.VirtualStart, placed ? "" : " (misplaced)");
    if (!placed) {
      failed |= FAILED_FINAL_MAP;
    }
    next_free = d.VirtualStart + (d.NumberOfPages << EFI_PAGE_SHIFT);
    const uint8_t* copy = reinterpret_cast<const uint8_t*>(recorded.virtual_map) + runtime * desc_size;
    if (recorded.virtual_map == nullptr || (runtime + 1) * desc_size > recorded.virtual_map_size ||
        memcmp(copy, map + offset, desc_size) != 0) {
      failed |= FAILED_RUNTIME_MAP;
    }
    ++runtime;
  }
  say("smoke: %u runtime regions; SetVirtualAddressMap called %u time(s) with %u descriptors, status 0x%x\n",
      runtime, recorded.virtual_map_calls, recorded.virtual_map_desc_size == 0 ? 0 : recorded.virtual_map_size / desc_size,
      recorded.virtual_map_status);
  if (runtime == 0 || recorded.virtual_map_calls != 1 || recorded.virtual_map_desc_size != desc_size ||
      recorded.virtual_map_size != runtime * desc_size) {
    failed |= FAILED_RUNTIME_MAP;
  }
  return failed;
}

}  // namespace

extern "C" EFI_STATUS stub_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
  system_table = table;
  EFI_BOOT_SERVICES* const bs = table->BootServices;
  uint32_t failed = 0;

  EFI_GUID loaded_image_guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  void* interface = nullptr;
  if (bs->HandleProtocol(image_handle, &loaded_image_guid, &interface) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: smoke: no loaded image protocol\n");
    exit_qemu(FAILED_SETUP);
  }
  EFI_LOADED_IMAGE_PROTOCOL* const image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  const bool disk_boot = image->LoadOptionsSize == 0;
  const bool pci = options_contain(image, "pci");
  const bool initrd_expected = options_contain(image, "initrd=");

  // The initrd: loaded when offered, and compared with the file's hash.
  uint32_t initrd = 0, initrd_size = 0;
  const EFI_STATUS initrd_status = load_initrd_from_device_path(&initrd, &initrd_size, 0xFFFFFFFFu);
  stub_print(STUB_INFO "smoke: initrd status 0x%x, %u bytes, hash 0x%08x\n", initrd_status, initrd_size,
             initrd_size == 0 ? 0 : smoke_hash(static_cast<const uint8_t*>(address_to_pointer(initrd)), initrd_size));
  if (initrd_status != EFI_SUCCESS || (initrd_size != 0) != initrd_expected) {
    failed |= FAILED_INITRD;
  }

  // The given tree: "dtb=" files on a disk boot, else the firmware's.
  const void* given = nullptr;
  uint32_t given_size = 0;
  if (disk_boot) {
    // A disk boot has no load options: the test hands the loader its own,
    // as a boot entry would.
    image->LoadOptions = const_cast<char16_t*>(DISK_OPTIONS);
    image->LoadOptionsSize = sizeof DISK_OPTIONS - sizeof(CHAR16);
    uint32_t files = 0;
    const EFI_STATUS status =
        load_files_from_command_line(image, DTB_WORD, sizeof DTB_WORD, ~0u, ~0u, &files, &given_size);
    stub_print(STUB_INFO "smoke: files status 0x%x, %u bytes\n", status, given_size);
    given = address_to_pointer(files);
    if (status != EFI_SUCCESS || files == 0 || fdt_check_header(given) != 0 || fdt_num_mem_rsv(given) == 0) {
      failed |= FAILED_FILES;
      given = nullptr;
    }
  } else {
    given = get_fdt_from_config_table(&given_size);
  }
  uint32_t firmware_tree_size = 0;
  const void* const firmware_tree = get_fdt_from_config_table(&firmware_tree_size);
  const uint32_t ecam = pci && firmware_tree != nullptr ? ecam_base(firmware_tree) : 0;

  bridge bridges[MAX_BRIDGES];
  uint32_t bridge_count = 0;
  if (pci) {
    bridge_count = find_bridges(bridges);
    stub_print(STUB_INFO "smoke: %u bridges, ECAM at 0x%08x\n", bridge_count, ecam);
    if (bridge_count == 0 || ecam == 0) {
      failed |= FAILED_PCI;
    }
    disable_early_pci_dma_flag = 1;
  }

  recorded.exit_boot_services = bs->ExitBootServices;
  bs->ExitBootServices = counting_exit_boot_services;
  recorded.set_virtual_address_map = table->RuntimeServices->SetVirtualAddressMap;
  table->RuntimeServices->SetVirtualAddressMap = recording_set_virtual_address_map;

  // The descriptor size the firmware uses, for the check after the exit.
  EFI_MEMORY_DESCRIPTOR* map = nullptr;
  UINTN map_size = 0, desc_size = 0, buffer_size = 0;
  const memory_map_refs refs = {&map, &map_size, &desc_size, nullptr, nullptr, &buffer_size};
  if (get_memory_map(&refs) == EFI_SUCCESS) {
    bs->FreePool(map);
  }

  void* tree = nullptr;
  const EFI_STATUS status =
      update_fdt_and_exit_boot_services(image_handle, &tree, initrd, initrd_size, COMMAND_LINE, given, given_size);
  if (status != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: smoke: exit failed, 0x%x\n", status);
    exit_qemu(failed | FAILED_EXIT);
  }
  // Boot services are gone: no firmware call from here on.
  say("smoke: boot services left after %u ExitBootServices call(s)\n", recorded.exit_calls);

  int length = 0;
  const char* bootargs =
      static_cast<const char*>(fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), CHOSEN_BOOTARGS, &length));
  if (fdt_check_header(tree) != 0 || fdt_num_mem_rsv(tree) != 0 || bootargs == nullptr ||
      length != static_cast<int>(sizeof COMMAND_LINE) || memcmp(bootargs, COMMAND_LINE, sizeof COMMAND_LINE) != 0 ||
      chosen_u64(tree, CHOSEN_SYSTEM_TABLE) != pointer_to_address(table)) {
    failed |= FAILED_TREE;
  }
  if (initrd_size != 0 && (chosen_u64(tree, CHOSEN_INITRD_START) != initrd ||
                           chosen_u64(tree, CHOSEN_INITRD_END) != uint64_t{initrd} + initrd_size)) {
    failed |= FAILED_TREE;
  }
  if (disk_boot) {
    const int node = fdt_path_offset(tree, "/smoke-node");
    const void* value = fdt_getprop(tree, node, "smoke-value", &length);
    say("smoke: tree from files: /smoke-node %s, %d reservations\n", value != nullptr ? "present" : "absent",
        fdt_num_mem_rsv(tree));
    if (value == nullptr || length != 4 || be32_at(value) != 0x12345678) {
      failed |= FAILED_TREE;
    }
  }
  failed |= check_maps(tree, desc_size);

  for (uint32_t i = 0; i < bridge_count; ++i) {
    const uint16_t now = ecam_command(ecam, bridges[i]);
    say("smoke: bridge %u:%u.%u command 0x%04x -> 0x%04x\n", bridges[i].bus, bridges[i].device,
        bridges[i].function, bridges[i].command_before, now);
    if ((now & PCI_COMMAND_BUS_MASTER) != 0 ||
        (now | PCI_COMMAND_BUS_MASTER) != (bridges[i].command_before | PCI_COMMAND_BUS_MASTER)) {
      failed |= FAILED_PCI;
    }
  }
  say("smoke: done, status 0x%02x\n", failed);
  exit_qemu(failed);
}
