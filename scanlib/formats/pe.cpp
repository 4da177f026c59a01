/*
 * Reads a PE file's DOS stub pointer, COFF and optional headers and section table from the file's
 * first bytes, then works out where the image's own data ends and the overlay lies, and maps
 * relative virtual addresses to file offsets. Parse(string_view) reports kTruncated when the
 * headers run past the bytes given. Parse(ByteSource&) answers that by reading the whole header
 * span once more, and has MeasureSymbols read a string table size that lay beyond the head.
 * ReadImports takes a parsed Image and walks the import directory through RvaToOffset, reading
 * from the source within ImportLimits.
 */
#include "scanlib/formats/pe.h"

#include <algorithm>

#include "scanlib/formats/field_reader.h"

namespace qws::scan::pe {
namespace {

using formats::FieldReader;
using formats::Fits;

// The "PE\0\0" signature adds 4 bytes before this file header.
constexpr uint64_t kFileHeader = 20;
constexpr uint64_t kSectionHeader = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// The optional header may state more data directories; Parse keeps at most this many.
constexpr size_t kMaxDirectories = 16;

}  // namespace

const Section* Image::SectionAt(uint64_t rva) const {
  for (const Section& section : sections) {
    // A section spans the larger of its virtual and raw sizes, and the first section in table
    // order that holds rva wins; testing rva - virtual_address avoids overflowing virtual_address
    // + extent.
    const uint64_t extent = std::max(section.virtual_size, section.raw_size);
    if (rva >= section.virtual_address && rva - section.virtual_address < extent) return &section;
  }
  return nullptr;
}

std::optional<uint64_t> Image::RvaToOffset(uint64_t rva) const {
  // An address inside the headers, and inside the file, is its own file offset.
  if (rva < size_of_headers && rva < file_size) return rva;
  const Section* section = SectionAt(rva);
  if (!section) return std::nullopt;
  // Example: a section at 0x1000 with raw data at 0x400 and raw_size 0x200 maps rva 0x1100 to
  // 0x500, while rva 0x1300 lies past its raw data and has no offset.
  const uint64_t into = rva - section->virtual_address;
  if (into >= section->raw_size) return std::nullopt;  // in the section's zero-filled tail
  const uint64_t offset = uint64_t{section->raw_offset} + into;
  if (offset >= file_size) return std::nullopt;
  return offset;
}

Parsed Parse(std::string_view head, uint64_t file_size) {
  FieldReader in(head);
  Parsed parsed;
  // Without "MZ", or later without "PE\0\0", the result keeps Parsed's default failure, kNotPe.
  if (in.U16(0) != 0x5A4D) return parsed;  // "MZ"
  const uint64_t pe = in.U32(0x3C);
  if (!in.ok()) return {std::nullopt, Failure::kTruncated};
  // A file too small to hold the signature and file header at e_lfanew is no PE; one whose head
  // alone is too short gives kTruncated, the cue for Parse(ByteSource&) to read more.
  if (!Fits(pe, 4 + kFileHeader, file_size)) return {std::nullopt, Failure::kNotPe};
  if (!in.Has(pe, 4 + kFileHeader)) return {std::nullopt, Failure::kTruncated};
  if (in.U32(pe) != 0x00004550) return parsed;  // "PE\0\0"

  Image image;
  image.file_size = file_size;
  image.pe_offset = static_cast<uint32_t>(pe);
  image.machine = in.U16(pe + 4);
  const uint16_t section_count = in.U16(pe + 6);
  const uint16_t optional_size = in.U16(pe + 20);
  image.characteristics = in.U16(pe + 22);
  const uint64_t optional = pe + 4 + kFileHeader;
  const uint64_t table = optional + optional_size;
  // The section table follows the optional header, whose size the file header states.
  const uint64_t table_end = table + uint64_t{section_count} * kSectionHeader;  // < 4 GB + 2.7 MB: no overflow
  // A table the file cannot hold is kMalformed, one the head cannot hold kTruncated; since the
  // table follows the optional header, passing both puts that header inside head too.
  if (!Fits(table, table_end - table, file_size)) return {std::nullopt, Failure::kMalformed};
  if (!in.Has(table, table_end - table)) return {std::nullopt, Failure::kTruncated};

  const uint16_t magic = in.U16(optional);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return {std::nullopt, Failure::kMalformed};
  image.pe32_plus = magic == kPe32PlusMagic;
  // The fields both forms share lie within the first 64 bytes; PE32's directories start at 96,
  // PE32+'s at 112.
  const uint64_t directories_at = image.pe32_plus ? 112 : 96;
  // The optional header must reach the directory count at directories_at - 4; every fixed offset
  // read below lies under it.
  if (optional_size < directories_at) return {std::nullopt, Failure::kMalformed};
  image.entry_rva = in.U32(optional + 16);
  // PE32+ keeps an 8-byte base at 24; PE32 a 4-byte one at 28.
  image.image_base = image.pe32_plus ? in.U64(optional + 24) : in.U32(optional + 28);
  image.section_alignment = in.U32(optional + 32);
  image.file_alignment = in.U32(optional + 36);
  image.size_of_image = in.U32(optional + 56);
  image.size_of_headers = in.U32(optional + 60);
  const uint32_t stated_directories = in.U32(optional + directories_at - 4);
  // A PE32 header of 224 bytes holds (224 - 96) / 8 = 16 entries, so 16 is the most kept even when
  // more are stated.
  const uint64_t directories = std::min<uint64_t>(
      {stated_directories, kMaxDirectories, (optional_size - directories_at) / 8});
  for (uint64_t i = 0; i < directories; ++i)
    image.directories.push_back({in.U32(optional + directories_at + 8 * i), in.U32(optional + directories_at + 8 * i + 4)});

  image.section_table_offset = table;
  image.section_table_end = table_end;
  image.sections.reserve(section_count);
  for (uint64_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + i * kSectionHeader;
    Section section;
    section.name = in.Text(at, 8);
    section.virtual_size = in.U32(at + 8);
    section.virtual_address = in.U32(at + 12);
    section.raw_size = in.U32(at + 16);
    section.raw_offset = in.U32(at + 20);
    section.characteristics = in.U32(at + 36);
    image.sections.push_back(std::move(section));
  }
  // Failed reads in the section loop show only here, through the reader's ok() state.
  if (!in.ok()) return {std::nullopt, Failure::kTruncated};

  // An unstripped program's symbols: 18 bytes each, then the string table, whose first 4 bytes
  // give its size.
  const uint64_t symbols = in.U32(pe + 12), symbol_count = in.U32(pe + 16);
  // Keeping symbol_count below file_size / 18 keeps symbol_count * 18 below file_size, so the sum
  // cannot overflow.
  if (symbols > 0 && symbols < file_size && symbol_count < file_size / 18) {
    image.symbols_offset = symbols;
    const uint64_t strings = symbols + symbol_count * 18;
    // A reader of its own, so ok() tells only whether the string table's size lies in head; when
    // it does not, the tables are taken to run to the file's end. The size counts at least its own
    // 4 bytes.
    FieldReader tail(head);
    const uint64_t strings_size = tail.U32(strings);
    image.symbols_end = tail.ok() ? std::min(strings + std::max<uint64_t>(strings_size, 4), file_size) : file_size;
  }
  // The image's own data ends after the headers and the furthest section's raw data; what the
  // file holds beyond is the overlay, less the symbol and certificate tables that begin or end it.
  uint64_t data_end = std::min<uint64_t>(std::max<uint64_t>(image.size_of_headers, table_end), file_size);
  for (const Section& section : image.sections)
    if (section.raw_size > 0 && section.raw_offset < file_size)
      data_end = std::max(data_end, std::min<uint64_t>(uint64_t{section.raw_offset} + section.raw_size, file_size));
  image.overlay_offset = data_end;
  image.overlay_end = file_size;
  std::vector<std::pair<uint64_t, uint64_t>> tables;
  if (image.symbols_end > image.symbols_offset) tables.emplace_back(image.symbols_offset, image.symbols_end);
  if (image.directories.size() > kCertificateDirectory) {
    const DataDirectory& certificates = image.directories[kCertificateDirectory];
    if (certificates.size > 0 && Fits(certificates.rva, certificates.size, file_size))
      tables.emplace_back(certificates.rva, uint64_t{certificates.rva} + certificates.size);
  }
  // One pass per table lets adjoining tables chain whatever their order: certificates at
  // 0x5000..0x6000 and symbols at 0x6000..0x7000 with data_end 0x5000 move the start to 0x6000 in
  // the first pass and to 0x7000 in the second. A table ending the file trims overlay_end instead:
  // certificates at 0x8000 of size 0x1000 in a 0x9000-byte file end the overlay at 0x8000.
  for (size_t pass = 0; pass < tables.size(); ++pass)
    for (const auto& [begin, end] : tables) {
      if (begin == image.overlay_offset || (begin < image.overlay_offset && end > image.overlay_offset))
        image.overlay_offset = std::max(image.overlay_offset, end);
      else if (end == image.overlay_end && begin > image.overlay_offset)
        image.overlay_end = begin;
    }
  // Leaves the overlay empty, not reversed, when tables pushed its start past its end.
  image.overlay_end = std::max(image.overlay_end, image.overlay_offset);
  image.entry_offset = image.RvaToOffset(image.entry_rva);
  parsed.image = std::move(image);
  return parsed;
}

namespace {

// Parse's symbol table, measured by the string table's size read from the source.
void MeasureSymbols(ByteSource& source, std::string_view head, Parsed& parsed) {
  // Only a symbol table Parse recorded is measured; strings is rebuilt from the symbol count at pe
  // + 16 as Parse built it.
  if (!parsed.image || parsed.image->symbols_end <= parsed.image->symbols_offset) return;
  FieldReader in(head);
  const uint64_t pe = in.U32(0x3C);
  const uint64_t strings = parsed.image->symbols_offset + uint64_t{in.U32(pe + 16)} * 18;
  char size[4];
  // A size field inside head was already measured by Parse. Example: tables assumed to end at
  // 0x9000 that measure to 0x7000 move an overlay start of 0x9000 back to 0x7000.
  if (strings >= head.size() && ReadExact(source, strings, size, 4)) {
    const uint64_t strings_size = FieldReader(std::string_view(size, 4)).U32(0);
    Image& image = *parsed.image;
    const uint64_t end = std::min(strings + std::max<uint64_t>(strings_size, 4), image.file_size);
    if (end == image.symbols_end) return;
    // The overlay now begins where the measured tables end, when they began it.
    if (image.overlay_offset == image.symbols_end) image.overlay_offset = end;
    image.symbols_end = end;
    image.overlay_end = std::max(image.overlay_end, image.overlay_offset);
  }
}

}  // namespace

Parsed Parse(ByteSource& source) {
  const uint64_t size = source.size();
  // A short read shrinks head to what arrived.
  std::string head(static_cast<size_t>(std::min<uint64_t>(size, 4096)), '\0');
  head.resize(source.Read(0, head.data(), head.size()));
  Parsed parsed = Parse(head, size);
  MeasureSymbols(source, head, parsed);
  // Only a kTruncated failure on a partial head leads to a second read.
  if (parsed.failure != Failure::kTruncated || head.size() == size) return parsed;
  // The headers lie further than a page: read what the file header says they take, bounded.
  FieldReader in(head);
  const uint64_t pe = in.U32(0x3C);
  std::string file_header(4 + kFileHeader, '\0');
  if (!in.ok() || !ReadExact(source, pe, file_header.data(), file_header.size())) return parsed;
  FieldReader fields(file_header);
  // The 24 bytes begin at the signature, so the optional header size sits at 20 and the section
  // count at 6; pe 0x80, optional size 240 and 100 sections need 128 + 24 + 240 + 4000 = 4392
  // bytes.
  const uint64_t needed = pe + 4 + kFileHeader + fields.U16(20) + uint64_t{fields.U16(6)} * kSectionHeader;
  if (needed > kMaxHeaderBytes || needed > size) return parsed;
  head.resize(static_cast<size_t>(needed));
  if (!ReadExact(source, 0, head.data(), head.size())) return parsed;
  parsed = Parse(head, size);
  MeasureSymbols(source, head, parsed);
  return parsed;
}

std::vector<ImportedLibrary> ReadImports(ByteSource& source, const Image& image, const ImportLimits& limits) {
  std::vector<ImportedLibrary> libraries;
  if (image.directories.size() <= kImportDirectory || image.directories[kImportDirectory].size == 0) return libraries;
  // False when the address maps to no file offset or nothing was read; a short read leaves fewer
  // bytes, which callers check against the length they need.
  const auto read_at = [&](uint64_t rva, size_t length, std::string& out) {
    const std::optional<uint64_t> offset = image.RvaToOffset(rva);
    out.assign(length, '\0');
    if (!offset) return false;
    out.resize(source.Read(*offset, out.data(), length));
    return !out.empty();
  };
  // An unmapped name reads as zeros and comes out empty; a name with no NUL within max_name is cut
  // there.
  const auto name_at = [&](uint64_t rva) {
    std::string bytes;
    read_at(rva, limits.max_name, bytes);
    return bytes.substr(0, bytes.find('\0'));
  };
  const size_t thunk_size = image.pe32_plus ? 8 : 4;
  // The top bit marks an import by ordinal, whose low 16 bits are the ordinal.
  const uint64_t ordinal_flag = image.pe32_plus ? 1ull << 63 : 1ull << 31;
  size_t functions = 0;
  std::string descriptor, thunk;
  // Each 20-byte descriptor holds the lookup table at 0, the name at 12 and the address table at
  // 16; an all-zero one ends the directory.
  for (uint64_t at = image.directories[kImportDirectory].rva;; at += 20) {
    if (libraries.size() >= limits.max_libraries || !read_at(at, 20, descriptor) || descriptor.size() < 20) break;
    FieldReader d(descriptor);
    const uint32_t lookup = d.U32(0), name = d.U32(12), address = d.U32(16);
    if (lookup == 0 && name == 0 && address == 0) break;
    ImportedLibrary library{name_at(name), {}};
    // The lookup table, or the address table where a linker left the lookup table out.
    const uint64_t thunks = lookup ? lookup : address;
    // functions counts across all libraries, so once max_functions is reached later libraries are
    // still listed, with no functions.
    for (uint64_t t = thunks; functions < limits.max_functions; t += thunk_size) {
      if (!read_at(t, thunk_size, thunk) || thunk.size() < thunk_size) break;
      FieldReader value(thunk);
      const uint64_t entry = image.pe32_plus ? value.U64(0) : value.U32(0);
      if (entry == 0) break;
      ImportedFunction function;
      if (entry & ordinal_flag) {
        function.by_ordinal = true;
        function.ordinal = static_cast<uint16_t>(entry);
      } else {
        std::string hint;
        // The low 31 bits give the RVA of a 2-byte hint followed by the name; an unreadable hint
        // ends this library's list but keeps the library.
        if (!read_at(entry & 0x7FFFFFFF, 2, hint) || hint.size() < 2) break;
        function.ordinal = FieldReader(hint).U16(0);
        function.name = name_at((entry & 0x7FFFFFFF) + 2);
      }
      library.functions.push_back(std::move(function));
      ++functions;
    }
    libraries.push_back(std::move(library));
  }
  return libraries;
}

}  // namespace qws::scan::pe
