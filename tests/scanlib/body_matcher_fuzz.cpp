// The body matcher against the plain one on any signatures and data: the same verdict, and a
// signature that it names matches. Input: a module's text, a NUL, the data (its first byte sets
// the block size).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanlib/body_matcher.h"
#include "scanlib/signature_set.h"
#include "tests/scanlib/reference_body_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace qws::scan;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos || split + 1 >= input.size()) return 0;
  const size_t block = 1 + static_cast<uint8_t>(input[split + 1]) % 64;
  // The engine keeps at most 256 ends of a partial match; shorter data never needs more.
  const std::string_view data = input.substr(split + 2, 255);
  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, input.substr(0, split), set);
  if (set.bodies.empty() || set.bodies.size() > 64) return 0;
  bool any = false;
  for (const BodySignature& signature : set.bodies)
    any = any || qws::test::ReferenceMatches(signature, data);
  BodyMatcher matcher(set.bodies);
  BodyScan scan(matcher, data.size(), [](const BodySignature&) { return true; });
  for (size_t at = 0; at < data.size(); at += block)
    if (scan.Feed(data.data() + at, std::min(block, data.size() - at))) break;
  const bool found = scan.Finish();
  if (found != any) __builtin_trap();
  if (found && !qws::test::ReferenceMatches(set.bodies[*scan.found()], data)) __builtin_trap();
  return 0;
}
