// The compression methods of ZIP members: which the reader decodes, what the others are
// called, and the decoding of one member's packed bytes, each decoder's memory bounded.
#pragma once

#include <cstdint>
#include <string>

#include "scanlib/containers/container.h"
#include "scanlib/containers/zip_input.h"

namespace qws::scan {

// The most a member's decoder may take for its dictionary or window (LZMA, xz, zstd): a
// declared size over it ends the member as over a limit.
inline constexpr uint64_t kZipDictionaryLimit = 64ull << 20;

bool ZipMethodDecoded(uint16_t method);
// "method 98 (PPMd)", for the detail of a member in a method the reader lacks.
std::string ZipMethodName(uint16_t method);

// Pushes the member's decoded bytes to `sink`. `size` is its unpacked size from the central
// directory, `flags` its general purpose flag; `detail` says why it ended, when not kOk.
MemberStatus DecodeZipMember(uint16_t method, uint16_t flags, uint64_t packed_size, uint64_t size,
                             PackedInput& input, const BlockSink& sink, std::string& detail);

}  // namespace qws::scan
