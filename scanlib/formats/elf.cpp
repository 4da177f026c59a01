/*
 * Parses an ELF file in three passes: the fixed header from the first 64 bytes, then the program
 * header table into segments, and then the section table with its name table. Each segment's file
 * data is clamped to the file, so AddressToOffset, which finds the entry point's offset, only ever
 * maps to bytes the file holds. A bad header or program table makes Parse return no image and a
 * failure code, while a section table that cannot be read only leaves `sections` empty. Finally
 * `data_end` is set to the furthest byte that the headers, segments and sections account for.
 */
#include "scanlib/formats/elf.h"

#include <algorithm>

#include "scanlib/formats/field_reader.h"

namespace qws::scan::elf {
namespace {

using formats::FieldReader;
using formats::Fits;

constexpr uint32_t kLoad = 1;
// A header or section table larger than this is no program's: refused rather than read whole.
constexpr uint64_t kMaxTable = 16u << 20;

// Reads `length` bytes at `offset` whole, or nothing.
bool ReadBlock(ByteSource& source, uint64_t offset, uint64_t length, std::string& out) {
  // Checked before allocating, so a huge length from a header never allocates more than the file
  // holds.
  if (!Fits(offset, length, source.size())) return false;
  out.assign(static_cast<size_t>(length), '\0');
  return ReadExact(source, offset, out.data(), out.size());
}

}  // namespace

// The first loaded segment whose file data covers the address wins. For example, with a segment at
// virtual address 0x400000, offset 0x1000 and file_size 0x200, address 0x400010 maps to offset
// 0x1010. An address in a segment's memory-only tail yields nothing.
std::optional<uint64_t> Image::AddressToOffset(uint64_t address) const {
  for (const Segment& segment : segments) {
    if (segment.type != kLoad || address < segment.virtual_address) continue;
    const uint64_t into = address - segment.virtual_address;
    if (into >= segment.file_size) continue;
    const uint64_t offset = segment.offset + into;  // the segment lies in the file (checked when read)
    if (offset < file_size) return offset;
  }
  return std::nullopt;
}

Parsed Parse(ByteSource& source, const Limits& limits) {
  const uint64_t file_size = source.size();
  std::string header;
  // Reading at most the file's size lets short files through to the 16-byte ident check; fields
  // past what was read fail in FieldReader and surface as kTruncated below.
  if (!ReadBlock(source, 0, std::min<uint64_t>(64, file_size), header) || header.size() < 16 ||
      header.compare(0, 4, "\x7F" "ELF") != 0)
    return {};
  const uint8_t elf_class = static_cast<uint8_t>(header[4]), data = static_cast<uint8_t>(header[5]);
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return {};
  Image image;
  image.is64 = elf_class == 2;
  image.big_endian = data == 2;
  image.file_size = file_size;
  FieldReader in(header, image.big_endian);
  // Addresses and offsets are 8 bytes wide in 64-bit files and 4 bytes in 32-bit ones, and the
  // fields after them shift accordingly.
  const auto word = [&](FieldReader& r, uint64_t at) { return image.is64 ? r.U64(at) : r.U32(at); };
  image.type = in.U16(16);
  image.machine = in.U16(18);
  image.entry = word(in, 24);
  image.program_header_offset = word(in, image.is64 ? 32 : 28);
  const uint64_t section_offset = word(in, image.is64 ? 40 : 32);
  const uint64_t fields = image.is64 ? 54 : 42;  // e_phentsize and what follows
  const uint16_t ph_size = in.U16(fields), ph_count = in.U16(fields + 2);
  const uint16_t sh_size = in.U16(fields + 4), sh_count = in.U16(fields + 6), name_index = in.U16(fields + 8);
  if (!in.ok()) return {std::nullopt, Failure::kTruncated};

  // These are the smallest entries that hold every field read; a larger declared size is accepted
  // and used as the stride.
  const uint64_t ph_needed = image.is64 ? 56 : 32, sh_needed = image.is64 ? 64 : 40;
  std::string table;
  if (ph_count > 0) {
    if (ph_size < ph_needed) return {std::nullopt, Failure::kMalformed};
    // At most 65535 * 65535, so the product cannot overflow before the 16 MiB cap.
    const uint64_t length = uint64_t{ph_size} * ph_count;  // < 4 GB
    if (length > kMaxTable) return {std::nullopt, Failure::kMalformed};
    if (!ReadBlock(source, image.program_header_offset, length, table)) return {std::nullopt, Failure::kTruncated};
    image.program_headers_end = image.program_header_offset + length;
    FieldReader t(table, image.big_endian);
    for (uint64_t i = 0; i < ph_count; ++i) {
      const uint64_t at = i * ph_size;
      Segment segment;
      segment.type = t.U32(at);
      // The 64-bit layout moves flags right after type, so the two branches read different field
      // orders.
      if (image.is64) {
        segment.flags = t.U32(at + 4);
        segment.offset = t.U64(at + 8);
        segment.virtual_address = t.U64(at + 16);
        segment.file_size = t.U64(at + 32);
        segment.memory_size = t.U64(at + 40);
      } else {
        segment.offset = t.U32(at + 4);
        segment.virtual_address = t.U32(at + 8);
        segment.file_size = t.U32(at + 16);
        segment.memory_size = t.U32(at + 20);
        segment.flags = t.U32(at + 24);
      }
      // A segment whose data runs past the file keeps what lies in it.
      if (segment.offset > file_size) segment.file_size = 0;
      // With a 1000-byte file, a segment at offset 900 claiming 300 bytes keeps 100; one at offset
      // 1200 keeps 0.
      segment.file_size = std::min(segment.file_size, file_size - std::min(segment.offset, file_size));
      image.segments.push_back(segment);
    }
  }
  image.entry_offset = image.AddressToOffset(image.entry);

  // Computed even when the table itself is unreadable, capped at the file size, so a partial table
  // still counts toward data_end.
  if (sh_count > 0 && sh_size >= sh_needed && section_offset <= file_size)
    image.section_table_end = std::min(formats::SaturatingAdd(section_offset, uint64_t{sh_size} * sh_count), file_size);
  if (sh_count > 0 && sh_size >= sh_needed && uint64_t{sh_size} * sh_count <= kMaxTable &&
      ReadBlock(source, section_offset, uint64_t{sh_size} * sh_count, table)) {
    FieldReader t(table, image.big_endian);
    std::vector<uint32_t> name_offsets;
    for (uint64_t i = 0; i < sh_count; ++i) {
      const uint64_t at = i * sh_size;
      Section section;
      name_offsets.push_back(t.U32(at));
      section.type = t.U32(at + 4);
      section.flags = word(t, at + 8);
      section.address = word(t, at + (image.is64 ? 16 : 12));
      section.offset = word(t, at + (image.is64 ? 24 : 16));
      section.size = word(t, at + (image.is64 ? 32 : 20));
      image.sections.push_back(section);
    }
    std::string names;
    // An out-of-range name index leaves every section name empty.
    if (name_index < image.sections.size()) {
      const Section& holder = image.sections[name_index];
      if (holder.size <= limits.max_name_table && ReadBlock(source, holder.offset, holder.size, names)) {
        const FieldReader text(names);
        // name_offsets runs parallel to sections; an offset past the name table gives an empty
        // name.
        for (size_t i = 0; i < image.sections.size(); ++i) image.sections[i].name = text.Text(name_offsets[i], limits.max_name);
      }
    }
  }
  constexpr uint32_t kNoBits = 8;  // a section that takes no room in the file
  // The floor is the ELF header's own size, 64 or 52 bytes.
  image.data_end = std::max<uint64_t>({image.is64 ? 64u : 52u, image.program_headers_end, image.section_table_end});
  for (const Segment& segment : image.segments)
    if (segment.offset < file_size) image.data_end = std::max(image.data_end, segment.offset + segment.file_size);
  for (const Section& section : image.sections)
    if (section.type != kNoBits && section.offset < file_size)
      image.data_end = std::max(image.data_end, std::min(formats::SaturatingAdd(section.offset, section.size), file_size));
  image.data_end = std::min(image.data_end, file_size);
  // kNotElf here means nothing, because the image is set; callers read the failure only when the
  // image is empty.
  return {std::move(image), Failure::kNotElf};
}

}  // namespace qws::scan::elf
