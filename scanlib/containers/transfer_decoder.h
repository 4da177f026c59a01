// Streaming decoders of the mail transfer encodings, base64 and quoted-printable: fed the
// encoded bytes block by block in any cut, they append what they decode, and hold no more than
// a few bytes between blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qws::scan {

enum class TransferEncoding { kIdentity, kBase64, kQuotedPrintable };

// The encoding a Content-Transfer-Encoding value names; 7bit, 8bit, binary and unknown ones
// are read as they are.
TransferEncoding TransferEncodingOf(std::string_view value);

class TransferDecoder {
 public:
  explicit TransferDecoder(TransferEncoding encoding) : encoding_(encoding) {}
  // Decodes `data`, appending to `out`.
  void Feed(std::string_view data, std::string& out);
  // After the last block: false when the data ended inside a base64 quantum (it was cut);
  // the bytes that could still be made out are appended.
  bool Finish(std::string& out);

 private:
  const TransferEncoding encoding_;
  uint32_t bits_ = 0;   // base64: the pending sextets; quoted-printable: the escape's first digit
  int pending_ = 0;     // base64: sextets in bits_; quoted-printable: 1 after '=', 2 after "=X", 3 after "=\r"
  bool padded_ = false; // base64: a '=' was seen
};

}  // namespace qws::scan
