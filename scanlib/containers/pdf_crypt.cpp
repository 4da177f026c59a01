/*
 * Derives the file key of an AES-256 PDF whose user password is empty, then decrypts stream data
 * with it. EmptyPasswordKey checks the empty password against the hash in /U, then decrypts /UE
 * with a key hashed from the second salt in /U. PdfStreamDecryptor reads a stream's first 16 bytes
 * as the IV and decrypts whole blocks as they arrive, passing them to the sink. Finish strips the
 * padding from the held last block. Once damaged_ is set, every later Push or Finish returns
 * false.
 */
#include "scanlib/containers/pdf_crypt.h"

#include <gcrypt.h>

#include <algorithm>

#include "base/crypto.h"

namespace qws::scan {
namespace {

constexpr size_t kAesBlock = 16;
// Caps how much plain text one sink call receives from Push.
constexpr size_t kChunk = 64 * 1024;

struct Cipher {
  gcry_cipher_hd_t handle = nullptr;
  // When any libgcrypt step fails, the handle is closed and left null, so callers must check
  // `handle` before use.
  Cipher(int algorithm, const std::string& key, const std::string& iv) {
    crypto::Sha256("");  // initialises libgcrypt
    if (gcry_cipher_open(&handle, algorithm, GCRY_CIPHER_MODE_CBC, 0) ||
        gcry_cipher_setkey(handle, key.data(), key.size()) || gcry_cipher_setiv(handle, iv.data(), iv.size())) {
      gcry_cipher_close(handle);
      handle = nullptr;
    }
  }
  ~Cipher() { gcry_cipher_close(handle); }
};

// The digest length comes from the algorithm: SHA-256 gives 32 bytes, SHA-384 gives 48 and SHA-512
// gives 64.
std::string Hash(int algorithm, const std::string& data) {
  std::string digest(gcry_md_get_algo_dlen(algorithm), '\0');
  gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
  return digest;
}

// The password hash of revision 6 (SHA-256 alone in revision 5), for a user password.
std::optional<std::string> PasswordHash(const std::string& password, const std::string& salt, int revision) {
  std::string k = Hash(GCRY_MD_SHA256, password + salt);
  if (revision == 5) return k;
  // At least 64 rounds (0 to 63) run. From round 63 on, the loop stops once the last byte of the
  // encrypted string is at most round - 31; at round 63, a last byte of 32 or less ends it.
  for (int round = 0;; ++round) {
    std::string k1;
    // Because 64 is a multiple of 16, k1 is always whole AES blocks, so CBC needs no padding.
    for (int i = 0; i < 64; ++i) k1 += password + k;
    Cipher aes(GCRY_CIPHER_AES128, k.substr(0, 16), k.substr(16, 16));
    if (!aes.handle || gcry_cipher_encrypt(aes.handle, k1.data(), k1.size(), nullptr, 0)) return std::nullopt;
    unsigned sum = 0;
    // The sum of the first 16 bytes, taken mod 3, picks the next digest. Since 256 leaves 1 mod 3,
    // this equals those bytes read as one number mod 3.
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(k1[i]);
    static const int kDigests[] = {GCRY_MD_SHA256, GCRY_MD_SHA384, GCRY_MD_SHA512};
    k = Hash(kDigests[sum % 3], k1);
    if (round >= 63 && static_cast<uint8_t>(k1.back()) <= round + 1 - 32) break;
  }
  // A SHA-384 or SHA-512 result is cut to 32 bytes, the size used as the AES-256 key.
  return k.substr(0, 32);
}

}  // namespace

std::optional<std::string> EmptyPasswordKey(const PdfObject& encryption) {
  const PdfObject* filter = encryption.Get("Filter");
  const PdfObject* revision = encryption.Get("R");
  const PdfObject* user = encryption.Get("U");
  const PdfObject* user_key = encryption.Get("UE");
  if (!filter || !filter->IsName("Standard") || !revision || !user || !user_key) return std::nullopt;
  const int64_t r = revision->Integer();
  // /U must hold the 32-byte hash, an 8-byte validation salt (bytes 32 to 39) and an 8-byte key
  // salt (40 to 47). /UE must be exactly two AES blocks.
  if ((r != 5 && r != 6) || user->text.size() < 48 || user_key->text.size() != 32) return std::nullopt;
  const std::optional<std::string> check = PasswordHash("", user->text.substr(32, 8), static_cast<int>(r));
  // A differing hash means the document needs a non-empty user password, so no key is returned.
  if (!check || *check != user->text.substr(0, 32)) return std::nullopt;
  const std::optional<std::string> intermediate = PasswordHash("", user->text.substr(40, 8), static_cast<int>(r));
  if (!intermediate) return std::nullopt;
  // /UE is decrypted in CBC with a zero IV; at 32 bytes it needs no padding, and its plain text is
  // the file key.
  Cipher aes(GCRY_CIPHER_AES256, *intermediate, std::string(kAesBlock, '\0'));
  std::string key = user_key->text;
  if (!aes.handle || gcry_cipher_decrypt(aes.handle, key.data(), key.size(), nullptr, 0)) return std::nullopt;
  return key;
}

PdfStreamDecryptor::PdfStreamDecryptor(const std::string& key, const BlockSink& next) : next_(next) {
  crypto::Sha256("");  // initialises libgcrypt
  gcry_cipher_hd_t handle = nullptr;
  // On failure cipher_ stays null and damaged_ is set, so Push and Finish refuse at once.
  if (gcry_cipher_open(&handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, 0) ||
      gcry_cipher_setkey(handle, key.data(), key.size())) {
    gcry_cipher_close(handle);
    damaged_ = true;
    return;
  }
  cipher_ = handle;
}

PdfStreamDecryptor::~PdfStreamDecryptor() { gcry_cipher_close(static_cast<gcry_cipher_hd_t>(cipher_)); }

// Decrypts in place the last `length` bytes of plain_. The handle keeps the CBC chaining state
// between calls, so blocks must reach it in stream order.
bool PdfStreamDecryptor::Decrypt(size_t length) {
  if (gcry_cipher_decrypt(static_cast<gcry_cipher_hd_t>(cipher_), plain_.data() + plain_.size() - length, length,
                          nullptr, 0)) {
    damaged_ = true;
    return false;
  }
  return true;
}

bool PdfStreamDecryptor::Push(const char* data, size_t length) {
  if (damaged_) return false;
  held_.append(data, length);
  // Until 16 bytes have arrived, nothing is decrypted, because those bytes are the IV rather than
  // cipher text.
  if (!started_) {
    if (held_.size() < kAesBlock) return true;
    if (gcry_cipher_setiv(static_cast<gcry_cipher_hd_t>(cipher_), held_.data(), kAesBlock)) {
      damaged_ = true;
      return false;
    }
    held_.erase(0, kAesBlock);
    started_ = true;
  }
  // The last whole block stays held: it carries the padding.
  while (held_.size() > kAesBlock) {
    // Takes the largest multiple of 16 below held_'s size, at most kChunk, so 1 to 16 bytes stay
    // held. With 50 held, 48 are decrypted and 2 kept; with 48 held, 32 are decrypted and 16 kept.
    const size_t take = std::min((held_.size() - 1) / kAesBlock * kAesBlock, kChunk);
    plain_.assign(held_, 0, take);
    held_.erase(0, take);
    if (!Decrypt(take) || !next_(plain_.data(), plain_.size())) return false;
  }
  return true;
}

bool PdfStreamDecryptor::Finish() {
  if (damaged_) return false;
  if (!started_ && held_.empty()) return true;  // an empty stream
  // Cipher text must end on a block boundary, so exactly one whole block has to be held here.
  if (!started_ || held_.size() != kAesBlock) {
    damaged_ = true;
    return false;
  }
  plain_ = held_;
  if (!Decrypt(kAesBlock)) return false;
  // Only the last byte is read as the pad length. A pad of 16 passes on nothing from this block.
  const uint8_t padding = static_cast<uint8_t>(plain_.back());
  if (padding == 0 || padding > kAesBlock) {
    damaged_ = true;
    return false;
  }
  return next_(plain_.data(), kAesBlock - padding);
}

}  // namespace qws::scan
