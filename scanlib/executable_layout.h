// What the signature engine needs to know of an executable's layout: its kind, where its entry
// point lies in the file, and its sections. The executable parser fills it; the matcher reads
// it for the offsets that name the entry point or a section (EP+n, Sx+n, SEx, SL+n), for the
// executable target types and conditions, and for section hash signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qws::scan {

struct ExecutableSection {
  uint64_t raw_offset = 0;  // where its data begins in the file
  uint64_t raw_size = 0;    // bytes of data in the file
  uint64_t virtual_address = 0;
  uint64_t virtual_size = 0;
};

struct ExecutableLayout {
  bool pe = false;
  bool elf = false;
  std::optional<uint64_t> entry_offset;     // file offset of the entry point, when it has one in the file
  std::vector<ExecutableSection> sections;  // in the order of the section table
};

// The file types that signatures may be limited to: any file, Windows executables, ELF.
enum class TargetType : uint8_t { kAny, kExecutable, kElf };

// Whether an object is of `target`'s type: told by its layout when it has one (the parser has
// read it), otherwise by its first bytes.
inline bool TargetHolds(TargetType target, const ExecutableLayout* layout, std::string_view head) {
  switch (target) {
    case TargetType::kAny: return true;
    case TargetType::kExecutable: return layout ? layout->pe : head.starts_with("MZ");
    case TargetType::kElf: return layout ? layout->elf : head.starts_with("\x7f" "ELF");
  }
  return false;
}

}  // namespace qws::scan
