// Signature modules from anywhere: parsing and matching never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanlib/body_matcher.h"
#include "scanlib/signature_set.h"

// Parses the same input as every module format into one set, then scans the input itself as data;
// it always returns 0, as libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SignatureSet set;
  for (ModuleFormat format : {ModuleFormat::kHdb, ModuleFormat::kHsb, ModuleFormat::kNdb, ModuleFormat::kLdb,
                              ModuleFormat::kFp, ModuleFormat::kSfp, ModuleFormat::kIgn2, ModuleFormat::kMdb,
                              ModuleFormat::kMsb})
    ParseModule(format, text, set);
  BodyMatcher matcher(set.bodies, &set.logicals);
  // The accept callback lets every signature through, so no match is filtered out before it is
  // reported.
  BodyScan scan(matcher, size, [](const BodySignature&) { return true; });
  // Feeding 7 bytes at a time makes matches cross block boundaries; std::min shortens the last
  // block.
  for (size_t at = 0; at < size; at += 7) scan.Feed(text.data() + at, std::min<size_t>(7, size - at));
  scan.Finish();
  return 0;
}
