// ELF files, 32- and 64-bit, either byte order: the header, program headers (segments), section
// headers with their names, and the entry point's file offset. Every field read is bounds-checked
// and every sum of offsets overflow-checked, so any bytes may be given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanlib/byte_source.h"

namespace qws::scan::elf {

struct Segment {
  uint32_t type = 0;  // PT_LOAD is 1
  uint32_t flags = 0;
  uint64_t offset = 0;
  uint64_t virtual_address = 0;
  uint64_t file_size = 0;
  uint64_t memory_size = 0;
};

struct Section {
  std::string name;  // from the section name table; empty when it cannot be read
  uint32_t type = 0;
  uint64_t flags = 0;
  uint64_t address = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct Image {
  bool is64 = false;
  bool big_endian = false;
  uint16_t type = 0;  // ET_EXEC 2, ET_DYN 3
  uint16_t machine = 0;
  uint64_t entry = 0;                    // a virtual address
  std::optional<uint64_t> entry_offset;  // its file offset, when a loaded segment's file data holds it
  uint64_t program_header_offset = 0;
  uint64_t program_headers_end = 0;      // the file offset after the last program header
  std::vector<Segment> segments;
  std::vector<Section> sections;
  uint64_t section_table_end = 0;  // the file offset after the last section header (0: none)
  uint64_t file_size = 0;
  // The end of everything the headers account for: the tables, the segments' and sections' data.
  // What the file holds beyond is appended data (the overlay).
  uint64_t data_end = 0;

  bool has_overlay() const { return data_end < file_size; }

  // The file offset of a virtual address inside a loaded segment's file data.
  std::optional<uint64_t> AddressToOffset(uint64_t address) const;
};

enum class Failure {
  kNotElf,     // no "\x7fELF", or a class or byte order that is none of the two
  kTruncated,  // a table runs past the file
  kMalformed,  // a header field contradicts the format
};

struct Parsed {
  std::optional<Image> image;
  Failure failure = Failure::kNotElf;
};

// Bounds on what a hostile header can make the parser read and hold.
struct Limits {
  size_t max_name_table = 1 << 20;  // the section name table read whole, at most
  size_t max_name = 256;            // a longer section name is cut
};

// Parses the header and both tables from `source`. A section table that cannot be read leaves
// `sections` empty rather than failing: the program headers are what a loader uses.
Parsed Parse(ByteSource& source, const Limits& limits = {});

}  // namespace qws::scan::elf
