// Files that uuencode (or xxencode, or "uuencode -m") wrote: one or more encoded files, each
// from its "begin" line to its "end".
#include <cctype>

#include "scanlib/containers/container.h"
#include "scanlib/containers/uu_decoder.h"

namespace qws::scan {
namespace {

constexpr size_t kBlock = 64 * 1024;

class UuencodeReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "uuencode"; }

  // The first line that is not blank opens a block.
  bool Recognises(std::string_view head) const override {
    size_t at = 0;
    while (at < head.size() && at < 256 && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    if (head.substr(at, 5) != "begin") return false;
    const size_t end = head.find_first_of("\r\n", at);
    return ParseUuBegin(head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)).has_value();
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    const TextReplay replay = [&](uint64_t from, const BlockSink& sink) {
      std::string block(kBlock, '\0');
      for (uint64_t at = from; at < source.size();) {
        const size_t got = source.Read(at, block.data(), block.size());
        if (got == 0) return MemberStatus::kDamaged;
        at += got;
        if (!sink(block.data(), got)) return MemberStatus::kStopped;
      }
      return MemberStatus::kOk;
    };
    if (!VisitUuBlocks(replay, u"", visitor)) return {WalkEnd::kStopped, {}};
    return {};
  }
};

}  // namespace

const ContainerReader& UuencodeContainer() {
  static const UuencodeReader reader;
  return reader;
}

}  // namespace qws::scan
