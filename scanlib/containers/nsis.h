// NSIS installers: the data that follows the installer's stub, recognised by its first header
// (flags, 0xDEADBEEF, "NullsoftInst"), solid or block by block, deflated, LZMA-compressed or in
// NSIS's own bzip2 form.
// Each file's data is a member, "[NSIS] file 1" and on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

// Where the installer's first header stands between `overlay_offset` and `overlay_end`; nullopt
// when there is none (the installer's loader looks at 512-byte steps, so do we).
std::optional<uint64_t> FindNsisHeader(ByteSource& source, uint64_t overlay_offset, uint64_t overlay_end);

// Walks the installer's data whose first header stands at `header_offset`.
WalkResult WalkNsis(ByteSource& source, uint64_t header_offset, uint64_t overlay_end, MemberVisitor& visitor);

}  // namespace qws::scan
