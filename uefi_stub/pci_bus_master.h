// Switching PCI bus mastering off before the exit from boot services: the
// drivers of every device off bus 0 (VGA-compatible controllers excepted)
// are disconnected, then Bus Master Enable is cleared on every PCI-to-PCI
// bridge.
#pragma once

#include <stdint.h>

namespace uefi_stub {

// Configuration-space words and values (PCI Local Bus standard).
constexpr uint32_t PCI_COMMAND_OFFSET = 0x04;
constexpr uint32_t PCI_CLASS_OFFSET = 0x0A;  // sub-class low byte, base class high byte
constexpr uint16_t PCI_COMMAND_BUS_MASTER = 0x0004;
constexpr uint16_t PCI_CLASS_DISPLAY_VGA = 0x0300;
constexpr uint16_t PCI_CLASS_BRIDGE_PCI = 0x0604;

// Runs both passes over every handle with EFI_PCI_IO_PROTOCOL. Failures are
// reported on the console only; the caller goes on whatever happens.
void disable_pci_bus_mastering();

}  // namespace uefi_stub
