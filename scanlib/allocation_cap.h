// A bound on each single allocation the container libraries make while they are called on this
// thread. libarchive takes some sizes from the archive itself (a RAR PPMd model of up to 256 MiB,
// declared in the middle of the data) and allocates them before it reads a byte more, where no
// check of ours can look first. The Windows library routes the libraries' malloc, calloc and
// realloc through the bound (scanlib/win/capped_allocator.cpp); elsewhere the libraries are the
// system's shared ones and the bound is not enforced.
#pragma once

#include <cstddef>

namespace qws::scan {

// The bound: any one allocation of a container library (a decoder's model or window).
inline constexpr size_t kLibraryAllocationLimitMiB = 64;
// With room for the allocator's and the library's own headers around a 64 MiB model.
inline constexpr size_t kLargestLibraryAllocation = (kLibraryAllocationLimitMiB << 20) + (64u << 10);

// Holds the bound for the calling thread while it lives; an allocation over it fails there.
class LibraryAllocationCap {
 public:
  LibraryAllocationCap();
  ~LibraryAllocationCap();
  LibraryAllocationCap(const LibraryAllocationCap&) = delete;
  LibraryAllocationCap& operator=(const LibraryAllocationCap&) = delete;

 private:
  [[maybe_unused]] size_t previous_;  // the bound it replaced (none where nothing is bounded)
};

// The largest allocation the bound refused on this thread since the last call; 0 for none.
size_t TakeRefusedAllocation();

// Whether `size` bytes may be allocated now on this thread (the wrapped allocator asks); a
// refusal is remembered for TakeRefusedAllocation.
bool AllocationAllowed(size_t size);

}  // namespace qws::scan
