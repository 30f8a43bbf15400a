// PCI bus-master disabling (see pci_bus_master.h).
#include "uefi_stub/pci_bus_master.h"

#include "uefi_stub/console.h"
#include "uefi_stub/efi.h"
#include "uefi_stub/globals.h"

namespace uefi_stub {
namespace {

EFI_PCI_IO_PROTOCOL* pci_io_of(EFI_BOOT_SERVICES* bs, EFI_HANDLE handle) {
  EFI_GUID guid = EFI_PCI_IO_PROTOCOL_GUID;
  void* interface = nullptr;
  if (bs->HandleProtocol(handle, &guid, &interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<EFI_PCI_IO_PROTOCOL*>(interface);
}

bool read_config16(EFI_PCI_IO_PROTOCOL* pci, uint32_t offset, uint16_t* value) {
  return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, value) == EFI_SUCCESS;
}

// First pass: devices below bridges lose their drivers, so that nothing
// starts new DMA; display controllers keep theirs for the console.
void disconnect_off_root_bus(EFI_BOOT_SERVICES* bs, EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* const pci = pci_io_of(bs, handle);
  if (pci == nullptr) {
    return;
  }
  UINTN segment = 0, bus = 0, device = 0, function = 0;
  if (pci->GetLocation(pci, &segment, &bus, &device, &function) != EFI_SUCCESS || bus == 0) {
    return;
  }
  uint16_t class_word = 0;
  if (!read_config16(pci, PCI_CLASS_OFFSET, &class_word) || class_word == PCI_CLASS_DISPLAY_VGA) {
    return;
  }
  bs->DisconnectController(handle, nullptr, nullptr);
}

// Second pass: a bridge without Bus Master Enable forwards no DMA from the
// devices behind it.
void clear_bridge_bus_master(EFI_BOOT_SERVICES* bs, EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* const pci = pci_io_of(bs, handle);
  if (pci == nullptr) {
    return;
  }
  uint16_t class_word = 0;
  if (!read_config16(pci, PCI_CLASS_OFFSET, &class_word) || class_word != PCI_CLASS_BRIDGE_PCI) {
    return;
  }
  uint16_t command = 0;
  if (!read_config16(pci, PCI_COMMAND_OFFSET, &command) || (command & PCI_COMMAND_BUS_MASTER) == 0) {
    return;
  }
  command = static_cast<uint16_t>(command & ~PCI_COMMAND_BUS_MASTER);
  if (pci->Pci.Write(pci, EfiPciIoWidthUint16, PCI_COMMAND_OFFSET, 1, &command) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to disable PCI busmastering\n");
  }
}

}  // namespace

void disable_pci_bus_mastering() {
  EFI_BOOT_SERVICES* const bs = system_table->BootServices;
  EFI_GUID guid = EFI_PCI_IO_PROTOCOL_GUID;
  UINTN size = 0;
  EFI_STATUS status = bs->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr);
  if (status == EFI_SUCCESS || status == EFI_NOT_FOUND) {
    return;
  }
  if (status != EFI_BUFFER_TOO_SMALL) {
    stub_print(STUB_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
    return;
  }
  void* buffer = nullptr;
  if (bs->AllocatePool(EfiLoaderData, size, &buffer) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
    return;
  }
  EFI_HANDLE* const pci_handle = static_cast<EFI_HANDLE*>(buffer);
  if (bs->LocateHandle(ByProtocol, &guid, nullptr, &size, pci_handle) != EFI_SUCCESS) {
    stub_print(STUB_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
    bs->FreePool(pci_handle);
    return;
  }
  const UINTN count = size / sizeof(EFI_HANDLE);
  for (UINTN i = 0; i < count; ++i) {
    disconnect_off_root_bus(bs, pci_handle[i]);
  }
  for (UINTN i = 0; i < count; ++i) {
    clear_bridge_bus_master(bs, pci_handle[i]);
  }
  bs->FreePool(pci_handle);
}

}  // namespace uefi_stub
