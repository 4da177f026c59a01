// Any bytes through each mail and encoding reader, whether it would recognise them or not:
// MIME, mbox, uuencode, BinHex, TNEF and RTF walk them within their bounds, every member read.
// Seeds: the mail fixtures that Debian's tools write (make_container_fixtures.sh) and the
// formats that only the tests write (mail_fuzz_seed_writer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scanlib/containers/container.h"

namespace qws::scan {
const ContainerReader& MimeContainer();
const ContainerReader& MboxContainer();
const ContainerReader& UuencodeContainer();
const ContainerReader& BinHexContainer();
const ContainerReader& TnefContainer();
const ContainerReader& RtfContainer();
}  // namespace qws::scan

namespace {

class ReadAll final : public qws::scan::MemberVisitor {
 public:
  bool Visit(const qws::scan::Member&, const qws::scan::MemberRead& read) override {
    uint64_t total = 0;
    read([&](const char*, size_t length) {
      total += length;
      return total < (16u << 20);
    });
    return ++members_ < 256;
  }

 private:
  int members_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qws::scan;
  const auto exact = std::make_unique<char[]>(size);  // recognition on an allocation of exactly its size
  std::copy(data, data + size, exact.get());
  for (const ContainerReader* reader : {&MimeContainer(), &MboxContainer(), &UuencodeContainer(), &BinHexContainer(),
                                        &TnefContainer(), &RtfContainer()}) {
    reader->Recognises(std::string_view(exact.get(), size));
    MemorySource source(std::string(exact.get(), size));
    ReadAll visitor;
    reader->Walk(source, u"fuzz", visitor);
  }
  return 0;
}
