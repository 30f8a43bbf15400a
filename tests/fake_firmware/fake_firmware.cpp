// The fake firmware (see fake_firmware.h).
#include "tests/fake_firmware/fake_firmware.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "uefi_stub/globals.h"

namespace fake_uefi {

// Stands in for UEFI firmware: fills a system table with function pointers and points the global
// system_table at it, so that code under test runs against memory the test controls. The table
// entries are thunks that forward to the one live FakeFirmware through current. Every service
// method first passes through injected_failure, which counts the call, checks it against
// ExitBootServices and applies failures set up with fail. Successful calls then work on shared
// records of pages, pool blocks, protocols, events and keys, which tests can inspect and
// check_no_leaks goes through at the end.
FakeFirmware* FakeFirmware::current = nullptr;

bool same_guid(const EFI_GUID& a, const EFI_GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

namespace {

// The firmware signatures have no room for an object pointer, so the thunks can only reach the
// fake through the static current.
FakeFirmware& fw() { return *FakeFirmware::current; }

// Thunks with the firmware's signatures.
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE t, EFI_MEMORY_TYPE m, UINTN n, EFI_PHYSICAL_ADDRESS* a) {
  return fw().allocate_pages(t, m, n, a);
}
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS a, UINTN n) { return fw().free_pages(a, n); }
EFI_STATUS EFIAPI GetMemoryMap(UINTN* s, EFI_MEMORY_DESCRIPTOR* m, UINTN* k, UINTN* d, UINT32* v) {
  return fw().get_memory_map(s, m, k, d, v);
}
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE t, UINTN s, void** b) { return fw().allocate_pool(t, s, b); }
EFI_STATUS EFIAPI FreePool(void* b) { return fw().free_pool(b); }
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE h, EFI_GUID* g, void** i) { return fw().handle_protocol(h, g, i); }
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE t, EFI_GUID* g, void* k, UINTN* s, EFI_HANDLE* b) {
  return fw().locate_handle(t, g, k, s, b);
}
EFI_STATUS EFIAPI LocateProtocol(EFI_GUID* g, void* r, void** i) { return fw().locate_protocol(g, r, i); }
EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID* g, void* t) {
  return fw().install_configuration_table(g, t);
}
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE h, UINTN k) { return fw().exit_boot_services(h, k); }
EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16* s) { return fw().output_string(s); }
EFI_STATUS EFIAPI GetVariable(CHAR16* n, EFI_GUID* g, UINT32* a, UINTN* s, void* d) {
  return fw().get_variable(n, g, a, s, d);
}
EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN s, UINTN d, UINT32 v, EFI_MEMORY_DESCRIPTOR* m) {
  return fw().set_virtual_address_map(s, d, v, m);
}
EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID* g, EFI_DEVICE_PATH_PROTOCOL** p, EFI_HANDLE* d) {
  return fw().locate_device_path(g, p, d);
}
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE c, EFI_HANDLE d, EFI_HANDLE h) {
  return fw().disconnect_controller(c, d, h);
}
EFI_STATUS EFIAPI Stall(UINTN us) { return fw().stall(us); }
EFI_STATUS EFIAPI CreateEvent(UINT32 t, EFI_TPL p, EFI_EVENT_NOTIFY f, void* c, EFI_EVENT* e) {
  return fw().create_event(t, p, f, c, e);
}
EFI_STATUS EFIAPI SetTimer(EFI_EVENT e, EFI_TIMER_DELAY t, UINT64 time) { return fw().set_timer(e, t, time); }
EFI_STATUS EFIAPI WaitForEvent(UINTN n, EFI_EVENT* e, UINTN* i) { return fw().wait_for_event(n, e, i); }
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT e) { return fw().close_event(e); }
EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* k) { return fw().read_key_stroke(k); }

// Bytes of a device path before its end node.
size_t device_path_length(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  size_t total = 0;
  while (!(p[0] == END_DEVICE_PATH_TYPE && p[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
    const size_t length = p[2] | (static_cast<size_t>(p[3]) << 8);
    // A length below the node header's own size is malformed, and a length of 0 would keep the
    // loop on the same node forever.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    total += length;
    p += length;
  }
  return total;
}

// Whether a node of path starts length bytes in.
bool node_boundary(const EFI_DEVICE_PATH_PROTOCOL* path, size_t length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  size_t at = 0;
  while (at < length) {
    const size_t node = p[at + 2] | (static_cast<size_t>(p[at + 3]) << 8);
    if (node < sizeof(EFI_DEVICE_PATH_PROTOCOL) || (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
      return false;
    }
    at += node;
  }
  return at == length;
}

}  // namespace

// Builds the whole table before publishing it in the global system_table. The former value is kept
// and put back by the destructor, so the global does not point at a dead object between tests.
FakeFirmware::FakeFirmware() {
  EXPECT_EQ(current, nullptr) << "only one fake firmware at a time";
  current = this;

  // 2 MiB-aligned real memory, so tests can place aligned ranges in it.
  arena_ = aligned_alloc(2u << 20, ARENA_SIZE);
  arena_start_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arena_));
  // The default map is one usable range between two that must not be allocated. Each neighbour has
  // 0x10 pages, 64 KiB, and touches the arena directly, so an allocation that strays over either
  // edge leaves conventional memory.
  map = {
      {EfiReservedMemoryType, arena_start_ - 0x10000ull, 0x10, 0},
      {EfiConventionalMemory, arena_start_, ARENA_SIZE / EFI_PAGE_SIZE, EFI_MEMORY_WB},
      {EfiMemoryMappedIO, arena_start_ + static_cast<uint64_t>(ARENA_SIZE), 0x10, EFI_MEMORY_UC},
  };

  boot_services_.Hdr.Signature = 0x56524553544f4f42ull;  // "BOOTSERV"
  boot_services_.Hdr.HeaderSize = sizeof boot_services_;
  boot_services_.AllocatePages = AllocatePages;
  boot_services_.FreePages = FreePages;
  boot_services_.GetMemoryMap = GetMemoryMap;
  boot_services_.AllocatePool = AllocatePool;
  boot_services_.FreePool = FreePool;
  boot_services_.HandleProtocol = HandleProtocol;
  boot_services_.LocateHandle = LocateHandle;
  boot_services_.LocateProtocol = LocateProtocol;
  boot_services_.InstallConfigurationTable = InstallConfigurationTable;
  boot_services_.ExitBootServices = ExitBootServices;
  boot_services_.LocateDevicePath = LocateDevicePath;
  boot_services_.DisconnectController = DisconnectController;
  boot_services_.Stall = Stall;
  boot_services_.CreateEvent = CreateEvent;
  boot_services_.SetTimer = SetTimer;
  boot_services_.WaitForEvent = WaitForEvent;
  boot_services_.CloseEvent = CloseEvent;

  runtime_services_.Hdr.Signature = 0x56524553544e5552ull;  // "RUNTSERV"
  runtime_services_.Hdr.HeaderSize = sizeof runtime_services_;
  runtime_services_.GetVariable = GetVariable;
  runtime_services_.SetVirtualAddressMap = SetVirtualAddressMap;

  con_out_.OutputString = OutputString;
  // The key event is only an address to compare with. It is not entered in events, so it counts as
  // no leak and CloseEvent rejects it.
  event_objects_.emplace_back(new char(0));
  key_event_ = event_objects_.back().get();
  con_in_.ReadKeyStroke = ReadKeyStroke;
  con_in_.WaitForKey = key_event_;

  system_table_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  system_table_.Hdr.HeaderSize = sizeof system_table_;
  system_table_.ConOut = &con_out_;
  system_table_.ConIn = &con_in_;
  system_table_.BootServices = &boot_services_;
  system_table_.RuntimeServices = &runtime_services_;
  sync_config_tables();

  previous_system_table_ = ::system_table;
  ::system_table = &system_table_;
}

// Pool blocks still live are released here without a complaint, so a test that cares about leaks
// has to call check_no_leaks before this runs.
FakeFirmware::~FakeFirmware() {
  for (auto& block : pool) {
    free(reinterpret_cast<void*>(block.first));
  }
  free(arena_);
  ::system_table = previous_system_table_;
  current = nullptr;
}

// Counting starts when the rule is added, not with the first call ever made. With nth 3 and count
// 2, the next two calls pass, the third and fourth fail, and later ones pass again. A count of 0
// keeps the rule failing from the nth call on.
void FakeFirmware::fail(Service service, unsigned nth, EFI_STATUS status, unsigned count) {
  rules_.push_back({service, nth, count, status});
}

// Service methods call this before doing their work, so an injected failure changes none of the
// fake's memory or handle state. *status is written only when the result is true.
bool FakeFirmware::injected_failure(Service service, EFI_STATUS* status) {
  ++calls_[static_cast<int>(service)];
  const bool runtime_service = service == Service::GetVariable || service == Service::SetVirtualAddressMap;
  // A call in the wrong phase fails the test but is still carried out, so the code under test runs
  // on and later problems show as well.
  if (boot_services_exited && !runtime_service) {
    ADD_FAILURE() << "boot service " << static_cast<int>(service) << " called after ExitBootServices";
  }
  if (service == Service::SetVirtualAddressMap && !boot_services_exited) {
    ADD_FAILURE() << "SetVirtualAddressMap called before ExitBootServices";
  }
  bool fails = false;
  for (FailureRule& rule : rules_) {
    if (rule.service != service) {
      continue;
    }
    // nth counts down to 1, and the call that finds 1 is the first to fail.
    if (rule.countdown > 1) {
      --rule.countdown;
      continue;
    }
    if (rule.countdown == 0) {
      continue;  // used up
    }
    // When several rules hit the same call, the earliest added one supplies the status. The others
    // still use up one of their count.
    if (!fails) {
      fails = true;
      *status = rule.status;
    }
    if (rule.count != 0 && --rule.count == 0) {
      rule.countdown = 0;
    }
  }
  return fails;
}

// Models firmware whose memory map key goes stale with each successful allocation or free. With
// the switch on, code has to fetch the map again after such a call, or ExitBootServices refuses
// its key.
void FakeFirmware::note_allocation_change() {
  if (key_changes_on_allocation) {
    ++map_key;
  }
}

bool FakeFirmware::page_range_free(uint64_t start, uint64_t count) const {
  const uint64_t end = start + count * EFI_PAGE_SIZE;
  for (const auto& range : pages) {
    const uint64_t range_end = range.first + range.second.pages * EFI_PAGE_SIZE;
    // Both ranges exclude their end, so blocks that merely touch do not overlap: pages at 0x1000
    // up to 0x2000 leave 0x2000 free.
    if (start < range_end && range.first < end) {
      return false;
    }
  }
  return true;
}

// The highest free range of bytes in conventional memory that ends at or
// below limit_end (top-down, as EDK2 allocates).
bool FakeFirmware::find_free_range(uint64_t limit_end, uint64_t bytes, uint64_t* start) const {
  bool found = false;
  for (const MapEntry& e : map) {
    if (e.type != EfiConventionalMemory) {
      continue;
    }
    uint64_t top = e.start + e.pages * EFI_PAGE_SIZE;
    // Cuts the entry at the limit and rounds down to a page boundary, so the result stays
    // page-aligned for a limit such as 0x12345, which becomes 0x12000.
    if (top > limit_end) {
      top = limit_end & ~static_cast<uint64_t>(EFI_PAGE_SIZE - 1);
    }
    // Skips entries that are too small as well as those lying wholly above the limit, where top
    // has dropped below the entry's start.
    if (top < e.start + bytes) {
      continue;
    }
    // Starts at the very top of the entry and moves down past live ranges until the block fits or
    // the entry is used up.
    uint64_t candidate = top - bytes;
    for (;;) {
      // The lowest live range that overlaps the candidate, if any.
      uint64_t blocker = ~0ull;
      for (const auto& range : pages) {
        const uint64_t range_end = range.first + range.second.pages * EFI_PAGE_SIZE;
        if (candidate < range_end && range.first < candidate + bytes && range.first < blocker) {
          blocker = range.first;
        }
      }
      if (blocker == ~0ull) {
        if (!found || candidate > *start) {
          *start = candidate;
          found = true;
        }
        break;
      }
      // No room is left below the blocker within this entry. The check also keeps the subtraction
      // that follows from going below the entry's start.
      if (blocker < e.start + bytes) {
        break;
      }
      // Jumps to end exactly where the blocker starts, since any higher position would still
      // overlap it. For 2 pages and a blocker at 0x8000, the next candidate is 0x6000. The
      // candidate drops on every round, so the loop ends.
      candidate = blocker - bytes;
    }
  }
  return found;
}

EFI_STATUS FakeFirmware::allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN count,
                                        EFI_PHYSICAL_ADDRESS* memory) {
  // Recorded before anything can fail, with *memory as the caller passed it, because success
  // overwrites that value.
  allocate_pages_calls.push_back({type, memory_type, count, *memory});
  EFI_STATUS status;
  if (injected_failure(Service::AllocatePages, &status)) {
    return status;
  }
  if (count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * EFI_PAGE_SIZE;
  uint64_t start = 0;
  switch (type) {
    case AllocateAddress: {
      start = *memory;
      if (start % EFI_PAGE_SIZE != 0) {
        return EFI_NOT_FOUND;
      }
      // The request has to fit within a single conventional entry; two entries that adjoin are not
      // joined.
      bool inside = false;
      for (const MapEntry& e : map) {
        if (e.type == EfiConventionalMemory && start >= e.start &&
            start + bytes <= e.start + e.pages * EFI_PAGE_SIZE) {
          inside = true;
        }
      }
      if (!inside || !page_range_free(start, count)) {
        return EFI_NOT_FOUND;
      }
      break;
    }
    case AllocateMaxAddress:
      // *memory is the highest address the block may touch, while find_free_range takes an
      // exclusive end, hence the 1: a maximum of 0x1FFFFF becomes 0x200000. The highest 64-bit
      // value is passed on unchanged because adding 1 would wrap it to 0.
      if (!find_free_range(*memory == ~0ull ? ~0ull : *memory + 1, bytes, &start)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    case AllocateAnyPages:
      if (!find_free_range(~0ull, bytes, &start)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  pages[start] = {count, memory_type};
  *memory = start;
  note_allocation_change();
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN count) {
  free_pages_calls.push_back({memory, count});
  EFI_STATUS status;
  if (injected_failure(Service::FreePages, &status)) {
    return status;
  }
  // With partial_page_frees, a free may cover part of a live range and the remains stay live.
  // Freeing 2 pages at 0x102000 out of 8 at 0x100000 leaves 2 pages at 0x100000 and 4 at 0x104000.
  // A request that no live range contains falls through to the exact match below.
  if (partial_page_frees) {
    // The live range that holds the freed pages keeps what lies around them.
    for (auto range = pages.begin(); range != pages.end(); ++range) {
      const uint64_t start = range->first;
      const uint64_t end = start + range->second.pages * EFI_PAGE_SIZE;
      const uint64_t freed_end = memory + static_cast<uint64_t>(count) * EFI_PAGE_SIZE;
      if (count == 0 || memory < start || freed_end > end) {
        continue;
      }
      // Copied because the erase destroys the entry, and the remains need its memory type. The
      // iterator is dead after that too, so this branch must return and not continue the loop.
      const PageBlock block = range->second;
      pages.erase(range);
      if (memory > start) {
        pages[start] = {(memory - start) / EFI_PAGE_SIZE, block.type};
      }
      if (freed_end < end) {
        pages[freed_end] = {(end - freed_end) / EFI_PAGE_SIZE, block.type};
      }
      note_allocation_change();
      return EFI_SUCCESS;
    }
  }
  auto it = pages.find(memory);
  // Without a partial free, both the start and the page count must match one allocation exactly.
  if (it == pages.end() || it->second.pages != count) {
    ADD_FAILURE() << "FreePages(0x" << std::hex << memory << ", " << std::dec << count
                  << ") of pages that the firmware did not give out";
    return EFI_NOT_FOUND;
  }
  pages.erase(it);
  note_allocation_change();
  return EFI_SUCCESS;
}

// Produces the map that callers see. With map_tracks_allocations, each conventional entry is split
// around the live page ranges: 16 pages with pages 4 and 5 allocated become entries of 4, 2 and 10
// pages. Pool blocks do not appear, as they come from the heap.
std::vector<MapEntry> FakeFirmware::current_map() const {
  if (!map_tracks_allocations) {
    return map;
  }
  std::vector<MapEntry> result;
  for (const MapEntry& e : map) {
    if (e.type != EfiConventionalMemory) {
      result.push_back(e);
      continue;
    }
    const uint64_t end = e.start + e.pages * EFI_PAGE_SIZE;
    uint64_t cursor = e.start;
    // cursor marks how far the entry has been described. This relies on pages being sorted by
    // address and its ranges not overlapping.
    for (const auto& range : pages) {  // in address order
      const uint64_t range_end = range.first + range.second.pages * EFI_PAGE_SIZE;
      if (range_end <= e.start || range.first >= end) {
        continue;
      }
      // Clips the range to this entry, so a live range reaching over an edge is reported only for
      // the part inside.
      const uint64_t from = range.first > e.start ? range.first : e.start;
      const uint64_t to = range_end < end ? range_end : end;
      if (from > cursor) {
        result.push_back({EfiConventionalMemory, cursor, (from - cursor) / EFI_PAGE_SIZE, e.attribute});
      }
      result.push_back({range.second.type, from, (to - from) / EFI_PAGE_SIZE, e.attribute});
      cursor = to;
    }
    if (cursor < end) {
      result.push_back({EfiConventionalMemory, cursor, (end - cursor) / EFI_PAGE_SIZE, e.attribute});
    }
  }
  return result;
}

EFI_STATUS FakeFirmware::get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* buffer, UINTN* key,
                                        UINTN* desc_size, UINT32* version) {
  get_memory_map_sizes.push_back(*size);
  EFI_STATUS status;
  if (injected_failure(Service::GetMemoryMap, &status)) {
    return status;
  }
  // Runs before the map is built, so a change made by the hook shows in this very answer. It also
  // runs for size probes, which lets a test make the map grow between the probe and the real call.
  if (before_get_memory_map) {
    before_get_memory_map(*this);
  }
  const std::vector<MapEntry> reported = current_map();
  // The stride is descriptor_size, which may differ from the size of the struct, so callers have
  // to step by the *desc_size they receive.
  const UINTN needed = static_cast<UINTN>(reported.size()) * descriptor_size;
  *desc_size = descriptor_size;
  // A caller with too small a buffer learns the needed size and the stride, but gets no key or
  // version.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
  for (const MapEntry& e : reported) {
    // Bytes past the 40 that this binding defines carry a pattern, so a
    // walk with the wrong stride reads nonsense.
    memset(out, 0xA5, descriptor_size);
    EFI_MEMORY_DESCRIPTOR d = {};
    d.Type = e.type;
    d.PhysicalStart = e.start;
    d.VirtualStart = 0;
    d.NumberOfPages = e.pages;
    d.Attribute = e.attribute;
    // Takes the smaller size, so a short stride does not write beyond its slot and a long one does
    // not read beyond d.
    memcpy(out, &d, descriptor_size < sizeof d ? descriptor_size : sizeof d);
    out += descriptor_size;
  }
  *size = needed;
  *key = map_key;
  *version = descriptor_version;
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  EFI_STATUS status;
  if (injected_failure(Service::AllocatePool, &status)) {
    return status;
  }
  // A request for 0 bytes still gets a block of its own, with an address that can be tracked and
  // freed.
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memset(p, 0xCD, size);  // pool memory is not cleared
  pool[reinterpret_cast<uintptr_t>(p)] = {size, type};
  *buffer = p;
  note_allocation_change();
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::free_pool(void* buffer) {
  EFI_STATUS status;
  if (injected_failure(Service::FreePool, &status)) {
    return status;
  }
  auto it = pool.find(reinterpret_cast<uintptr_t>(buffer));
  // Looked up before free is called, so an unknown or already freed pointer fails the test and
  // does not corrupt the heap.
  if (it == pool.end()) {
    ADD_FAILURE() << "FreePool(" << buffer << ") of memory that the firmware did not give out";
    return EFI_INVALID_PARAMETER;
  }
  free(buffer);
  pool.erase(it);
  note_allocation_change();
  return EFI_SUCCESS;
}

EFI_HANDLE FakeFirmware::new_handle() {
  // A handle is just the address of a one-byte object, which makes it unique; the byte itself
  // carries no meaning.
  handles_.emplace_back(new char(0));
  return handles_.back().get();
}

void FakeFirmware::add_protocol(EFI_HANDLE handle, const EFI_GUID& guid, void* interface) {
  protocols.push_back({handle, guid, interface});
}

EFI_STATUS FakeFirmware::handle_protocol(EFI_HANDLE handle, EFI_GUID* guid, void** interface) {
  EFI_STATUS status;
  if (injected_failure(Service::HandleProtocol, &status)) {
    return status;
  }
  for (const Protocol& p : protocols) {
    if (p.handle == handle && same_guid(p.guid, *guid)) {
      *interface = p.interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS FakeFirmware::locate_handle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID* guid, void*, UINTN* size,
                                       EFI_HANDLE* buffer) {
  EFI_STATUS status;
  if (injected_failure(Service::LocateHandle, &status)) {
    return status;
  }
  std::vector<EFI_HANDLE> found;
  for (const Protocol& p : protocols) {
    if (type == ByProtocol && !same_guid(p.guid, *guid)) {
      continue;
    }
    // A handle has one entry per protocol, so a search for all handles would list it repeatedly
    // without this check.
    bool seen = false;
    for (EFI_HANDLE h : found) {
      seen = seen || h == p.handle;
    }
    if (!seen) {
      found.push_back(p.handle);
    }
  }
  if (type != ByProtocol && type != AllHandles) {
    return EFI_INVALID_PARAMETER;
  }
  if (found.empty()) {
    return EFI_NOT_FOUND;
  }
  const UINTN needed = static_cast<UINTN>(found.size() * sizeof(EFI_HANDLE));
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, found.data(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::locate_protocol(EFI_GUID* guid, void*, void** interface) {
  EFI_STATUS status;
  if (injected_failure(Service::LocateProtocol, &status)) {
    return status;
  }
  for (const Protocol& p : protocols) {
    if (same_guid(p.guid, *guid)) {
      *interface = p.interface;
      return EFI_SUCCESS;
    }
  }
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

// The system table points straight into the vector's storage, which may move when the vector
// grows. Code that changes config_tables has to call this afterwards, or the table keeps an old
// address and count.
void FakeFirmware::sync_config_tables() {
  system_table_.NumberOfTableEntries = static_cast<UINTN>(config_tables.size());
  system_table_.ConfigurationTable = config_tables.empty() ? nullptr : config_tables.data();
}

void FakeFirmware::add_config_table(const EFI_GUID& guid, void* table) {
  config_tables.push_back({guid, table});
  sync_config_tables();
}

// Adds, replaces or (with no table) removes the entry of a GUID.
EFI_STATUS FakeFirmware::install_configuration_table(EFI_GUID* guid, void* table) {
  EFI_STATUS status;
  if (injected_failure(Service::InstallConfigurationTable, &status)) {
    return status;
  }
  for (size_t i = 0; i < config_tables.size(); ++i) {
    if (same_guid(config_tables[i].VendorGuid, *guid)) {
      if (table == nullptr) {
        config_tables.erase(config_tables.begin() + static_cast<long>(i));
      } else {
        config_tables[i].VendorTable = table;
      }
      sync_config_tables();
      return EFI_SUCCESS;
    }
  }
  // Removing a GUID that has no entry is an error, not an empty success.
  if (table == nullptr) {
    return EFI_NOT_FOUND;
  }
  add_config_table(*guid, table);
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::exit_boot_services(EFI_HANDLE, UINTN key) {
  EFI_STATUS status;
  if (injected_failure(Service::ExitBootServices, &status)) {
    return status;
  }
  // The key must belong to the current map. A mismatch leaves boot services running, so the caller
  // can fetch the map again and retry.
  if (key != map_key) {
    return EFI_INVALID_PARAMETER;
  }
  boot_services_exited = true;
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::output_string(CHAR16* text) {
  EFI_STATUS status;
  if (injected_failure(Service::OutputString, &status)) {
    return status;
  }
  std::u16string s;
  for (const CHAR16* p = text; *p != 0; ++p) {
    s.push_back(static_cast<char16_t>(*p));
  }
  // One entry per call, so tests can check how output was split; console_text joins the pieces.
  // Text of a call that was made to fail is not kept.
  console_calls.push_back(s);
  return EFI_SUCCESS;
}

std::u16string FakeFirmware::console_text() const {
  std::u16string all;
  for (const auto& s : console_calls) {
    all += s;
  }
  return all;
}

std::string FakeFirmware::console_ascii() const {
  std::string out;
  for (char16_t u : console_text()) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else {
      char buf[16];
      snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out;
}

EFI_STATUS FakeFirmware::get_variable(CHAR16* name, EFI_GUID* vendor, UINT32* attributes, UINTN* size,
                                      void* data) {
  EFI_STATUS status;
  if (injected_failure(Service::GetVariable, &status)) {
    return status;
  }
  std::u16string wanted;
  for (const CHAR16* p = name; *p != 0; ++p) {
    wanted.push_back(static_cast<char16_t>(*p));
  }
  for (const Variable& v : variables) {
    if (v.name == wanted && same_guid(v.vendor, *vendor)) {
      // Attributes are reported even when the buffer turns out too small, and a caller that does
      // not want them may pass null.
      if (attributes != nullptr) {
        *attributes = v.attributes;
      }
      const UINTN needed = static_cast<UINTN>(v.data.size());
      if (*size < needed) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
      }
      memcpy(data, v.data.data(), needed);
      *size = needed;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FakeFirmware::set_virtual_address_map(UINTN size, UINTN desc_size, UINT32 version,
                                                 EFI_MEMORY_DESCRIPTOR* map_in) {
  EFI_STATUS status;
  if (injected_failure(Service::SetVirtualAddressMap, &status)) {
    return status;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(map_in);
  // The bytes are copied, so a test can inspect the map after the caller has changed or dropped
  // its buffer.
  virtual_map_calls.push_back({size, desc_size, version, std::vector<uint8_t>(bytes, bytes + size)});
  return EFI_SUCCESS;
}

// Finds the handle that has the wanted protocol and whose device path is the longest leading part
// of *path, then moves *path to what remains. For a handle path of one 20-byte node, an equal
// *path ends up at its end node.
EFI_STATUS FakeFirmware::locate_device_path(EFI_GUID* guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
  EFI_STATUS status;
  if (injected_failure(Service::LocateDevicePath, &status)) {
    return status;
  }
  bool found = false;
  size_t best = 0;
  for (const Protocol& p : protocols) {
    if (!same_guid(p.guid, *guid)) {
      continue;
    }
    for (const Protocol& dp : protocols) {
      if (dp.handle != p.handle || !same_guid(dp.guid, EFI_DEVICE_PATH_PROTOCOL_GUID)) {
        continue;
      }
      const auto* handle_path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(dp.interface);
      const size_t length = device_path_length(handle_path);
      // Testing found as well lets a path of length 0 match when nothing else has; on equal length
      // the earlier handle stays. node_boundary must come before memcmp, as it proves that *path
      // is long enough to compare and rules out a match ending inside a node.
      if ((!found || length > best) && node_boundary(*path, length) && memcmp(*path, handle_path, length) == 0) {
        found = true;
        best = length;
        *device = p.handle;
      }
    }
  }
  if (!found) {
    return EFI_NOT_FOUND;
  }
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<uint8_t*>(*path) + best);
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE) {
  disconnect_calls.push_back({controller, driver});
  EFI_STATUS status;
  if (injected_failure(Service::DisconnectController, &status)) {
    return status;
  }
  // Lets a test change the state as a real disconnect might. It is skipped when the call is made
  // to fail.
  if (after_disconnect_controller) {
    after_disconnect_controller(*this);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::stall(UINTN microseconds) {
  // The delay is only recorded and no time passes, so tests with long waits stay fast.
  stall_calls.push_back(microseconds);
  EFI_STATUS status;
  if (injected_failure(Service::Stall, &status)) {
    return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::create_event(UINT32 type, EFI_TPL, EFI_EVENT_NOTIFY, void*, EFI_EVENT* event) {
  EFI_STATUS status;
  if (injected_failure(Service::CreateEvent, &status)) {
    return status;
  }
  // Closing an event removes it from events but keeps this object, so its address is not handed
  // out again and late use of a closed event is noticed.
  event_objects_.emplace_back(new char(0));
  *event = event_objects_.back().get();
  events[*event] = {type, false, 0};
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
  set_timer_calls.push_back(trigger_time);
  EFI_STATUS status;
  if (injected_failure(Service::SetTimer, &status)) {
    return status;
  }
  auto it = events.find(event);
  // Rejects closed events, events created without EVT_TIMER, and the key event, which is not in
  // events.
  if (it == events.end() || (it->second.type & EVT_TIMER) == 0) {
    ADD_FAILURE() << "SetTimer on an event that is no live timer event";
    return EFI_INVALID_PARAMETER;
  }
  it->second.timer_armed = type != TimerCancel;
  it->second.trigger_time = trigger_time;
  return EFI_SUCCESS;
}

// Nothing really waits: a queued key or an armed timer counts as signalled at once, whatever the
// trigger time.
EFI_STATUS FakeFirmware::wait_for_event(UINTN count, EFI_EVENT* events_in, UINTN* index) {
  EFI_STATUS status;
  if (injected_failure(Service::WaitForEvent, &status)) {
    return status;
  }
  for (UINTN i = 0; i < count; ++i) {
    // Keys are checked over the whole list before any timer, so with a timer at index 0, the key
    // event at index 1 and a key queued, the answer is 1. The key stays queued until ReadKeyStroke
    // takes it.
    if (events_in[i] == key_event_ && !keys.empty()) {
      *index = i;
      return EFI_SUCCESS;
    }
  }
  for (UINTN i = 0; i < count; ++i) {
    auto it = events.find(events_in[i]);
    if (it != events.end() && it->second.timer_armed) {
      // Waiting uses up the signal, so the timer must be set again before another wait can return
      // it.
      it->second.timer_armed = false;
      *index = i;
      return EFI_SUCCESS;
    }
  }
  // Neither a key nor a timer could end this wait. Failing the test and returning an error keeps
  // the test run from hanging.
  ADD_FAILURE() << "WaitForEvent would wait forever";
  return EFI_UNSUPPORTED;
}

EFI_STATUS FakeFirmware::close_event(EFI_EVENT event) {
  EFI_STATUS status;
  if (injected_failure(Service::CloseEvent, &status)) {
    return status;
  }
  if (events.erase(event) == 0) {
    ADD_FAILURE() << "CloseEvent of an event that is not live";
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FakeFirmware::read_key_stroke(EFI_INPUT_KEY* key) {
  EFI_STATUS status;
  if (injected_failure(Service::ReadKeyStroke, &status)) {
    return status;
  }
  if (keys.empty()) {
    return EFI_NOT_READY;
  }
  *key = keys.front();
  keys.pop_front();
  return EFI_SUCCESS;
}

// Reports each leftover separately, with its address for pool blocks and pages. Events get a
// single count, whether or not a timer was ever set on them.
void FakeFirmware::check_no_leaks() const {
  for (const auto& block : pool) {
    ADD_FAILURE() << "pool block of " << block.second.size << " bytes at 0x" << std::hex << block.first
                  << " was never freed";
  }
  for (const auto& range : pages) {
    ADD_FAILURE() << range.second.pages << " pages at 0x" << std::hex << range.first
                  << " were never freed";
  }
  if (!events.empty()) {
    ADD_FAILURE() << events.size() << " events were never closed";
  }
}

}  // namespace fake_uefi
