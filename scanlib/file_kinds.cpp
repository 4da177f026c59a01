#include "scanlib/file_kinds.h"

#include <cstdint>

namespace qws::scan {
namespace {

uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Le32(std::string_view bytes, size_t at) { return Le16(bytes, at) | static_cast<uint32_t>(Le16(bytes, at + 2)) << 16; }

// "BM" alone begins too much text: the reserved words are zero and the info header has a size
// one of the bitmap versions uses.
bool IsBitmap(std::string_view head) {
  if (head.size() < 18 || !head.starts_with("BM") || Le32(head, 6) != 0) return false;
  const uint32_t info = Le32(head, 14);
  return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

// Four bytes of zeros and a one begin much binary data: the first entry is checked too (its
// reserved byte zero, its colour planes 0 or 1).
bool IsIcon(std::string_view head) {
  if (head.size() < 22 || Le32(head, 0) != 0x00010000 || Le16(head, 4) == 0) return false;
  return head[9] == 0 && Le16(head, 10) <= 1;
}

bool IsImage(std::string_view head) {
  return head.starts_with("\xFF\xD8\xFF") || head.starts_with("\x89PNG\r\n\x1A\n") || head.starts_with("GIF87a") ||
         head.starts_with("GIF89a") || head.starts_with(std::string_view("II*\0", 4)) ||
         head.starts_with(std::string_view("MM\0*", 4)) || IsBitmap(head) || IsIcon(head);
}

}  // namespace

FileKinds FileKindsOf(std::string_view head, const ContainerReader* recognised, const ContainerReader* holder) {
  const std::string_view format = recognised ? recognised->name() : std::string_view();
  FileKinds kinds;
  kinds.ole2 = format == "OLE2" || (holder && holder->name() == "OLE2");
  kinds.mail = format == "MIME" || format == "mbox";
  kinds.pdf = format == "PDF";
  kinds.graphics = IsImage(head);
  return kinds;
}

}  // namespace qws::scan
