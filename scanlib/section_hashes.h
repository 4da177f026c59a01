// Section hash signatures (.mdb, .msb): the digest of one section's data of an executable,
// taken as the object's one pass goes by, through the executable's layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "scanlib/executable_layout.h"
#include "scanlib/signature_set.h"

namespace qws::scan {

crypto::DigestAlgorithm DigestAlgorithmOf(DigestKind kind);

class SectionHashScan {
 public:
  // Hashes only the sections whose size some accepted signature names; nothing without a layout.
  SectionHashScan(const HashSignatures& signatures, const ExecutableLayout* layout,
                  const std::function<bool(std::string_view)>& accept);

  // The bytes from stream position `position` on.
  void Feed(uint64_t position, const char* data, size_t length);
  // The name of an accepted signature that one whole section matched; empty when none did.
  std::string Finish();

 private:
  struct Running {
    DigestKind kind;
    uint64_t begin, end;  // the section's data in the file
    uint64_t hashed = 0;
    crypto::Hasher hasher;
  };
  const HashSignatures& signatures_;
  const std::function<bool(std::string_view)>& accept_;
  std::vector<Running> running_;
};

}  // namespace qws::scan
