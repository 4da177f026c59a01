// The memory the coders of a 7z archive would take, read from its header before libarchive
// (which gives liblzma no limit) allocates it.
#pragma once

#include <cstdint>
#include <string>

#include "scanlib/byte_source.h"

namespace qws::scan {

// Empty when every coder of the archive's folders (and of its packed header's) stays within
// `limit` bytes, or when the header cannot be read this far (libarchive then reports the
// damage); else which coder needs how much.
std::string SevenZipCoderMemory(ByteSource& source, uint64_t limit);

}  // namespace qws::scan
