// Mailboxes in the mbox format: messages one after another, each opened by a "From " line
// (lines of the bodies that begin so are written ">From ").
#include "base/u16.h"
#include "scanlib/containers/container.h"
#include "scanlib/containers/mime_message.h"
#include "scanlib/containers/text_lines.h"

namespace qws::scan {
namespace {

bool IsSeparator(std::string_view line) { return line.substr(0, 5) == "From "; }

class MboxReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "mbox"; }

  // "From <sender> <date>", then a message's first header line.
  bool Recognises(std::string_view head) const override {
    if (head.size() < 7 || !IsSeparator(head) || head[5] == ' ') return false;
    const size_t end = head.find('\n');
    if (end == std::string_view::npos || end > 1024) return false;
    return LooksLikeMailHeader(head.substr(end + 1));
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    TextLines lines(source, 0, source.size());
    int number = 0;
    uint64_t begin = 0;
    bool open = false;
    const auto message = [&](uint64_t end) {
      const std::u16string prefix = u"message " + Utf8ToU16(std::to_string(++number)) + u" \u00BB ";
      return WalkMessage(source, begin, end, prefix, visitor).end != WalkEnd::kStopped;
    };
    while (lines.Next()) {
      if (!IsSeparator(lines.line())) continue;
      if (open && !message(lines.start())) return {WalkEnd::kStopped, {}};
      open = true;
      begin = lines.next();
    }
    if (open && !message(source.size())) return {WalkEnd::kStopped, {}};
    return {};
  }
};

}  // namespace

const ContainerReader& MboxContainer() {
  static const MboxReader reader;
  return reader;
}

}  // namespace qws::scan
