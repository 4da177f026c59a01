// The bound of LibraryAllocationCap in the Windows builds, where scanlib/win/capped_allocator.cpp
// routes the container libraries' allocations through AllocationAllowed.
//
// The thread's bound lives in Windows TLS slots, not in C++ thread_local storage: MinGW's
// emulated TLS allocates on a thread's first use, which would call back into malloc.
#include <windows.h>

#include <cstdint>

#include "scanlib/allocation_cap.h"

namespace qws::scan {
namespace {

// Made while the library is loaded, before anything holds a bound; until then nothing is bounded.
DWORD g_cap_slot = TLS_OUT_OF_INDEXES;
DWORD g_refused_slot = TLS_OUT_OF_INDEXES;
[[maybe_unused]] const bool g_slots_made = [] {
  g_cap_slot = TlsAlloc();
  g_refused_slot = TlsAlloc();
  return true;
}();

// TlsGetValue and TlsSetValue set the thread's last error: an allocation between a failed call
// and its GetLastError must not change what that reports.
size_t Slot(DWORD slot) {
  if (slot == TLS_OUT_OF_INDEXES) return 0;
  const DWORD error = GetLastError();
  const size_t value = reinterpret_cast<uintptr_t>(TlsGetValue(slot));
  SetLastError(error);
  return value;
}
void SetSlot(DWORD slot, size_t value) {
  if (slot == TLS_OUT_OF_INDEXES) return;
  const DWORD error = GetLastError();
  TlsSetValue(slot, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
  SetLastError(error);
}

}  // namespace

bool AllocationAllowed(size_t size) {
  const size_t cap = Slot(g_cap_slot);  // 0: no bound
  if (cap == 0 || size <= cap) return true;
  if (size > Slot(g_refused_slot)) SetSlot(g_refused_slot, size);
  return false;
}

LibraryAllocationCap::LibraryAllocationCap() : previous_(Slot(g_cap_slot)) { SetSlot(g_cap_slot, kLargestLibraryAllocation); }
LibraryAllocationCap::~LibraryAllocationCap() { SetSlot(g_cap_slot, previous_); }

size_t TakeRefusedAllocation() {
  const size_t refused = Slot(g_refused_slot);
  SetSlot(g_refused_slot, 0);
  return refused;
}

}  // namespace qws::scan

