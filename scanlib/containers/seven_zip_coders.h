// The memory the coders of a 7z archive would take, read from its header before libarchive
// (which gives liblzma no limit) allocates it.
#pragma once

#include <cstdint>
#include <string>

#include "scanlib/byte_source.h"
#include "scanlib/containers/container.h"

namespace qws::scan {

// kDone when every coder of the archive's folders (and of its packed header's) stays within
// `limit` bytes, or when the header holds what this check does not follow (an encrypted header:
// libarchive then reports it); kLimit naming the coder, or a packed header, over the limit;
// kDamaged when the header states lengths its bytes do not hold (libarchive would allocate them).
WalkResult SevenZipCoderMemory(ByteSource& source, uint64_t limit);

}  // namespace qws::scan
