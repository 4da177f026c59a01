// The file types that signatures may be limited to, and whether an object is of one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanlib/executable_layout.h"

namespace qws::scan {

enum class TargetType : uint8_t { kAny, kExecutable, kOle2, kMail, kGraphics, kElf, kPdf };

// The types an object is of besides executables, decided once per object from its first bytes
// (file_kinds.h). More than one may hold: a PDF kept as a stream of an OLE2 file is both.
struct FileKinds {
  bool ole2 = false;      // an OLE2 compound file, or a stream of one
  bool mail = false;      // a mail message or mailbox
  bool graphics = false;  // an image of a format known by its first bytes
  bool pdf = false;
};

// Whether objects must have their FileKinds decided for `target` to be told.
inline bool NeedsKinds(TargetType target) {
  return target == TargetType::kOle2 || target == TargetType::kMail || target == TargetType::kGraphics ||
         target == TargetType::kPdf;
}

// The target type of a signature's number; an empty string, or why it cannot be used.
std::string ParseTargetType(std::string_view text, TargetType& target);

// Whether an object is of `target`'s type: executables told by their layout when the parser
// read one (otherwise by the first bytes), the others by `kinds`.
inline bool TargetHolds(TargetType target, const ExecutableLayout* layout, std::string_view head,
                        const FileKinds& kinds) {
  switch (target) {
    case TargetType::kAny: return true;
    case TargetType::kExecutable: return layout ? layout->pe : head.starts_with("MZ");
    case TargetType::kElf: return layout ? layout->elf : head.starts_with("\x7f" "ELF");
    case TargetType::kOle2: return kinds.ole2;
    case TargetType::kMail: return kinds.mail;
    case TargetType::kGraphics: return kinds.graphics;
    case TargetType::kPdf: return kinds.pdf;
  }
  return false;
}

}  // namespace qws::scan
