// PCI bus-master disabling against fake PCI devices: which drivers are
// disconnected, which bridges get their command word written, the messages,
// and that the handle buffer is freed on every path (the fixture checks).
#include <gtest/gtest.h>

#include <vector>

#include "tests/fake_firmware/fake_pci.h"
#include "tests/fake_firmware/firmware_test.h"
#include "tests/uefi_stub/stub_test_support.h"
#include "uefi_stub/pci_bus_master.h"

namespace {

using fake_uefi::FakePci;
using fake_uefi::FakePciDevice;
using fake_uefi::FirmwareTest;
using fake_uefi::Service;
using stub_test::console_of;
using namespace uefi_stub;

constexpr uint16_t HOST_BRIDGE = 0x0600;
constexpr uint16_t NETWORK = 0x0200;
constexpr uint16_t STORAGE = 0x0100;

class PciBusMaster : public FirmwareTest {
 protected:
  FakePci pci{fw};

  std::vector<long> disconnected() const {
    std::vector<long> out;
    for (const auto& call : fw.disconnect_calls) {
      EXPECT_EQ(call.second, nullptr) << "all drivers of the handle";
      out.push_back(pci.index_of(call.first));
    }
    return out;
  }
};

TEST_F(PciBusMaster, DisconnectsOffRootBusThenClearsBridges) {
  const size_t host = pci.add({0, 0, HOST_BRIDGE, 0x0006});
  const size_t root_port = pci.add({0, 1, PCI_CLASS_BRIDGE_PCI, 0x0107});
  const size_t bridge = pci.add({1, 0, PCI_CLASS_BRIDGE_PCI, 0x0004});
  const size_t vga = pci.add({1, 1, PCI_CLASS_DISPLAY_VGA, 0x0007});
  const size_t nic = pci.add({2, 0, NETWORK, 0x0007});
  const size_t idle_bridge = pci.add({0, 2, PCI_CLASS_BRIDGE_PCI, 0x0003});
  const size_t disk = pci.add({0, 3, STORAGE, 0x0007});
  // The first pass ends before the second begins.
  fw.after_disconnect_controller = [this](fake_uefi::FakeFirmware&) { EXPECT_TRUE(pci.writes.empty()); };

  disable_pci_bus_mastering();

  EXPECT_EQ(disconnected(), (std::vector<long>{static_cast<long>(bridge), static_cast<long>(nic)}));
  ASSERT_EQ(pci.writes.size(), 2u);
  EXPECT_EQ(pci.writes[0].device, root_port);
  EXPECT_EQ(pci.writes[0].value, 0x0103);  // only bit 2 changed
  EXPECT_EQ(pci.writes[1].device, bridge);
  EXPECT_EQ(pci.writes[1].value, 0x0000);
  for (const auto& w : pci.writes) {
    EXPECT_EQ(w.width, EfiPciIoWidthUint16);
    EXPECT_EQ(w.offset, PCI_COMMAND_OFFSET);
    EXPECT_EQ(w.count, 1u);
  }
  EXPECT_EQ(pci.device(vga).command, 0x0007);
  EXPECT_EQ(pci.device(idle_bridge).command, 0x0003);
  EXPECT_EQ(pci.device(host).command, 0x0006);
  EXPECT_EQ(pci.device(disk).command, 0x0007);
  EXPECT_EQ(fw.console_ascii(), "");
  EXPECT_EQ(fw.calls(Service::FreePool), 1u);
}

// Each failing read skips the handle in the pass that needed it; a failing
// write is reported and the other bridges are still handled.
TEST_F(PciBusMaster, FailuresSkipHandlesOrReport) {
  FakePciDevice no_location = {2, 0, NETWORK, 0x0007};
  no_location.location_status = EFI_DEVICE_ERROR;
  FakePciDevice no_class = {1, 0, PCI_CLASS_BRIDGE_PCI, 0x0007};
  no_class.class_read_status = EFI_DEVICE_ERROR;
  FakePciDevice no_command = {0, 1, PCI_CLASS_BRIDGE_PCI, 0x0007};
  no_command.command_read_status = EFI_DEVICE_ERROR;
  FakePciDevice write_fails = {0, 2, PCI_CLASS_BRIDGE_PCI, 0x0007};
  write_fails.write_status = EFI_DEVICE_ERROR;
  const FakePciDevice good = {0, 3, PCI_CLASS_BRIDGE_PCI, 0x0005};
  for (const FakePciDevice& d : {no_location, no_class, no_command, write_fails, good}) {
    pci.add(d);
  }
  disable_pci_bus_mastering();
  EXPECT_TRUE(fw.disconnect_calls.empty());
  ASSERT_EQ(pci.writes.size(), 2u);
  EXPECT_EQ(pci.writes[0].device, 3u);
  EXPECT_EQ(pci.writes[1].device, 4u);
  EXPECT_EQ(pci.device(4).command, 0x0001);
  EXPECT_EQ(fw.console_ascii(), console_of({"ERROR: Failed to disable PCI busmastering\n"}));
}

TEST_F(PciBusMaster, NoHandleMeansOnlyTheProbe) {
  disable_pci_bus_mastering();
  EXPECT_EQ(fw.calls(Service::LocateHandle), 1u);
  EXPECT_EQ(fw.calls(Service::AllocatePool), 0u);
  EXPECT_EQ(fw.calls(Service::HandleProtocol), 0u);
  EXPECT_EQ(fw.console_ascii(), "");
}

TEST_F(PciBusMaster, HandleSearchFailures) {
  pci.add({1, 0, PCI_CLASS_BRIDGE_PCI, 0x0007});
  const std::string locate = "ERROR: Failed to locate PCI I/O handles'\n";
  struct row {
    const char* name;
    Service failing;
    unsigned nth;
    EFI_STATUS injected;
    std::string console;
    unsigned pool_allocations;
  };
  const row rows[] = {
      {"probe answers success", Service::LocateHandle, 1, EFI_SUCCESS, "", 0},
      {"probe fails", Service::LocateHandle, 1, EFI_DEVICE_ERROR, console_of({locate}), 0},
      {"no pool", Service::AllocatePool, 1, EFI_OUT_OF_RESOURCES,
       console_of({"ERROR: Failed to allocate memory for 'pci_handle'\n"}), 1},
      {"second search fails", Service::LocateHandle, 2, EFI_DEVICE_ERROR, console_of({locate}), 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fw.console_calls.clear();
    const unsigned pools = fw.calls(Service::AllocatePool);
    fw.fail(r.failing, r.nth, r.injected);
    disable_pci_bus_mastering();
    EXPECT_EQ(fw.console_ascii(), r.console);
    EXPECT_EQ(fw.calls(Service::AllocatePool) - pools, r.pool_allocations);
    EXPECT_TRUE(fw.pool.empty());
    EXPECT_TRUE(fw.disconnect_calls.empty());
    EXPECT_TRUE(pci.writes.empty());
  }
}

}  // namespace
