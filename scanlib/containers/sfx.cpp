#include "scanlib/containers/sfx.h"

#include <algorithm>
#include <array>
#include <string>

#include "scanlib/containers/registry.h"
#include "scanlib/formats/field_reader.h"

namespace qws::scan {

const ContainerReader& ZipContainer();
const ContainerReader& ExecutableContainer();

namespace {

using formats::FieldReader;
using formats::Fits;

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 0xFFFF;

// A ZIP archive's window in the file, from its end record in the overlay's last bytes: the
// archive begins where its directory's stated offset, taken from where the directory really
// lies, points. Offsets that count from the file's start (as "zip -A" leaves them) give a
// window from the file's start; offsets that count from the archive's start, one from there.
std::optional<std::pair<uint64_t, uint64_t>> ZipWindow(ByteSource& source, uint64_t overlay_offset, uint64_t overlay_end) {
  const uint64_t length = overlay_end - overlay_offset;
  if (length < kEndRecord) return std::nullopt;
  const size_t tail_length = static_cast<size_t>(std::min<uint64_t>(length, kEndRecord + kMaxComment));
  const uint64_t tail_offset = overlay_end - tail_length;
  std::string tail(tail_length, '\0');
  if (!ReadExact(source, tail_offset, tail.data(), tail.size())) return std::nullopt;
  FieldReader in(tail);
  for (size_t i = tail_length - kEndRecord + 1; i-- > 0;) {
    if (in.U32(i) != 0x06054b50) continue;
    const uint64_t directory_size = in.U32(i + 12), stated = in.U32(i + 16);
    const uint64_t end = tail_offset + i;
    if (directory_size > end - overlay_offset) continue;
    const uint64_t directory = end - directory_size;
    if (stated > directory) continue;
    const uint64_t start = directory - stated;
    // The archive begins in the overlay, or its offsets count from the file's start.
    if (start != 0 && start < overlay_offset) continue;
    return std::pair{start, std::min<uint64_t>(end + kEndRecord + in.U16(i + 20), overlay_end)};
  }
  return std::nullopt;
}

// Where an archive's mark stands in the overlay's first bytes: at its start, or after the
// padding some stubs leave.
std::optional<size_t> MarkAt(std::string_view head) {
  static constexpr std::array<std::string_view, 3> kMarks = {
      std::string_view("7z\xBC\xAF\x27\x1C", 6), std::string_view("Rar!\x1A\x07", 6), std::string_view("MSCF\0\0\0\0", 8)};
  std::optional<size_t> first;
  for (std::string_view mark : kMarks)
    if (const size_t at = head.find(mark); at != std::string_view::npos && (!first || at < *first)) first = at;
  return first;
}

}  // namespace

WindowSource::WindowSource(ByteSource& inner, uint64_t offset, uint64_t size)
    : inner_(inner),
      offset_(std::min(offset, inner.size())),
      size_(std::min(size, inner.size() - offset_)) {}

size_t WindowSource::Read(uint64_t offset, char* buffer, size_t length) {
  if (offset >= size_) return 0;
  return inner_.Read(offset_ + offset, buffer, static_cast<size_t>(std::min<uint64_t>(length, size_ - offset)));
}

std::optional<WalkResult> WalkAppendedArchive(ByteSource& source, uint64_t overlay_offset, uint64_t overlay_end,
                                              std::u16string_view object_name, MemberVisitor& visitor) {
  if (overlay_end <= overlay_offset || !Fits(overlay_offset, overlay_end - overlay_offset, source.size()))
    return std::nullopt;
  std::string head(static_cast<size_t>(std::min<uint64_t>(kRecognitionBytes, overlay_end - overlay_offset)), '\0');
  head.resize(source.Read(overlay_offset, head.data(), head.size()));
  const auto walk = [&](const ContainerReader& reader, uint64_t start, uint64_t end) {
    WindowSource window(source, start, end - start);
    return reader.Walk(window, object_name, visitor);
  };
  // An archive whose mark begins the overlay; a ZIP archive by its end record, wherever it
  // begins; then a mark after a stub's padding. An executable appended to another is a file like
  // any other: no walk that could recurse.
  const ContainerReader* reader = RecogniseContainer(head);
  if (reader && reader != &ExecutableContainer() && reader != &ZipContainer())
    return walk(*reader, overlay_offset, overlay_end);
  if (const auto zip = ZipWindow(source, overlay_offset, overlay_end)) return walk(ZipContainer(), zip->first, zip->second);
  const std::optional<size_t> mark = MarkAt(head);
  if (!mark) return std::nullopt;
  reader = RecogniseContainer(std::string_view(head).substr(*mark));
  if (!reader || reader == &ExecutableContainer() || reader == &ZipContainer()) return std::nullopt;
  return walk(*reader, overlay_offset + *mark, overlay_end);
}

}  // namespace qws::scan
