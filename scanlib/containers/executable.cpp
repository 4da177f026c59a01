// Executables (PE and ELF) as containers: what an executable holds besides its own code is
// decided from its headers alone: an NSIS installer's data or an archive appended after the
// image's data (the overlay), or an image packed by UPX. An ordinary executable, without an
// overlay or UPX's marks, costs its headers' parse and nothing more.
#include <algorithm>

#include "scanlib/containers/container.h"
#include "scanlib/containers/nsis.h"
#include "scanlib/containers/sfx.h"
#include "scanlib/containers/upx.h"
#include "scanlib/formats/elf.h"
#include "scanlib/formats/head_source.h"
#include "scanlib/formats/pe.h"

namespace qws::scan {
namespace {

bool IsPe(std::string_view head) { return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z'; }
bool IsElf(std::string_view head) { return head.size() >= 4 && head.compare(0, 4, "\x7F" "ELF") == 0; }

class ExecutableReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "executable"; }
  bool Recognises(std::string_view head) const override { return IsPe(head) || IsElf(head); }
  bool executable() const override { return true; }

  bool Opens(std::string_view head, uint64_t size) const override {
    if (IsElf(head)) {
      if (LooksUpxPackedElf(head)) return true;
      // The section table, which linkers put last, and the segments tell from the first bytes
      // whether anything follows; section data beyond them is looked at in the walk.
      formats::HeadSource first(head, size);
      const elf::Parsed parsed = elf::Parse(first);
      return parsed.image && std::max(parsed.image->section_table_end, parsed.image->data_end) < size;
    }
    const pe::Parsed parsed = pe::Parse(head, size);
    // Headers beyond the first bytes are rare enough to be read in the walk.
    if (!parsed.image) return parsed.failure == pe::Failure::kTruncated && head.size() < size;
    return parsed.image->has_overlay() || LooksUpxPacked(*parsed.image, head);
  }

  WalkResult Walk(ByteSource& source, std::u16string_view object_name, MemberVisitor& visitor) const override {
    char mark[4] = {};
    source.Read(0, mark, sizeof mark);
    if (IsElf(std::string_view(mark, sizeof mark))) {
      const elf::Parsed parsed = elf::Parse(source);
      if (!parsed.image) return {};
      if (std::optional<WalkResult> upx = WalkUpx(source, *parsed.image, visitor)) return *upx;
      if (!parsed.image->has_overlay()) return {};
      return WalkAppendedArchive(source, parsed.image->data_end, parsed.image->file_size, object_name, visitor)
          .value_or(WalkResult{});
    }
    // Headers that do not parse leave a file like any other: its own bytes are scanned whole.
    const pe::Parsed parsed = pe::Parse(source);
    if (!parsed.image) return {};
    const pe::Image& image = *parsed.image;
    if (std::optional<WalkResult> upx = WalkUpx(source, image, visitor)) {
      if (upx->end != WalkEnd::kDone) return *upx;
    }
    if (!image.has_overlay()) return {};
    if (const auto nsis = FindNsisHeader(source, image.overlay_offset, image.overlay_end))
      return WalkNsis(source, *nsis, image.overlay_end, visitor);
    return WalkAppendedArchive(source, image.overlay_offset, image.overlay_end, object_name, visitor).value_or(WalkResult{});
  }
};

}  // namespace

const ContainerReader& ExecutableContainer() {
  static const ExecutableReader reader;
  return reader;
}

}  // namespace qws::scan
