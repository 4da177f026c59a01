// PDF's object syntax, as much as the reader needs: numbers, names, strings (escapes and hex
// decoded), arrays, dictionaries and references, parsed from text within bounds of depth and size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qws::scan {

struct PdfObject {
  enum class Kind { kNull, kBool, kNumber, kName, kString, kArray, kDictionary, kReference, kKeyword };
  Kind kind = Kind::kNull;
  double number = 0;
  uint32_t reference = 0;  // a reference's object number
  std::string text;        // a name without its slash, a string's bytes, a keyword
  // An array's items; a dictionary's keys and values in turn.
  std::vector<PdfObject> items;

  // A dictionary's value under `key`; nullptr when it has none (or this is no dictionary).
  const PdfObject* Get(std::string_view key) const;
  bool IsName(std::string_view name) const { return kind == Kind::kName && text == name; }
  // A non-negative integer value, or -1.
  int64_t Integer() const;
};

class PdfParser {
 public:
  PdfParser(std::string_view text, size_t at) : text_(text), at_(at) {}
  // Parses the next object; false when the text ends inside it (ran_out()) or it is broken.
  bool Parse(PdfObject& object) { return Parse(object, 0); }
  // Skips white space and comments; returns the next keyword-like token without consuming it.
  std::string_view PeekToken();
  void Skip(size_t count) { at_ += count; }
  size_t position() const { return at_; }
  bool ran_out() const { return ran_out_; }

 private:
  bool Parse(PdfObject& object, int depth);
  void SkipSpace();
  bool ParseLiteralString(std::string& out);
  bool ParseHexString(std::string& out);

  std::string_view text_;
  size_t at_;
  bool ran_out_ = false;
  size_t objects_ = 0;
};

bool IsPdfSpace(char c);
bool IsPdfDelimiter(char c);

}  // namespace qws::scan
