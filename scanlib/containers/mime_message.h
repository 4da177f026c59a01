// The parts of one mail message (RFC 822, MIME) lying in a byte range of a source: multipart
// bodies at any depth up to kMaxMailNesting, attached messages, each leaf part a member decoded
// from its transfer encoding as it is read, and the uuencoded files in its text parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanlib/containers/container.h"

namespace qws::scan {

// How deep multiparts and attached messages may nest inside one another: beyond it a part is
// reported as over the limit instead of opened.
inline constexpr int kMaxMailNesting = 20;

// Visits the message's leaf parts as members named `prefix` + their name: the file name they
// give, or "part N" (N counting the message's leaf parts from 1). An attached message's parts
// are named below it ("forward.eml » invoice.exe").
WalkResult WalkMessage(ByteSource& source, uint64_t begin, uint64_t end, std::u16string_view prefix,
                       MemberVisitor& visitor);

// Whether `head` begins with a mail header: header lines up to the first empty one (or the end
// of the head) among which are some that only mail has.
bool LooksLikeMailHeader(std::string_view head);

}  // namespace qws::scan
