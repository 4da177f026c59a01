/*
 * Parses the parts of a MIME header that name and shape a message's parts: a field's main value
 * with its parameters, RFC 2047 encoded words, and conversion of charset bytes to UTF-8.
 * ParseHeaderValue splits the parameters. Plain ones go through DecodeEncodedWords. RFC 2231 ones
 * are collected as numbered segments per name, then joined, percent-decoded and passed to
 * CharsetToUtf8 at the end. DecodeEncodedWords uses TransferDecoder for B words and decodes Q
 * words itself. CharsetToUtf8 recognises only UTF-8 and ASCII labels and reads every other charset
 * as Latin-1.
 */
#include "scanlib/containers/mime_header.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "scanlib/containers/transfer_decoder.h"

namespace qws::scan {
namespace {

// A two-digit index can reach 99, so indexes 64 to 99 are dropped here, which keeps each segment
// vector at most 64 long.
constexpr size_t kMaxSegments = 64;  // RFC 2231 continuations of one parameter

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Checks only that each lead byte announces a length of 1 to 4 and that the right number of
// continuation bytes follow; a sequence cut off at the end fails.
bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A '%' without two hex digits after it is kept as it is: "a%20b" gives "a b", while "50%" stays
// "50%".
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct Segment {
  std::string text;
  bool encoded = false;
};

}  // namespace

std::string CharsetToUtf8(std::string_view charset, std::string_view bytes) {
  const std::string name = Lower(charset);
  // Valid UTF-8 under a UTF-8, ASCII or missing label passes unchanged; anything else is widened
  // byte by byte, so 0xE9 becomes 0xC3 0xA9.
  if ((name == "utf-8" || name == "utf8" || name.empty() || name == "us-ascii") && IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | byte >> 6));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

std::string DecodeEncodedWords(std::string_view text) {
  std::string out;
  size_t i = 0;
  bool after_word = false;  // whitespace between two encoded words is dropped
  std::string gap;
  while (i < text.size()) {
    const size_t start = text.find("=?", i);
    if (start == std::string_view::npos) break;
    const size_t q1 = text.find('?', start + 2);
    const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
    const size_t close = q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
    // A word needs a one-letter encoding between q1 and q2 and a closing "?="; otherwise its "=?"
    // is copied as plain text and the search resumes just after it.
    if (close == std::string_view::npos || q2 != q1 + 2) {
      out.append(text.substr(i, start + 2 - i));
      i = start + 2;
      after_word = false;
      continue;
    }
    const std::string_view between = text.substr(i, start - i);
    // "=?utf-8?Q?a?= =?utf-8?Q?b?=" yields "ab", while text before the first word, or any
    // non-blank text between words, is kept.
    if (!(after_word && Trim(between).empty())) out.append(between);
    std::string_view charset = text.substr(start + 2, q1 - start - 2);
    // RFC 2231 allows "charset*language" here; the language part is dropped.
    if (const size_t star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q1 + 1])));
    const std::string_view payload = text.substr(q2 + 1, close - q2 - 1);
    std::string bytes;
    if (kind == 'B') {
      TransferDecoder decoder(TransferEncoding::kBase64);
      decoder.Feed(payload, bytes);
      decoder.Finish(bytes);
    } else {
      // Any letter other than B is read as Q: '_' becomes a space and "=XX" becomes a hex byte, so
      // "a_b=2E" gives "a b.".
      for (size_t k = 0; k < payload.size(); ++k) {
        if (payload[k] == '_') {
          bytes.push_back(' ');
        } else if (payload[k] == '=' && k + 2 < payload.size() && HexDigit(payload[k + 1]) >= 0 &&
                   HexDigit(payload[k + 2]) >= 0) {
          bytes.push_back(static_cast<char>(HexDigit(payload[k + 1]) << 4 | HexDigit(payload[k + 2])));
          k += 2;
        } else {
          bytes.push_back(payload[k]);
        }
      }
    }
    out += CharsetToUtf8(charset, bytes);
    i = close + 2;
    after_word = true;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

// Parameters are split at ';' and '='. A quoted value keeps backslash-escaped characters, and
// anything between its closing quote and the next ';' is ignored. A name that repeats overwrites
// its earlier value.
HeaderValue ParseHeaderValue(std::string_view field) {
  HeaderValue result;
  size_t i = field.find(';');
  result.value = Lower(Trim(field.substr(0, i)));
  std::map<std::string, std::vector<Segment>> continued;
  std::map<std::string, std::string> charsets;
  while (i != std::string_view::npos && i < field.size()) {
    ++i;  // past ';'
    const size_t equals = field.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string name = Lower(Trim(field.substr(i, equals - i)));
    size_t k = equals + 1;
    while (k < field.size() && (field[k] == ' ' || field[k] == '\t')) ++k;
    std::string value;
    if (k < field.size() && field[k] == '"') {
      for (++k; k < field.size() && field[k] != '"'; ++k) {
        if (field[k] == '\\' && k + 1 < field.size()) ++k;
        value.push_back(field[k]);
      }
      i = field.find(';', k);
    } else {
      i = field.find(';', k);
      value = std::string(Trim(field.substr(k, i == std::string_view::npos ? std::string_view::npos : i - k)));
    }
    // RFC 2231: name*=charset'language'text, name*N=text, name*N*=encoded text.
    const bool encoded = !name.empty() && name.back() == '*';
    if (encoded) name.pop_back();
    size_t index = 0;
    if (const size_t star = name.find('*'); star != std::string::npos) {
      const std::string digits = name.substr(star + 1);
      name.resize(star);
      // A malformed index such as "name*x" or "name*123" drops the whole parameter.
      if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
      index = std::stoul(digits);
    } else if (!encoded) {
      result.params[name] = DecodeEncodedWords(value);
      continue;
    }
    if (index >= kMaxSegments) continue;
    // Only segment 0 of an encoded parameter carries "charset'language'"; when both quotes are not
    // present, the whole value is kept and no charset is recorded.
    if (encoded && index == 0) {
      const size_t first = value.find('\'');
      const size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
      if (second != std::string::npos) {
        charsets[name] = value.substr(0, first);
        value.erase(0, second + 1);
      }
    }
    auto& segments = continued[name];
    // Segments may arrive out of order; any index that never arrives stays an empty string and
    // adds nothing to the join.
    if (segments.size() <= index) segments.resize(index + 1);
    segments[index] = {std::move(value), encoded};
  }
  // Example: "filename*0*=utf-8''a%20b; filename*1=.txt" stores "a%20b" as encoded and ".txt" as
  // plain, and joins them to "a b.txt". A name with no recorded charset gets an empty one, which
  // is read as UTF-8 when the bytes are valid.
  for (auto& [name, segments] : continued) {
    std::string bytes;
    for (const Segment& segment : segments) bytes += segment.encoded ? PercentDecode(segment.text) : segment.text;
    result.params[name] = CharsetToUtf8(charsets[name], bytes);  // the extended form wins
  }
  return result;
}

}  // namespace qws::scan
