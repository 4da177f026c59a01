// Executables packed by UPX: the packed image found by UPX's own headers ("UPX!" pack header
// before the packed section of a PE; l_info, p_info and b_info blocks after an ELF's program
// headers), unpacked (NRV2B/2D/2E, LZMA) and handed over as one member, "[UPX unpacked]". The
// unpacked image is what the program holds in memory, not the original file byte for byte.
#pragma once

#include <optional>
#include <string_view>

#include "scanlib/containers/container.h"
#include "scanlib/formats/elf.h"
#include "scanlib/formats/pe.h"

namespace qws::scan {

inline constexpr std::u16string_view kUpxMember = u"[UPX unpacked]";

// The largest image the reader unpacks: its decoder holds the whole image in memory.
inline constexpr uint64_t kMaxUpxImage = 128ull << 20;

// Whether a PE shows UPX's marks: a section named "UPX…", or a pack header in `head` (the file's
// first bytes) between the section table and the first section's data. Reads nothing.
bool LooksUpxPacked(const pe::Image& image, std::string_view head);
// Whether an ELF's first bytes hold UPX's l_info mark right after its program headers.
bool LooksUpxPackedElf(std::string_view head);

// Unpacks a UPX-packed PE or ELF; nullopt when it holds no UPX header after all.
std::optional<WalkResult> WalkUpx(ByteSource& source, const pe::Image& image, MemberVisitor& visitor);
std::optional<WalkResult> WalkUpx(ByteSource& source, const elf::Image& image, MemberVisitor& visitor);

}  // namespace qws::scan
