// Any bytes through the engine's container dispatch: recognition, every reader (libarchive's and
// libmspack's formats, ZIP) and nested containers, within tight limits. Seeds: one small file in
// every format Debian's tools write, and the archives of other writers (tests/scanlib/fixtures).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  ScanSwitches switches;
  switches.archives = true;
  engine.Scan(source, switches, limits, u"fuzz.bin.gz");
  return 0;
}
