// Deflate64 ("enhanced deflate", ZIP method 9): deflate with a 64 KiB window, a length code of
// 16 extra bits and two more distance codes. No Debian library decodes it.
#pragma once

#include <string>

#include "scanlib/containers/container.h"
#include "scanlib/containers/zip_input.h"

namespace qws::scan {

// Pushes the decoded bytes to `sink`; on damage `detail` says what broke.
MemberStatus InflateDeflate64(PackedInput& input, const BlockSink& sink, std::string& detail);

}  // namespace qws::scan
