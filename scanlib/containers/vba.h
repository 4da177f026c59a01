// VBA projects as Office keeps them in a compound file: the compression of their source text
// and the "dir" stream that lists their modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/containers/container.h"

namespace qws::scan {

// Decompresses one compressed container (a module's source, the "dir" stream) chunk by chunk to
// the sink: a chunk is at most 4096 bytes, so no more is held. `detail` says what broke.
MemberStatus DecompressVba(std::string_view compressed, const BlockSink& sink, std::string& detail);

struct VbaModule {
  std::u16string stream;   // the module's stream in the project's storage
  uint32_t text_offset = 0;  // where its compressed source begins in that stream
};

// The modules that a decompressed "dir" stream lists; false when its records are broken
// (`modules` then holds those read before).
bool ParseVbaDirectory(std::string_view dir, std::vector<VbaModule>& modules);

}  // namespace qws::scan
