// Archives from anywhere: the directory and every member are read within their bounds, whatever
// the bytes claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scanlib/containers/container.h"

namespace qws::scan {
const ContainerReader& ZipContainer();
}

namespace {

class ReadAll final : public qws::scan::MemberVisitor {
 public:
  bool Visit(const qws::scan::Member&, const qws::scan::MemberRead& read) override {
    uint64_t total = 0;
    read([&](const char*, size_t length) {
      total += length;
      return total < (16u << 20);
    });
    return ++members_ < 64;
  }

 private:
  int members_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  ReadAll visitor;
  ZipContainer().Walk(source, u"fuzz.zip", visitor);
  return 0;
}
