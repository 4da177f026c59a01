/*
 * Decodes base64 and quoted-printable incrementally. Feed keeps its state in bits_, pending_ and
 * padded_ across calls, so an escape or quantum cut between two blocks is completed in the next
 * one. Finish flushes what is left of a base64 quantum and resets the state. TransferEncodingOf
 * picks the encoding from a header value, ignoring case, surrounding blanks and trailing
 * semicolons.
 */
#include "scanlib/containers/transfer_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qws::scan {
namespace {

// Maps each byte to its sextet, or to -1 for bytes outside the alphabet; the table is built at
// compile time.
constexpr std::array<int8_t, 256> kBase64 = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}();

// Returns -1 for anything but a hex digit, in either case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TransferEncoding TransferEncodingOf(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == ';')) value.remove_suffix(1);
  // The comparison ignores case, so "BASE64" also selects base64.
  if (EqualsNoCase(value, "base64")) return TransferEncoding::kBase64;
  if (EqualsNoCase(value, "quoted-printable")) return TransferEncoding::kQuotedPrintable;
  return TransferEncoding::kIdentity;
}

void TransferDecoder::Feed(std::string_view data, std::string& out) {
  switch (encoding_) {
    case TransferEncoding::kIdentity:
      out.append(data);
      return;
    case TransferEncoding::kBase64:
      // Characters outside the alphabet (line breaks, and anything else) are skipped, as
      // mail readers do.
      for (const char c : data) {
        // '=' only marks padding; the sextets already held wait for Finish or for more data.
        if (c == '=') {
          padded_ = true;
          continue;
        }
        const int value = kBase64[static_cast<uint8_t>(c)];
        if (value < 0) continue;
        if (padded_) {  // data after padding: a new run, as concatenated encodings have
          Finish(out);
          padded_ = false;
        }
        // Four sextets make 24 bits, given out as three bytes, high byte first.
        bits_ = bits_ << 6 | static_cast<uint32_t>(value);
        if (++pending_ == 4) {
          out.push_back(static_cast<char>(bits_ >> 16));
          out.push_back(static_cast<char>(bits_ >> 8));
          out.push_back(static_cast<char>(bits_));
          bits_ = 0;
          pending_ = 0;
        }
      }
      return;
    case TransferEncoding::kQuotedPrintable:
      for (const char c : data) {
        switch (pending_) {
          case 0:
            if (c == '=') {
              pending_ = 1;
            } else {
              out.push_back(c);
            }
            break;
          case 1:
            // '=' followed by LF is a soft line break, and nothing is output.
            if (c == '\n') {
              pending_ = 0;  // a soft line break
            } else if (c == '\r') {
              pending_ = 3;
            } else if (HexDigit(c) >= 0) {
              bits_ = static_cast<uint32_t>(HexDigit(c));
              pending_ = 2;
            } else if (c == ' ' || c == '\t') {
              // Whitespace between '=' and the line break that a transport added.
            } else {
              // An '=' followed by anything other than a hex digit, a blank or a break is kept as
              // literal text together with that character.
              out.push_back('=');
              out.push_back(c);
              pending_ = 0;
            }
            break;
          case 2:
            if (HexDigit(c) >= 0) {
              // Two digits make one byte: "=3D" gives 0x3D.
              out.push_back(static_cast<char>(bits_ << 4 | static_cast<uint32_t>(HexDigit(c))));
            } else {
              // A first digit without a second is written back as '=', that digit in upper case
              // and the character, so "=a!" gives "=A!".
              out.push_back('=');
              out.push_back("0123456789ABCDEF"[bits_]);
              out.push_back(c);
            }
            pending_ = 0;
            break;
          default:  // after "=\r"
            pending_ = 0;
            // LF completes the soft break "=\r\n"; anything else after "=\r" is taken as ordinary
            // text, and the CR is dropped.
            if (c != '\n') {
              if (c == '=') {
                pending_ = 1;
              } else {
                out.push_back(c);
              }
            }
            break;
        }
      }
      return;
  }
}

bool TransferDecoder::Finish(std::string& out) {
  if (encoding_ != TransferEncoding::kBase64) {
    pending_ = 0;
    return true;
  }
  // The count is kept because the state is cleared before the result is judged.
  const int pending = pending_;
  // With 2 sextets (12 bits), bits_ >> 4 is one byte; with 3 (18 bits), bits_ >> 10 and bits_ >> 2
  // give two bytes; a lone sextet makes no byte.
  if (pending_ >= 2) out.push_back(static_cast<char>(bits_ >> (pending_ * 6 - 8)));
  if (pending_ == 3) out.push_back(static_cast<char>(bits_ >> 2));
  bits_ = 0;
  pending_ = 0;
  // Without padding an unfinished quantum means the data was cut.
  return pending == 0 || (pending >= 2 && padded_);
}

}  // namespace qws::scan
