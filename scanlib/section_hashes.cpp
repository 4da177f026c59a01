/*
 * Computes digests of PE section data while an object streams past, for hash signatures keyed by
 * section size. The constructor starts one hasher per section and digest kind that some accepted
 * signature's size fits; Feed hashes the part of each chunk inside each section, and Finish
 * compares the finished digests, returning an accepted name or an empty string.
 */
#include "scanlib/section_hashes.h"

#include <algorithm>

namespace qws::scan {

// A value outside the three kinds falls back to SHA-256.
crypto::DigestAlgorithm DigestAlgorithmOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::kMd5: return crypto::DigestAlgorithm::Md5;
    case DigestKind::kSha1: return crypto::DigestAlgorithm::Sha1;
    case DigestKind::kSha256: return crypto::DigestAlgorithm::Sha256;
  }
  return crypto::DigestAlgorithm::Sha256;
}

SectionHashScan::SectionHashScan(const HashSignatures& signatures, const ExecutableLayout* layout,
                                 const std::function<bool(std::string_view)>& accept)
    : signatures_(signatures), accept_(accept) {
  if (!layout || !layout->pe || signatures.size() == 0) return;
  for (const ExecutableSection& section : layout->sections) {
    // Empty sections and ranges whose end would overflow are skipped.
    if (section.raw_size == 0 || section.raw_offset > UINT64_MAX - section.raw_size) continue;
    for (const DigestKind kind : {DigestKind::kMd5, DigestKind::kSha1, DigestKind::kSha256}) {
      if (signatures.Find(kind, section.raw_size, {}, [&](std::string_view name) { return accept_(name); }))
        running_.push_back({kind, section.raw_offset, section.raw_offset + section.raw_size, 0,
                            crypto::Hasher(DigestAlgorithmOf(kind))});
    }
  }
}

void SectionHashScan::Feed(uint64_t position, const char* data, size_t length) {
  const uint64_t end = position + length;
  for (Running& running : running_) {
    // A 1000-byte chunk at 4096 and a section spanning 4500..5000 hash 500 bytes from data+404.
    const uint64_t first = std::max(position, running.begin), last = std::min(end, running.end);
    if (first >= last) continue;
    running.hasher.Update(data + (first - position), static_cast<size_t>(last - first));
    running.hashed += last - first;
  }
}

std::string SectionHashScan::Finish() {
  std::string threat;
  for (Running& running : running_) {
    const uint64_t size = running.end - running.begin;
    // A section that reaches past the end of the file has no digest to compare.
    if (running.hashed != size) continue;
    const std::string digest = running.hasher.Finish();
    signatures_.Find(running.kind, size, digest, [&](std::string_view name) {
      if (accept_(name)) threat = name;
      return !threat.empty();
    });
    if (!threat.empty()) break;
  }
  return threat;
}

}  // namespace qws::scan
