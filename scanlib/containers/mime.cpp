// Mail messages (RFC 822, MIME): a message saved as a file (.eml) or attached to another.
#include "scanlib/containers/container.h"
#include "scanlib/containers/mime_message.h"

namespace qws::scan {
namespace {

class MimeReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "MIME"; }

  bool Recognises(std::string_view head) const override { return LooksLikeMailHeader(head); }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    return WalkMessage(source, 0, source.size(), u"", visitor);
  }
};

}  // namespace

const ContainerReader& MimeContainer() {
  static const MimeReader reader;
  return reader;
}

}  // namespace qws::scan
