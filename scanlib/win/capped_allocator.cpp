// The allocator of the Windows library: its DLLs are linked with --wrap for malloc, calloc and
// realloc, so every such call (the container libraries' and ours) comes here and is passed on,
// unless a LibraryAllocationCap holds on this thread and the size is over it.
#include <cstdint>
#include <cstdlib>

#include "scanlib/allocation_cap.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size) { return qws::scan::AllocationAllowed(size) ? __real_malloc(size) : nullptr; }
void* __wrap_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return qws::scan::AllocationAllowed(count * size) ? __real_calloc(count, size) : nullptr;
}
void* __wrap_realloc(void* block, size_t size) {
  return qws::scan::AllocationAllowed(size) ? __real_realloc(block, size) : nullptr;
}
}
