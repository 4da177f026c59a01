// Documents encrypted with AES-256 (security handler revisions 5 and 6) whose user password is
// empty, as those are that open without asking for one: the file key from the encryption
// dictionary, and the decryption of a stream's data (CBC, its first 16 bytes the IV).
#pragma once

#include <optional>
#include <string>

#include "scanlib/containers/container.h"
#include "scanlib/containers/pdf_syntax.h"

namespace qws::scan {

// The file key when `encryption` (the trailer's /Encrypt dictionary) is AES-256's and opens with
// the empty user password; nothing otherwise.
std::optional<std::string> EmptyPasswordKey(const PdfObject& encryption);

// Decrypts a stream's data block by block, passing the plain text on; the padding of its last
// block is removed at the end.
class PdfStreamDecryptor {
 public:
  PdfStreamDecryptor(const std::string& key, const BlockSink& next);
  ~PdfStreamDecryptor();
  PdfStreamDecryptor(const PdfStreamDecryptor&) = delete;
  PdfStreamDecryptor& operator=(const PdfStreamDecryptor&) = delete;
  // False when the sink refused or the data cannot be decrypted (`damaged()`).
  bool Push(const char* data, size_t length);
  bool Finish();
  bool damaged() const { return damaged_; }

 private:
  bool Decrypt(size_t length);
  void* cipher_ = nullptr;  // gcry_cipher_hd_t
  const BlockSink& next_;
  std::string held_;        // input not yet a whole block, then the IV
  std::string plain_;
  bool started_ = false, damaged_ = false;
};

}  // namespace qws::scan
