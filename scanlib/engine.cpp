#include "scanlib/engine.h"

#include <algorithm>
#include <memory>

#include "base/crypto.h"
#include "scanlib/zip_reader.h"

namespace qws::scan {
namespace {

crypto::DigestAlgorithm AlgorithmOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::kMd5: return crypto::DigestAlgorithm::Md5;
    case DigestKind::kSha1: return crypto::DigestAlgorithm::Sha1;
    case DigestKind::kSha256: return crypto::DigestAlgorithm::Sha256;
  }
  return crypto::DigestAlgorithm::Sha256;
}

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::u16string MemberName(const std::u16string& archive, const std::u16string& member) {
  return archive.empty() ? member : archive + u" \u00BB " + member;
}

struct Engine::Job {
  const ScanSwitches& switches;
  const ArchiveLimits& limits;
  InflateBudget budget;
  ScanReport report;

  void Add(const std::u16string& member, qlxs::IncompleteReason reason, std::string detail) {
    report.incomplete.push_back({member, reason, std::move(detail)});
  }
};

// One pass over one stream: body signatures, and the digests that a hash signature of this
// size needs (none when no signature of this size, or of any size, is switched on).
class Engine::Stream {
 public:
  Stream(const Engine& engine, uint64_t size, const ScanSwitches& switches)
      : engine_(engine),
        switches_(switches),
        size_(size),
        body_(engine.matcher_, size,
              [&engine, &switches](const BodySignature& s) { return engine.Accepts(s.name, switches); }) {
    for (const DigestKind kind : {DigestKind::kMd5, DigestKind::kSha1, DigestKind::kSha256}) {
      if (engine.signatures_.hashes.Find(kind, size, {},
                                         [this](std::string_view name) { return Accepted(name); }))
        hashers_.emplace_back(kind, crypto::Hasher(AlgorithmOf(kind)));
    }
  }

  // True once the body signatures have decided.
  bool Feed(const char* data, size_t length) {
    for (auto& [kind, hasher] : hashers_) hasher.Update(data, length);
    return body_.Feed(data, length);
  }

  // The threat found, or empty.
  std::string Finish() {
    if (body_.Finish()) return engine_.signatures_.bodies[*body_.found()].name;
    std::string threat;
    for (auto& [kind, hasher] : hashers_) {
      const std::string digest = hasher.Finish();
      engine_.signatures_.hashes.Find(kind, size_, digest, [&](std::string_view name) {
        if (Accepted(name)) threat = name;
        return !threat.empty();
      });
      if (!threat.empty()) break;
    }
    return threat;
  }

 private:
  bool Accepted(std::string_view name) const { return engine_.Accepts(name, switches_); }

  const Engine& engine_;
  const ScanSwitches& switches_;
  const uint64_t size_;
  BodyScan body_;
  std::vector<std::pair<DigestKind, crypto::Hasher>> hashers_;
};

Engine::Engine(SignatureSet signatures)
    : signatures_(std::move(signatures)), matcher_(signatures_.bodies) {
  signatures_.hashes.Sort();
}

bool Engine::Accepts(std::string_view name, const ScanSwitches& switches) const {
  switch (CategoryOf(name)) {
    case Category::kMalware: return true;
    case Category::kUnwanted: return switches.unwanted;
    case Category::kUnsafe: return switches.unsafe;
    case Category::kSuspicious: return switches.suspicious;
  }
  return false;
}

void Engine::ScanArchive(ByteSource& source, uint32_t depth, const std::u16string& prefix, Job& job) const {
  if (depth >= job.limits.max_depth) {
    job.Add(prefix, qlxs::IncompleteReason::kLimit,
            "the nesting depth limit (" + std::to_string(job.limits.max_depth) + ")");
    return;
  }
  std::vector<ZipEntry> entries;
  const ZipDirectoryStatus directory = ReadZipDirectory(source, job.limits.max_entries, entries);
  // Only what begins like an archive comes here: one without a readable directory is damaged.
  if (directory == ZipDirectoryStatus::kNotZip || directory == ZipDirectoryStatus::kDamaged) {
    job.Add(prefix, qlxs::IncompleteReason::kDamaged, directory == ZipDirectoryStatus::kNotZip
        ? "the archive has no directory" : "the archive's directory cannot be read");
    return;
  }

  for (const ZipEntry& entry : entries) {
    if (entry.is_folder()) continue;
    const std::u16string name = MemberName(prefix, entry.name);
    Stream stream(*this, entry.size, job.switches);
    std::string nested;
    bool collect = true, decided = false;
    uint64_t seen = 0;
    const ZipMemberStatus status = ReadZipMember(source, entry, job.budget, [&](const char* data, size_t length) {
      // Members that begin like an archive are kept for their own scan, within a bound.
      if (collect && seen < 4) {
        const std::string magic("PK\x03\x04", 4);
        for (size_t i = 0; i < length && seen + i < 4; ++i)
          if (data[i] != magic[seen + i]) collect = false;
      }
      seen += length;
      if (collect) {
        if (nested.size() + length > job.limits.max_nested_archive) {
          collect = false;
          nested.clear();
          nested.shrink_to_fit();
          job.Add(name, qlxs::IncompleteReason::kLimit,
                  "the nested archive size limit (" + Megabytes(job.limits.max_nested_archive) + ")");
        } else {
          nested.append(data, length);
        }
      }
      decided = stream.Feed(data, length);
      return !decided;
    });
    ++job.report.members_scanned;
    if (status == ZipMemberStatus::kTotalLimit || status == ZipMemberStatus::kRatioLimit) {
      job.Add(prefix, qlxs::IncompleteReason::kLimit, status == ZipMemberStatus::kTotalLimit
          ? "the inflated size limit (" + Megabytes(job.limits.max_inflated) + ")"
          : "the compression ratio limit (" + std::to_string(job.limits.max_ratio) + ":1)");
      return;
    }
    if (status == ZipMemberStatus::kEncrypted) {
      job.Add(name, qlxs::IncompleteReason::kEncrypted, "");
      continue;
    }
    if (status == ZipMemberStatus::kUnsupported) {
      job.Add(name, qlxs::IncompleteReason::kUnsupported, "compression method " + std::to_string(entry.method));
      continue;
    }
    if (status == ZipMemberStatus::kDamaged) {
      job.Add(name, qlxs::IncompleteReason::kDamaged, "the member's data cannot be read");
      continue;
    }
    if (std::string threat = stream.Finish(); !threat.empty()) {
      job.report.infected = true;
      job.report.threat = std::move(threat);
      job.report.member = name;
      return;
    }
    if (collect && seen >= 4) {
      MemorySource inner(std::move(nested));
      ScanArchive(inner, depth + 1, name, job);
      if (job.report.infected) return;
    }
  }
  if (directory == ZipDirectoryStatus::kTooManyEntries)
    job.Add(prefix, qlxs::IncompleteReason::kLimit,
            "the entry count limit (" + std::to_string(job.limits.max_entries) + ")");
}

ScanReport Engine::Scan(ByteSource& source, const ScanSwitches& switches, const ArchiveLimits& limits) const {
  Job job{switches, limits, InflateBudget{limits.max_inflated, limits.max_ratio, limits.ratio_floor}, {}};
  // Members first, so that a threat inside an archive is named by its member.
  if (switches.archives && LooksLikeZip(source)) {
    ScanArchive(source, 0, u"", job);
    if (job.report.infected) return std::move(job.report);
  }
  Stream stream(*this, source.size(), switches);
  // Not filled first: over many small files that would cost as much as the scan.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
  uint64_t offset = 0;
  while (offset < source.size()) {
    const size_t got = source.Read(offset, buffer.get(), kReadBlock);
    if (got == 0) break;
    offset += got;
    if (stream.Feed(buffer.get(), got)) break;
  }
  if (std::string threat = stream.Finish(); !threat.empty()) {
    job.report.infected = true;
    job.report.threat = std::move(threat);
    job.report.member.clear();
  } else if (offset < source.size() || source.failed()) {
    job.report.unreadable = true;
    job.Add(u"", qlxs::IncompleteReason::kUnreadable, "a read failed at byte " + std::to_string(offset));
  }
  return std::move(job.report);
}

}  // namespace qws::scan
