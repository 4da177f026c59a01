// Windows executables (PE32 and PE32+): headers, sections, the entry point, where the image's
// data ends (the overlay) and the imports. Parsed from the file's first bytes; every field read
// is bounds-checked and every sum of offsets overflow-checked, so any bytes may be given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/byte_source.h"

namespace qws::scan::pe {

struct Section {
  std::string name;  // up to 8 bytes, NULs dropped
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_offset = 0;  // PointerToRawData
  uint32_t raw_size = 0;    // SizeOfRawData
  uint32_t characteristics = 0;
};

struct DataDirectory {
  uint32_t rva = 0;  // a file offset for the certificate table
  uint32_t size = 0;
};

enum Directory : size_t { kExportDirectory = 0, kImportDirectory = 1, kResourceDirectory = 2, kCertificateDirectory = 4 };

struct Image {
  bool pe32_plus = false;
  uint32_t pe_offset = 0;  // e_lfanew: where "PE\0\0" stands
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint64_t image_base = 0;
  uint32_t entry_rva = 0;
  std::optional<uint64_t> entry_offset;  // the entry point's file offset, when it lies in the file
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t size_of_headers = 0;
  uint32_t size_of_image = 0;
  std::vector<DataDirectory> directories;  // as many as the header states, at most 16
  std::vector<Section> sections;
  // The COFF symbol table of an unstripped program and its string table, which follow the
  // sections' data; empty when there is none. Like the certificate table it is no overlay.
  uint64_t symbols_offset = 0;
  uint64_t symbols_end = 0;
  uint64_t section_table_offset = 0;  // the section headers follow the optional header
  uint64_t section_table_end = 0;
  uint64_t file_size = 0;
  // The bytes after the image's own data: from the end of the last section's raw data (or of
  // the headers), past a symbol table or certificate table that follows it, to the file's end or
  // to a certificate table that ends the file. Empty when overlay_offset == overlay_end.
  uint64_t overlay_offset = 0;
  uint64_t overlay_end = 0;

  bool has_overlay() const { return overlay_end > overlay_offset; }
  // The file offset of a relative virtual address: inside a section's raw data or the headers.
  std::optional<uint64_t> RvaToOffset(uint64_t rva) const;
  // The section whose virtual range holds `rva`; nullptr for none.
  const Section* SectionAt(uint64_t rva) const;
};

enum class Failure {
  kNotPe,       // no "MZ" or no "PE\0\0" where e_lfanew points
  kTruncated,   // the headers run past the bytes given
  kMalformed,   // a header field contradicts the format
};

struct Parsed {
  std::optional<Image> image;
  Failure failure = Failure::kNotPe;  // when there is no image
};

// Parses the headers and the section table from `head`, the file's first bytes, knowing the
// whole file's size (which may be larger than `head`). A symbol table whose string table's size
// lies beyond `head` is taken to run to the file's end, as linkers write it; Parse(ByteSource&)
// reads that size.
Parsed Parse(std::string_view head, uint64_t file_size);

// How many bytes of a file `Parse` needs at most: a PE whose headers lie further is refused.
inline constexpr size_t kMaxHeaderBytes = 1 << 20;

// Reads the headers it needs from `source` (at most kMaxHeaderBytes) and parses them.
Parsed Parse(ByteSource& source);

struct ImportedFunction {
  std::string name;      // empty when imported by ordinal
  uint16_t ordinal = 0;  // the hint for a name, the ordinal otherwise
  bool by_ordinal = false;
};

struct ImportedLibrary {
  std::string dll;
  std::vector<ImportedFunction> functions;
};

// Bounds on what the import directory may make the reader hold.
struct ImportLimits {
  size_t max_libraries = 1024;
  size_t max_functions = 16384;  // all libraries together
  size_t max_name = 512;         // a longer name is cut
};

// The import directory's libraries and functions, read from `source` within `limits`; what
// cannot be read ends the list where it is (a hostile table yields what it holds up to there).
std::vector<ImportedLibrary> ReadImports(ByteSource& source, const Image& image, const ImportLimits& limits = {});

}  // namespace qws::scan::pe
