/*
 * Parses PDF objects from a text view one at a time, keeping a position that the caller can read,
 * peek past or skip ahead. Parse recurses into arrays and dictionaries, sharing the position, a
 * ran-out flag and an object count across every level. ran_out() tells text that ends mid-object
 * apart from broken syntax.
 */
#include "scanlib/containers/pdf_syntax.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qws::scan {
namespace {

constexpr int kMaxDepth = 64;
// Counted over the parser's whole life rather than per call, since objects_ is only ever
// incremented: 262144 parts bound what one parser's objects take.
constexpr size_t kMaxObjects = 1u << 18;  // parts of one parse, each some 100 bytes in memory

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// NUL counts as white space, as PDF's rules have it; IsPdfDelimiter tests c first because strchr
// would match the string's terminator for NUL.
bool IsPdfSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsPdfDelimiter(char c) { return c && strchr("()<>[]{}/%", c) != nullptr; }

// Keys and values alternate in items, so keys sit at even indices; with a repeated key the first
// wins, and an odd trailing item is never read.
const PdfObject* PdfObject::Get(std::string_view key) const {
  if (kind != Kind::kDictionary) return nullptr;
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].text == key) return &items[i + 1];
  return nullptr;
}

int64_t PdfObject::Integer() const {
  // 9.0e15 stays below 2^53, where every integer is exact as a double, so the cast neither
  // overflows nor rounds; fractions are truncated, e.g. 3.7 gives 3.
  if (kind != Kind::kNumber || number < 0 || number > 9.0e15) return -1;
  return static_cast<int64_t>(number);
}

void PdfParser::SkipSpace() {
  while (at_ < text_.size()) {
    if (IsPdfSpace(text_[at_])) {
      ++at_;
    } else if (text_[at_] == '%') {
      while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
    } else {
      return;
    }
  }
}

std::string_view PdfParser::PeekToken() {
  SkipSpace();
  size_t end = at_;
  while (end < text_.size() && !IsPdfSpace(text_[end]) && !IsPdfDelimiter(text_[end])) ++end;
  return text_.substr(at_, end - at_);
}

// Called just past the opening parenthesis; unescaped parentheses nest, so (a(b)c) yields a(b)c,
// and only the balancing ) ends it.
bool PdfParser::ParseLiteralString(std::string& out) {
  int nesting = 1;
  while (at_ < text_.size()) {
    char c = text_[at_++];
    if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == 0) return true;
    } else if (c == '\\') {
      if (at_ >= text_.size()) break;
      c = text_[at_++];
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '\r':
          if (at_ < text_.size() && text_[at_] == '\n') ++at_;
          continue;
        case '\n': continue;
        default:
          // Up to three octal digits, so \101 gives A (65).
          if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int i = 0; i < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++i)
              value = value * 8 + (text_[at_++] - '0');
            c = static_cast<char>(value);
          }
      }
    }
    out.push_back(c);
  }
  ran_out_ = true;
  return false;
}

// White space between digits is ignored; any other non-hex byte fails without setting ran_out_.
bool PdfParser::ParseHexString(std::string& out) {
  int high = -1;
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    if (c == '>') {
      // An odd final digit counts as followed by 0: <41 4> yields 0x41 then 0x40.
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      return true;
    }
    const int value = HexValue(c);
    if (value < 0) {
      if (IsPdfSpace(c)) continue;
      return false;
    }
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<char>(high << 4 | value));
      high = -1;
    }
  }
  ran_out_ = true;
  return false;
}

bool PdfParser::Parse(PdfObject& object, int depth) {
  if (depth > kMaxDepth || ++objects_ > kMaxObjects) return false;
  SkipSpace();
  if (at_ >= text_.size()) {
    ran_out_ = true;
    return false;
  }
  const char c = text_[at_];
  // A name ends at white space or a delimiter; #hh gives one byte, so /A#20B becomes "A B", and a
  // # without two hex digits after it is kept.
  if (c == '/') {
    object.kind = PdfObject::Kind::kName;
    ++at_;
    while (at_ < text_.size() && !IsPdfSpace(text_[at_]) && !IsPdfDelimiter(text_[at_])) {
      if (text_[at_] == '#' && at_ + 2 < text_.size() && HexValue(text_[at_ + 1]) >= 0 && HexValue(text_[at_ + 2]) >= 0) {
        object.text.push_back(static_cast<char>(HexValue(text_[at_ + 1]) << 4 | HexValue(text_[at_ + 2])));
        at_ += 3;
      } else {
        object.text.push_back(text_[at_++]);
      }
    }
    return true;
  }
  if (c == '(') {
    object.kind = PdfObject::Kind::kString;
    ++at_;
    return ParseLiteralString(object.text);
  }
  if (c == '<' && at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
    object.kind = PdfObject::Kind::kDictionary;
    at_ += 2;
    for (;;) {
      SkipSpace();
      if (at_ + 1 < text_.size() && text_[at_] == '>' && text_[at_ + 1] == '>') {
        at_ += 2;
        return true;
      }
      PdfObject key;
      if (!Parse(key, depth + 1)) return false;
      if (key.kind != PdfObject::Kind::kName) return false;
      PdfObject value;
      if (!Parse(value, depth + 1)) return false;
      object.items.push_back(std::move(key));
      object.items.push_back(std::move(value));
    }
  }
  if (c == '<') {
    object.kind = PdfObject::Kind::kString;
    ++at_;
    if (at_ >= text_.size()) {
      ran_out_ = true;
      return false;
    }
    return ParseHexString(object.text);
  }
  if (c == '[') {
    object.kind = PdfObject::Kind::kArray;
    ++at_;
    for (;;) {
      SkipSpace();
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      PdfObject item;
      if (!Parse(item, depth + 1)) return false;
      object.items.push_back(std::move(item));
    }
  }
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
    size_t end = at_ + 1;
    while (end < text_.size() && ((text_[end] >= '0' && text_[end] <= '9') || text_[end] == '.')) ++end;
    // A number that reaches the text's end may continue beyond it, so it counts as cut short.
    if (end == text_.size()) {
      ran_out_ = true;
      return false;
    }
    const std::string digits(text_.substr(at_, end - at_));
    object.kind = PdfObject::Kind::kNumber;
    object.number = strtod(digits.c_str(), nullptr);
    at_ = end;
    // "12 0 R" is a reference: look ahead without consuming unless it is one.
    const size_t mark = at_;
    // Only an unsigned integer followed by another integer and R becomes a reference: "12 0 R"
    // gives reference 12, while "12 0 obj" restores at_ to just past 12, leaving 0 for the next
    // Parse.
    const bool whole = digits.find_first_not_of("0123456789") == std::string::npos;
    if (whole) {
      SkipSpace();
      size_t gen_end = at_;
      while (gen_end < text_.size() && text_[gen_end] >= '0' && text_[gen_end] <= '9') ++gen_end;
      if (gen_end > at_) {
        const size_t gen_at = at_;
        at_ = gen_end;
        SkipSpace();
        // R must stand alone as a token; the object number is bounded to under 11 digits, the
        // generation to under 12, and the number is clamped to the uint32 maximum.
        if (at_ < text_.size() && text_[at_] == 'R' &&
            (at_ + 1 == text_.size() || IsPdfSpace(text_[at_ + 1]) || IsPdfDelimiter(text_[at_ + 1])) &&
            gen_end - gen_at < 12 && digits.size() < 11) {
          ++at_;
          object.kind = PdfObject::Kind::kReference;
          object.reference = static_cast<uint32_t>(std::min(object.number, 4294967295.0));
          return true;
        }
      }
    }
    at_ = mark;
    return true;
  }
  const std::string_view token = PeekToken();
  if (token.empty()) {  // a stray delimiter: ')', '>', ']', '{', '}', or the first half of a ">>"
    // A > that ends the text may be the first half of >>, so it counts as running out.
    if (c == '>' && at_ + 1 == text_.size()) ran_out_ = true;
    return false;
  }
  at_ += token.size();
  if (token == "null") return true;
  if (token == "true" || token == "false") {
    object.kind = PdfObject::Kind::kBool;
    object.number = token == "true";
    return true;
  }
  // An object's keywords inside a dictionary or array: this one was not closed.
  if (depth > 0 && (token == "obj" || token == "endobj" || token == "stream" || token == "endstream")) return false;
  object.kind = PdfObject::Kind::kKeyword;
  object.text = token;
  return true;
}

}  // namespace qws::scan
