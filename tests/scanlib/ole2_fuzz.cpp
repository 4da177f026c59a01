// Compound files from anywhere, VBA projects inside them included: the tables, the directory
// tree and every stream are read within their bounds, whatever the bytes claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scanlib/containers/container.h"
#include "tests/scanlib/reader_fuzz_visitor.h"

namespace qws::scan {
const ContainerReader& Ole2Container();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  qws::test::ReadEveryMember visitor;
  Ole2Container().Walk(source, u"fuzz.doc", visitor);
  return 0;
}
