// Any bytes through the PE and ELF parser: headers from the first bytes and from a source, the
// address mappings and the import directory within tight bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scanlib/formats/elf.h"
#include "scanlib/formats/pe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  // An allocation of exactly the input's size: a read past it is caught.
  const auto exact = std::make_unique<char[]>(size);
  std::copy(data, data + size, exact.get());
  const std::string_view bytes(exact.get(), size);
  // The first bytes of a larger file as well as the whole file.
  pe::Parse(bytes.substr(0, size / 2), size);
  MemorySource source{std::string(bytes)};
  if (const pe::Parsed parsed = pe::Parse(source); parsed.image) {
    const pe::Image& image = *parsed.image;
    for (const pe::Section& section : image.sections) {
      image.RvaToOffset(section.virtual_address);
      image.RvaToOffset(uint64_t{section.virtual_address} + section.virtual_size);
    }
    pe::ImportLimits limits;
    limits.max_libraries = 64;
    limits.max_functions = 1024;
    pe::ReadImports(source, image, limits);
  }
  elf::Limits limits;
  limits.max_name_table = 64 * 1024;
  if (const elf::Parsed parsed = elf::Parse(source, limits); parsed.image)
    for (const elf::Segment& segment : parsed.image->segments) parsed.image->AddressToOffset(segment.virtual_address);
  return 0;
}
