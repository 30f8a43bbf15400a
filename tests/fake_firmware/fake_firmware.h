// A fake UEFI firmware for host tests of the boot stub, built in the i386
// world so that every record has the target's 32-bit layout. Its "physical
// addresses" are real host pointers, which fit in 32 bits there.
//
// What it offers:
//  - a system table with boot and runtime services, installed as the stub's
//    system_table while the fake lives;
//  - pool and page allocations, tracked: a free of memory it never gave out
//    (double frees included) fails the running test at once, and
//    check_no_leaks() fails it for every allocation still live;
//  - a scripted memory map (any descriptor size; 48 by default, as EDK2),
//    with a map key that can change on every allocation, as some firmware's
//    does, and a hook that runs before each GetMemoryMap;
//  - configuration tables; a console that records every OutputString, and
//    console input with a queue of keys and events (timers, the key event);
//  - LocateDevicePath over the registered device paths; DisconnectController
//    (with a hook after each call) and Stall recorded;
//  - in fake_files.h a file-system volume and a LoadFile2 initrd, in
//    fake_pci.h PCI devices;
//  - UEFI variables (GetVariable) and a record of SetVirtualAddressMap;
//  - a registry of handles and protocol interfaces behind HandleProtocol,
//    LocateProtocol and LocateHandle, for adding protocols in later tests;
//  - boot services (the console included) called after ExitBootServices,
//    and SetVirtualAddressMap called before it, fail the running test;
//  - fail(service, n, status): the n-th next call of a service fails with
//    status (and, with count, that many calls in a row; 0 = every call).
//
// Services that the fake does not implement are null in the tables.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uefi_stub/efi.h"

namespace fake_uefi {

enum class Service {
  AllocatePages,
  FreePages,
  GetMemoryMap,
  AllocatePool,
  FreePool,
  HandleProtocol,
  LocateHandle,
  LocateProtocol,
  InstallConfigurationTable,
  ExitBootServices,
  OutputString,
  GetVariable,
  SetVirtualAddressMap,
  LocateDevicePath,
  DisconnectController,
  Stall,
  CreateEvent,
  SetTimer,
  WaitForEvent,
  CloseEvent,
  ReadKeyStroke,
  Count,
};

struct MapEntry {
  uint32_t type;
  uint64_t start;
  uint64_t pages;
  uint64_t attribute;
};

struct PoolBlock {
  uint32_t size;
  EFI_MEMORY_TYPE type;
};

struct PageBlock {
  uint64_t pages;
  EFI_MEMORY_TYPE type;
};

struct AllocatePagesCall {
  EFI_ALLOCATE_TYPE type;
  EFI_MEMORY_TYPE memory_type;
  UINTN pages;
  EFI_PHYSICAL_ADDRESS memory;  // as passed in
};

struct Protocol {
  EFI_HANDLE handle;
  EFI_GUID guid;
  void* interface;
};

struct Variable {
  std::u16string name;
  EFI_GUID vendor;
  UINT32 attributes;
  std::vector<uint8_t> data;
};

struct VirtualMapCall {
  UINTN map_size;
  UINTN descriptor_size;
  UINT32 descriptor_version;
  std::vector<uint8_t> map;
};

bool same_guid(const EFI_GUID& a, const EFI_GUID& b);

class FakeFirmware {
 public:
  // Arena: real memory that the default map offers as conventional memory.
  static constexpr uint32_t ARENA_SIZE = 16u << 20;

  FakeFirmware();
  ~FakeFirmware();
  FakeFirmware(const FakeFirmware&) = delete;
  FakeFirmware& operator=(const FakeFirmware&) = delete;

  EFI_SYSTEM_TABLE* table() { return &system_table_; }
  EFI_BOOT_SERVICES* boot_services() { return &boot_services_; }

  // --- memory ---------------------------------------------------------------
  uint32_t arena_start() const { return arena_start_; }
  // The memory map that GetMemoryMap reports, in this order. By default one
  // reserved entry below the arena, the arena, one MMIO entry above.
  std::vector<MapEntry> map;
  uint32_t descriptor_size = 48;
  uint32_t descriptor_version = EFI_MEMORY_DESCRIPTOR_VERSION;
  UINTN map_key = 0x1000;
  bool key_changes_on_allocation = false;
  // When set, GetMemoryMap reports live page allocations as ranges of their
  // own memory type, carved out of the conventional entries, as firmware does.
  bool map_tracks_allocations = false;
  std::vector<MapEntry> current_map() const;
  std::function<void(FakeFirmware&)> before_get_memory_map;

  std::map<uintptr_t, PoolBlock> pool;     // live pool blocks by address
  std::map<uint64_t, PageBlock> pages;     // live page ranges by start
  std::vector<AllocatePagesCall> allocate_pages_calls;
  std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINTN>> free_pages_calls;
  std::vector<UINTN> get_memory_map_sizes;  // MemoryMapSize passed in, per call
  // When set, FreePages may give back any whole-page part of a live range
  // (as firmware allows); otherwise only a whole range, as allocated.
  bool partial_page_frees = false;

  // True when no live page range overlaps count pages from start.
  bool page_range_free(uint64_t start, uint64_t count) const;

  // --- failures -------------------------------------------------------------
  void fail(Service service, unsigned nth, EFI_STATUS status, unsigned count = 1);
  unsigned calls(Service service) const { return calls_[static_cast<int>(service)]; }

  // --- configuration tables, console, variables, protocols ----------------
  std::vector<EFI_CONFIGURATION_TABLE> config_tables;
  void add_config_table(const EFI_GUID& guid, void* table);

  std::vector<std::u16string> console_calls;
  std::u16string console_text() const;
  // The console text with units below 0x80 as ASCII and others as \u{XXXX}.
  std::string console_ascii() const;
  // Removes the console's console output protocol.
  void remove_console() { system_table_.ConOut = nullptr; }

  std::vector<Variable> variables;
  std::vector<VirtualMapCall> virtual_map_calls;

  // Device paths: LocateDevicePath finds the handle that carries the protocol
  // and whose device path (its EFI_DEVICE_PATH_PROTOCOL interface) is the
  // longest whole-node prefix of the path asked for.
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> disconnect_calls;  // (controller, driver)
  // Runs after each DisconnectController (a driver that stops may free
  // memory and so change the map).
  std::function<void(FakeFirmware&)> after_disconnect_controller;
  std::vector<UINTN> stall_calls;

  // Console input and events: keys waiting to be read; WaitForEvent returns
  // the key event while keys wait, else the first armed timer event (its
  // time counts as passed), and fails the test when it would wait forever.
  std::deque<EFI_INPUT_KEY> keys;
  struct Event {
    UINT32 type;
    bool timer_armed;
    UINT64 trigger_time;
  };
  std::map<EFI_EVENT, Event> events;  // live events
  std::vector<UINT64> set_timer_calls;  // TriggerTime of every SetTimer
  void remove_console_input() { system_table_.ConIn = nullptr; }

  EFI_HANDLE new_handle();
  void add_protocol(EFI_HANDLE handle, const EFI_GUID& guid, void* interface);
  std::vector<Protocol> protocols;

  bool boot_services_exited = false;

  // Fails the running test for every live pool block and page range.
  void check_no_leaks() const;

  // The fake whose tables are installed (one at a time).
  static FakeFirmware* current;

  // Service bodies (called through the static thunks in the tables).
  EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN count,
                            EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN count);
  EFI_STATUS get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* buffer, UINTN* key,
                            UINTN* desc_size, UINT32* version);
  EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
  EFI_STATUS free_pool(void* buffer);
  EFI_STATUS handle_protocol(EFI_HANDLE handle, EFI_GUID* guid, void** interface);
  EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* guid, void* key, UINTN* size,
                           EFI_HANDLE* buffer);
  EFI_STATUS locate_protocol(EFI_GUID* guid, void* registration, void** interface);
  EFI_STATUS install_configuration_table(EFI_GUID* guid, void* table);
  EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN key);
  EFI_STATUS output_string(CHAR16* text);
  EFI_STATUS get_variable(CHAR16* name, EFI_GUID* vendor, UINT32* attributes, UINTN* size,
                          void* data);
  EFI_STATUS set_virtual_address_map(UINTN size, UINTN desc_size, UINT32 version,
                                     EFI_MEMORY_DESCRIPTOR* map);
  EFI_STATUS locate_device_path(EFI_GUID* guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);
  EFI_STATUS disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);
  EFI_STATUS stall(UINTN microseconds);
  EFI_STATUS create_event(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, EFI_EVENT* event);
  EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time);
  EFI_STATUS wait_for_event(UINTN count, EFI_EVENT* events_in, UINTN* index);
  EFI_STATUS close_event(EFI_EVENT event);
  EFI_STATUS read_key_stroke(EFI_INPUT_KEY* key);

 private:
  struct FailureRule {
    Service service;
    unsigned countdown;  // calls until the first failing one
    unsigned count;      // failing calls in a row; 0 = forever
    EFI_STATUS status;
  };

  // Counts the call and tells whether an injected failure applies.
  bool injected_failure(Service service, EFI_STATUS* status);
  void sync_config_tables();
  void note_allocation_change();
  bool find_free_range(uint64_t limit_end, uint64_t bytes, uint64_t* start) const;

  EFI_SYSTEM_TABLE system_table_{};
  EFI_BOOT_SERVICES boot_services_{};
  EFI_RUNTIME_SERVICES runtime_services_{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL con_out_{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL con_in_{};
  EFI_EVENT key_event_ = nullptr;
  std::deque<std::unique_ptr<char>> event_objects_;
  EFI_SYSTEM_TABLE* previous_system_table_;
  void* arena_ = nullptr;
  uint32_t arena_start_ = 0;
  unsigned calls_[static_cast<int>(Service::Count)] = {};
  std::vector<FailureRule> rules_;
  std::deque<std::unique_ptr<char>> handles_;
};

}  // namespace fake_uefi
