// PDF documents from anywhere: the object scan, the syntax, object streams and every filter
// chain are read within their bounds, whatever the bytes claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scanlib/containers/container.h"
#include "tests/scanlib/reader_fuzz_visitor.h"

namespace qws::scan {
const ContainerReader& PdfContainer();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  qws::test::ReadEveryMember visitor;
  PdfContainer().Walk(source, u"fuzz.pdf", visitor);
  return 0;
}
