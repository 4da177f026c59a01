// PKWARE's implode (ZIP method 6): LZ77 over a 4 or 8 KiB window with two or three
// Shannon-Fano trees stored at the stream's start. No Debian library decodes it.
#pragma once

#include <cstdint>
#include <string>

#include "scanlib/containers/container.h"
#include "scanlib/containers/zip_input.h"

namespace qws::scan {

// `flags` is the member's general purpose flag (bit 1: 8 KiB window, bit 2: three trees);
// the stream has no end mark, so it ends after `size` bytes.
MemberStatus Explode(PackedInput& input, uint16_t flags, uint64_t size, const BlockSink& sink, std::string& detail);

}  // namespace qws::scan
