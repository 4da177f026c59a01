// Where the container libraries are the system's shared ones, their allocations cannot be
// routed through a bound of ours: the cap holds nothing and nothing is refused.
#include "scanlib/allocation_cap.h"

namespace qws::scan {

LibraryAllocationCap::LibraryAllocationCap() : previous_(0) {}
LibraryAllocationCap::~LibraryAllocationCap() = default;

size_t TakeRefusedAllocation() { return 0; }
bool AllocationAllowed(size_t) { return true; }

}  // namespace qws::scan
