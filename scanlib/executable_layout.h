// What the signature engine needs to know of an executable's layout: its kind, where its entry
// point lies in the file, and its sections. The executable parser fills it; the matcher reads
// it for the offsets that name the entry point or a section (EP+n, Sx+n, SEx, SL+n), for the
// executable target types and conditions (target_type.h), and for section hash signatures.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace qws::scan
