/*
 * Walks a mail message as a tree of entities and reports each part that is not a container to a
 * MemberVisitor, with its body decoded from its transfer encoding. ReadHead takes the three
 * content fields from an entity's head and finds where its body begins. MessageWalk::Entity then
 * does one of three things: it splits a multipart body at its delimiter lines, descends into an
 * embedded message, or passes the part to Leaf. Leaf also watches text parts for a uuencode begin
 * line and, once the visitor has read the part, walks the uuencoded blocks. LooksLikeMailHeader is
 * a separate, cheap test of whether some bytes open with a mail head.
 */
#include "scanlib/containers/mime_message.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/u16.h"
#include "scanlib/containers/mime_header.h"
#include "scanlib/containers/text_lines.h"
#include "scanlib/containers/transfer_decoder.h"
#include "scanlib/containers/uu_decoder.h"

namespace qws::scan {
namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kMaxField = 64 * 1024;      // one header field, folded lines together
constexpr size_t kMaxHeadLines = 10000;      // a head longer than that is taken as body
constexpr size_t kMaxBoundary = 200;         // RFC 2046 allows 70
// LooksLikeMailHeader judges only this many leading bytes; a line cut off at this limit is checked
// as it stands.
constexpr size_t kRecognitionScope = 16 * 1024;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Printable ASCII, except space and ':'.
bool IsNameChar(char c) { return c > ' ' && c < 127 && c != ':'; }

// The length of the field name a header line begins with (before its ':'); 0 when it is none.
size_t FieldNameLength(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 80 && IsNameChar(line[i])) ++i;
  // "Name:" or, as some writers have it, "Name :".
  size_t colon = i;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t') && colon - i < 4) ++colon;
  // A name of 80 or more characters is refused, because the scan stops at 80 and the next
  // character is no colon. Up to four blanks may come before the colon, so "Subject :" gives 7.
  return i > 0 && colon < line.size() && line[colon] == ':' ? i : 0;
}

struct Head {
  HeaderValue type, disposition;
  TransferEncoding encoding = TransferEncoding::kIdentity;
  // The offset where the body starts; it stays at `end` when the head runs to the end and there is
  // no body.
  uint64_t body = 0;
};

Head ReadHead(ByteSource& source, uint64_t begin, uint64_t end) {
  Head head;
  head.body = end;
  TextLines lines(source, begin, end);
  std::string name, value;
  // Only these three fields are kept; names are compared after lower-casing, and a repeated field
  // replaces the earlier one.
  const auto finish_field = [&] {
    if (name == "content-type") head.type = ParseHeaderValue(value);
    else if (name == "content-disposition") head.disposition = ParseHeaderValue(value);
    else if (name == "content-transfer-encoding") head.encoding = TransferEncodingOf(value);
    name.clear();
    value.clear();
  };
  for (size_t count = 0; lines.Next(); ++count) {
    const std::string_view line = lines.line();
    if (line.empty() && !lines.cut()) {
      finish_field();
      head.body = lines.next();
      return head;
    }
    // A folded line joins the current field, leading blank included, up to kMaxField bytes. On the
    // first line it is no continuation: it fails the name test below, so the body begins at
    // `begin`.
    if ((line[0] == ' ' || line[0] == '\t') && count > 0) {
      if (!name.empty() && value.size() < kMaxField) value.append(line.substr(0, kMaxField - value.size()));
      continue;
    }
    const size_t length = FieldNameLength(line);
    if (length == 0 || count >= kMaxHeadLines) {  // no header line: the body begins here
      finish_field();
      head.body = lines.start();
      return head;
    }
    finish_field();
    for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
    // The value is kept untrimmed from just after the first ':'.
    value = line.substr(line.find(':') + 1);
  }
  finish_field();
  return head;
}

class MessageWalk {
 public:
  MessageWalk(ByteSource& source, MemberVisitor& visitor) : source_(source), visitor_(visitor) {}

  // False when the visitor ended the walk. `cut`: the enclosing multipart ended inside this part.
  bool Entity(uint64_t begin, uint64_t end, int depth, const std::u16string& prefix, int& leaves, bool cut) {
    const Head head = ReadHead(source_, begin, end);
    const std::string& type = head.type.value;
    std::u16string name = NameOf(head);
    // A multipart type without a non-empty boundary is not treated as a container; it is read as a
    // single leaf that is not text.
    const bool multipart = type.rfind("multipart/", 0) == 0 && head.type.params.count("boundary") &&
                           !head.type.params.at("boundary").empty();
    // An embedded message is opened only when it is not transfer-encoded; an encoded one is read
    // as a plain leaf.
    const bool message = type == "message/rfc822" && head.encoding == TransferEncoding::kIdentity;
    if (multipart && depth < kMaxMailNesting)
      return Multipart(head.body, end, head.type.params.at("boundary"), depth, prefix, leaves);
    // Every other part counts, named or not, so that "part N" is the message's Nth.
    if (name.empty()) name = PartName(++leaves);
    else ++leaves;
    if ((multipart || message) && depth >= kMaxMailNesting) {
      Member member{prefix + name, std::nullopt,
                    "the mail nesting depth limit (" + std::to_string(kMaxMailNesting) + ")"};
      return visitor_.Visit(member, [](const BlockSink&) { return MemberStatus::kLimit; });
    }
    if (message) {
      // The embedded message gets its own part counter, so its parts are numbered from 1 under
      // "name » ".
      int inner = 0;
      return Entity(head.body, end, depth + 1, prefix + name + u" \u00BB ", inner, cut);
    }
    // Only text parts and parts with no Content-Type are searched for uuencoded data.
    return Leaf(head, end, prefix + name, cut ? "the message ends inside this part" : "",
                type.empty() || type.rfind("text/", 0) == 0, prefix);
  }

 private:
  static std::u16string PartName(int number) { return u"part " + Utf8ToU16(std::to_string(number)); }

  static std::u16string NameOf(const Head& head) {
    // A disposition filename takes precedence over a type name; empty values are skipped.
    for (const auto& [value, key] : {std::pair{&head.disposition, "filename"}, std::pair{&head.type, "name"}}) {
      const auto found = value->params.find(key);
      if (found != value->params.end() && !found->second.empty()) return Utf8ToU16(found->second);
    }
    return {};
  }

  // A line that is "--boundary" followed only by blanks opens a part, and "--boundary--" closes
  // the multipart. Every other line, the preamble's included, only moves the end of the current
  // part, so the preamble is never reported and the epilogue is never read.
  bool Multipart(uint64_t begin, uint64_t end, const std::string& boundary, int depth, const std::u16string& prefix,
                 int& leaves) {
    const std::string delimiter = "--" + boundary;
    TextLines lines(source_, begin, end);
    bool in_part = false;
    uint64_t part_begin = 0, last_end = 0;
    // A boundary longer than kMaxBoundary skips this loop entirely, so the body falls to the case
    // with no delimiters below.
    while (boundary.size() <= kMaxBoundary && lines.Next()) {
      const std::string_view line = lines.line();
      if (line.size() >= delimiter.size() && line.compare(0, delimiter.size(), delimiter) == 0) {
        const std::string_view rest = line.substr(delimiter.size());
        const bool close = rest.substr(0, 2) == "--";
        if (close || rest.find_first_not_of(" \t") == std::string_view::npos) {
          // A part ends where its last line ends, so the line break before a delimiter belongs to
          // the delimiter; an empty part has its begin and end equal. Each part is dispatched only
          // when the next delimiter is reached.
          if (in_part && !Entity(part_begin, std::max(part_begin, last_end), depth + 1, prefix, leaves, false))
            return false;
          if (close) return true;
          in_part = true;
          part_begin = last_end = lines.next();
          continue;
        }
      }
      last_end = lines.end();
    }
    // The body ended before its closing delimiter: the message was cut.
    if (in_part) return Entity(part_begin, end, depth + 1, prefix, leaves, true);
    // None of its delimiters: the body is read as the text it is, so that nothing in it is
    // left unscanned.
    Head whole;
    whole.body = begin;
    return Leaf(whole, end, prefix + PartName(++leaves), "the multipart body has none of its boundaries", true, prefix);
  }

  // Decodes the part's body to the sink from decoded byte `from` on.
  MemberStatus Decode(const Head& head, uint64_t end, const BlockSink& sink, bool& whole, uint64_t from = 0) {
    TransferDecoder decoder(head.encoding);
    std::string block(kBlock, '\0'), out;
    uint64_t at = head.body;
    // An unencoded body skips `from` by moving the read offset. An encoded body must be decoded
    // from its start, dropping the first `from` decoded bytes: with from = 100 and blocks that
    // decode to 60 and 50 bytes, all of the first block and 40 bytes of the second are dropped,
    // and 10 bytes are sent.
    if (head.encoding == TransferEncoding::kIdentity) {
      at = std::min(end, at + from);
      from = 0;
    }
    while (at < end) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, end - at));
      // A short read from the source reports the part as damaged.
      if (!ReadExact(source_, at, block.data(), want)) return MemberStatus::kDamaged;
      at += want;
      out.clear();
      decoder.Feed(std::string_view(block.data(), want), out);
      const size_t skip = static_cast<size_t>(std::min<uint64_t>(from, out.size()));
      from -= skip;
      if (out.size() > skip && !sink(out.data() + skip, out.size() - skip)) return MemberStatus::kStopped;
    }
    out.clear();
    // Finish flushes the bytes the decoder still holds and tells whether the encoded data ended
    // whole.
    whole = decoder.Finish(out);
    const size_t skip = static_cast<size_t>(std::min<uint64_t>(from, out.size()));
    if (out.size() > skip && !sink(out.data() + skip, out.size() - skip)) return MemberStatus::kStopped;
    return MemberStatus::kOk;
  }

  // `damage`, when not empty, is why the part is reported damaged once read.
  bool Leaf(const Head& head, uint64_t end, std::u16string name, std::string damage, bool text,
            const std::u16string& prefix) {
    Member member{std::move(name), std::nullopt, {}};
    bool has_begin = false;
    // The uuencode search runs only while the visitor calls this reader, and it stops feeding
    // lines once a begin line has been seen.
    const MemberRead read = [&](const BlockSink& sink) {
      LineSplitter lines;
      const LineSplitter::LineSink find = [&](std::string_view line) {
        has_begin = has_begin || ParseUuBegin(line).has_value();
        return true;
      };
      bool whole = true;
      const MemberStatus status = Decode(head, end, [&](const char* data, size_t length) {
        if (text && !has_begin) lines.Feed(data, length, find);
        return sink(data, length);
      }, whole);
      if (text && !has_begin) lines.Finish(find);
      if (status != MemberStatus::kOk) return status;
      // A detail given by the caller takes precedence over a cut-off base64 body; either one makes
      // the read return kDamaged after all the data has been delivered.
      if (!damage.empty()) member.detail = damage;
      else if (!whole) member.detail = "the base64 data is cut short";
      return member.detail.empty() ? MemberStatus::kOk : MemberStatus::kDamaged;
    };
    if (!visitor_.Visit(member, read)) return false;
    // When a begin line was seen, the body is decoded again for VisitUuBlocks from the decoded
    // offsets it asks for. Those members take the enclosing prefix, so they sit beside the part
    // rather than under it.
    if (!has_begin) return true;
    return VisitUuBlocks([&](uint64_t from, const BlockSink& sink) {
      bool whole = true;
      return Decode(head, end, sink, whole, from);
    }, prefix, visitor_);
  }

  ByteSource& source_;
  MemberVisitor& visitor_;
};

}  // namespace

WalkResult WalkMessage(ByteSource& source, uint64_t begin, uint64_t end, std::u16string_view prefix,
                       MemberVisitor& visitor) {
  MessageWalk walk(source, visitor);
  int leaves = 0;
  if (!walk.Entity(begin, end, 0, std::u16string(prefix), leaves, false)) return {WalkEnd::kStopped, {}};
  return {};
}

bool LooksLikeMailHeader(std::string_view head) {
  // Most objects fail at their first line, within a few bytes.
  if (head.empty() || !IsNameChar(head[0])) return false;
  head = head.substr(0, kRecognitionScope);
  bool strong = false, from = false, other = false;  // every line of the head is checked all the same
  for (size_t at = 0, number = 0; at < head.size(); ++number) {
    // memchr: much faster than a search for either of CR and LF; a CR before the LF is trimmed.
    const void* found = std::memchr(head.data() + at, '\n', head.size() - at);
    const size_t stop = found ? static_cast<size_t>(static_cast<const char*>(found) - head.data()) : head.size();
    std::string_view line = head.substr(at, stop - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = stop + 1;
    // A blank line ends the head, and the fields seen so far decide the result.
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      // A continuation line cannot open a head; later continuation lines are skipped.
      if (number == 0) return false;
      continue;
    }
    const size_t length = FieldNameLength(line);
    // Any line that is not a field, met before the blank line or the end of the scope, rejects the
    // whole text, even after strong fields.
    if (length == 0) return false;
    const std::string_view name = line.substr(0, length);
    const auto is = [&](std::string_view known) { return name.size() == known.size() && StartsWithNoCase(name, known); };
    if (is("Received") || is("Return-Path") || is("MIME-Version") || is("Message-ID") || is("Delivered-To") ||
        is("DKIM-Signature") || is("In-Reply-To")) {
      strong = true;
    } else if (is("Content-Type")) {
      std::string_view value = line.substr(line.find(':') + 1);
      while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
      // Content-Type counts as strong only for multipart values; "text/plain" on its own adds
      // nothing.
      strong = strong || StartsWithNoCase(value, "multipart/");
    } else if (is("From")) {
      from = true;
    } else if (is("Subject") || is("Date") || is("To") || StartsWithNoCase(name, "X-")) {
      other = true;
    }
  }
  // "From: a" together with "Subject: b" passes; "From: a" alone, or Subject and Date without
  // From, does not.
  return strong || (from && other);
}

}  // namespace qws::scan
