// Any bytes through the engine's container dispatch: recognition, every reader (libarchive's and
// libmspack's formats, ZIP) and nested containers, within tight limits. Seeds: one small file in
// every format Debian's tools write, and the archives of other writers (tests/scanlib/fixtures).
// executable_fuzz is this target on seeds of programs: self-extracting archives, installers and
// UPX-packed programs built at test time.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scanlib/containers/registry.h"
#include "scanlib/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  static const Engine engine{SignatureSet{}};
  static const ArchiveLimits limits = [] {
    ArchiveLimits tight;
    tight.max_inflated = 16u << 20;
    tight.max_nested_archive = 4u << 20;
    tight.max_time = std::chrono::seconds(2);
    return tight;
  }();
  // Recognition reads only the head it is given: every reader on an allocation of exactly its size.
  const auto exact = std::make_unique<char[]>(size);
  std::copy(data, data + size, exact.get());
  for (const ContainerReader* reader : ContainerReaders()) reader->Recognises(std::string_view(exact.get(), size));
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  ScanSwitches switches;
  switches.archives = true;
  engine.Scan(source, switches, limits, u"fuzz.bin.gz");
  return 0;
}
