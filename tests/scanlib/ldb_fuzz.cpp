// Logical signatures from anywhere: parsing, the expression and the one-pass match never read
// out of bounds, and the verdict does not depend on how the data is split into blocks. Input:
// the module's text, a NUL, then the data; the data's first bytes also give the executable
// layout (entry point, two sections) that offsets and conditions refer to, and the data's own
// recognition its types for the targets of other files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanlib/body_matcher.h"
#include "scanlib/containers/registry.h"
#include "scanlib/file_kinds.h"
#include "scanlib/signature_set.h"

namespace {

std::string_view Run(const qws::scan::BodyMatcher& matcher, std::string_view data,
                     const qws::scan::ExecutableLayout* layout, const qws::scan::FileKinds& kinds, size_t block) {
  using namespace qws::scan;
  BodyScan scan(matcher, data.size(), [](const BodySignature&) { return true; }, layout, "CL_TYPE_ZIP");
  scan.set_kinds(kinds);
  for (size_t at = 0; at < data.size(); at += block)
    if (scan.Feed(data.data() + at, std::min(block, data.size() - at))) break;
  scan.Finish();
  return scan.threat();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace qws::scan;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const size_t split = input.find('\0');
  SignatureSet set;
  ParseModule(ModuleFormat::kLdb, input.substr(0, split), set);
  if (split == std::string_view::npos) return 0;
  const std::string_view data = input.substr(split + 1, 4096);
  ExecutableLayout layout;
  layout.pe = data.starts_with("MZ");
  layout.elf = !layout.pe;
  if (data.size() >= 4) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    layout.entry_offset = at(2);
    layout.sections = {{at(3), at(2), 0, 0}, {at(3) / 2u, data.size(), 0, 0}};
  }
  const FileKinds kinds = FileKindsOf(data, RecogniseContainer(data), nullptr);
  BodyMatcher matcher(set.bodies, &set.logicals);
  // Logical signatures decide at the end: any split of the blocks gives the same one.
  const std::string_view whole = Run(matcher, data, &layout, kinds, data.size() + 1);
  const std::string_view blocks = Run(matcher, data, &layout, kinds, 1 + (data.empty() ? 0 : static_cast<uint8_t>(data[0]) % 13));
  if (whole != blocks) __builtin_trap();
  Run(matcher, data, nullptr, {}, 64);
  return 0;
}
