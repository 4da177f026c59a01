#include "scanlib/engine.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/crypto.h"
#include "scanlib/containers/registry.h"
#include "scanlib/file_kinds.h"
#include "scanlib/formats/elf.h"
#include "scanlib/formats/pe.h"
#include "scanlib/section_hashes.h"

namespace qws::scan {
namespace {

constexpr DigestKind kDigestKinds[] = {DigestKind::kMd5, DigestKind::kSha1, DigestKind::kSha256};

// The executable layout of an object (its first block, and the whole object to read further)
// for the signatures that need one: entry point and section offsets, executable targets and
// conditions, section hashes. A PE's headers lie in the first block; an ELF's tables are read.
std::optional<ExecutableLayout> ExecutableLayoutOf(std::string_view head, ByteSource& source) {
  ExecutableLayout layout;
  if (head.starts_with("MZ")) {
    const pe::Parsed parsed = pe::Parse(head, source.size());
    if (!parsed.image) return std::nullopt;
    layout.pe = true;
    layout.entry_offset = parsed.image->entry_offset;
    for (const pe::Section& section : parsed.image->sections)
      layout.sections.push_back({section.raw_offset, section.raw_size, section.virtual_address, section.virtual_size});
    return layout;
  }
  if (head.starts_with("\x7f" "ELF")) {
    const elf::Parsed parsed = elf::Parse(source);
    if (!parsed.image) return std::nullopt;
    layout.elf = true;
    layout.entry_offset = parsed.image->entry_offset;
    constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: room in memory, nothing in the file
    for (const elf::Section& section : parsed.image->sections)
      layout.sections.push_back(
          {section.offset, section.type == kNoBits ? 0 : section.size, section.address, section.size});
    return layout;
  }
  return std::nullopt;
}

bool HasDigestsOfSize(const HashSignatures& store, DigestKind kind, std::optional<uint64_t> size) {
  if (!size) return store.Holds(kind);
  return store.Find(kind, *size, {}, [](std::string_view) { return true; });
}

// The report of an object on the allow-list: nothing found, nothing left unscanned.
ScanReport Clean(const ScanReport& report) {
  ScanReport clean;
  clean.members_scanned = report.members_scanned;
  return clean;
}

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::u16string MemberName(const std::u16string& archive, const std::u16string& member) {
  return archive.empty() ? member : archive + u" \u00BB " + member;
}

struct Engine::Job {
  const ScanSwitches& switches;
  const ArchiveLimits& limits;
  std::chrono::steady_clock::time_point deadline;
  uint64_t bytes_left;  // what the object's containers may still unpack
  size_t members = 0;   // members visited in all of the object's containers
  uint64_t nested_left;  // what nested containers may still keep in memory, all levels together
  // A limit of the whole object (depth, members, bytes, time) ended all unpacking: a bomb ends
  // with one item, not one for each of its thousands of branches.
  bool halted = false;
  ScanReport report;

  void Add(const std::u16string& member, qlxs::IncompleteReason reason, std::string detail) {
    report.incomplete.push_back({member, reason, std::move(detail)});
  }
  bool TimeUp() const { return std::chrono::steady_clock::now() >= deadline; }
  // Ends the unpacking of the whole object; the container where that happened names the limit.
  void Halt(const std::u16string& where, std::string detail) {
    if (halted) return;
    halted = true;
    Add(where, qlxs::IncompleteReason::kLimit, std::move(detail));
  }
  void HaltForTime(const std::u16string& where) {
    Halt(where, "the time limit (" + std::to_string(limits.max_time.count() / 1000) + " s)");
  }
};

namespace {

// A container's bytes as its reader reads them: counted for the ratio, and refused once the
// object's unpacking has ended, so that no reader goes on after a limit.
template <typename Job>
class CountedSource final : public ByteSource {
 public:
  CountedSource(ByteSource& inner, Job& job, const std::u16string& where) : inner_(inner), job_(job), where_(where) {}
  uint64_t size() const override { return inner_.size(); }
  size_t Read(uint64_t offset, char* buffer, size_t length) override {
    if (job_.halted) return 0;
    if (job_.TimeUp()) {
      job_.HaltForTime(where_);
      return 0;
    }
    const size_t got = inner_.Read(offset, buffer, length);
    read_ += got;
    return got;
  }
  bool failed() const override { return inner_.failed(); }
  uint64_t read() const { return read_; }

 private:
  ByteSource& inner_;
  Job& job_;
  const std::u16string& where_;
  uint64_t read_ = 0;
};

std::u16string_view LastPart(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One pass over one stream: body and logical signatures, section hashes through the layout, and
// the digests that the hash signatures and the allow-list of its size need (of every kind in use
// when the size is not known before the end).
class Engine::Stream {
 public:
  // `holder`: the container the stream is a member of, nullptr for an object's own bytes.
  Stream(const Engine& engine, std::optional<uint64_t> size, const ScanSwitches& switches,
         const ExecutableLayout* layout = nullptr, const ContainerReader* holder = nullptr,
         std::string_view container = {})
      : engine_(engine),
        holder_(holder),
        switches_(switches),
        size_(size),
        accepted_([this](std::string_view name) { return Accepted(name); }),
        body_(engine.matcher_, size.value_or(UINT64_MAX),
              [&engine, &switches](const BodySignature& s) { return engine.Accepts(s.name, switches); }, layout,
              container),
        sections_(engine.signatures_.sections, layout, accepted_) {
    for (const DigestKind kind : kDigestKinds) {
      // Without a size known before the end, every kind in use is computed.
      const bool wanted = size ? engine.signatures_.hashes.Find(kind, *size, {},
                                                              [this](std::string_view name) { return Accepted(name); })
                               : engine.signatures_.hashes.Holds(kind);
      const bool allow_listed = HasDigestsOfSize(engine.signatures_.allowed, kind, size);
      if (wanted || allow_listed) hashers_.emplace_back(kind, crypto::Hasher(DigestAlgorithmOf(kind)));
      // A threat found early still needs the whole object's digest for the allow-list.
      whole_ = whole_ || allow_listed;
    }
  }

  // The object's types, when the caller has recognised its first bytes already; before Feed.
  void SetKinds(const FileKinds& kinds) {
    body_.set_kinds(kinds);
    kinds_decided_ = true;
  }

  // True once the body signatures have decided.
  bool Feed(const char* data, size_t length) {
    // A member's types from its first block, when a signature asks: recognition looks at the
    // block already in hand, so it costs no read and no pass.
    if (!kinds_decided_ && length > 0) {
      if (engine_.matcher_.needs_kinds()) {
        const std::string_view head(data, std::min(length, kRecognitionBytes));
        body_.set_kinds(FileKindsOf(head, RecogniseContainer(head), holder_));
      }
      kinds_decided_ = true;
    }
    sections_.Feed(fed_, data, length);
    fed_ += length;
    for (auto& [kind, hasher] : hashers_) hasher.Update(data, length);
    return body_.Feed(data, length) && !whole_;
  }

  // The threat found, or empty; an object on the allow-list has none.
  std::string Finish() {
    std::string threat(body_.Finish() ? body_.threat() : std::string_view());
    if (threat.empty()) threat = sections_.Finish();
    std::vector<std::pair<DigestKind, std::string>> digests;
    for (auto& [kind, hasher] : hashers_) digests.emplace_back(kind, hasher.Finish());
    const uint64_t size = size_.value_or(fed_);
    for (const auto& [kind, digest] : digests) {
      if (!threat.empty()) break;
      engine_.signatures_.hashes.Find(kind, size, digest, [&](std::string_view name) {
        if (Accepted(name)) threat = name;
        return !threat.empty();
      });
    }
    if (!threat.empty() && whole_) {
      for (const auto& [kind, digest] : digests)
        if (engine_.signatures_.allowed.Find(kind, size, digest, [](std::string_view) { return true; })) threat.clear();
    }
    return threat;
  }

 private:
  bool Accepted(std::string_view name) const { return engine_.Accepts(name, switches_); }

  const Engine& engine_;
  const ContainerReader* const holder_;
  bool kinds_decided_ = false;
  const ScanSwitches& switches_;
  const std::optional<uint64_t> size_;
  const std::function<bool(std::string_view)> accepted_;
  BodyScan body_;
  SectionHashScan sections_;
  uint64_t fed_ = 0;
  bool whole_ = false;
  std::vector<std::pair<DigestKind, crypto::Hasher>> hashers_;
};

// The members of one container as its reader walks them: each scanned as a stream, a member
// that is itself a container kept in memory (within a bound) for a scan of its own, and the
// limits counted.
class Engine::MemberScan final : public MemberVisitor {
 public:
  MemberScan(const Engine& engine, Job& job, uint32_t depth, const std::u16string& prefix,
             const CountedSource<Job>& source, const ContainerReader& reader)
      : engine_(engine),
        job_(job),
        depth_(depth),
        prefix_(prefix),
        source_(source),
        reader_(reader),
        container_type_(ContainerTypeName(reader.name())) {}

  // The limit of this container (its ratio) that ended its walk; empty when none did.
  const std::string& limit() const { return limit_; }

  bool Visit(const Member& member, const MemberRead& read) override {
    if (job_.halted) return false;
    if (job_.members == job_.limits.max_entries) {
      job_.Halt(prefix_, "the entry count limit (" + std::to_string(job_.limits.max_entries) + ")");
      return false;
    }
    ++job_.members;
    if (job_.TimeUp()) {
      job_.HaltForTime(prefix_);
      return false;
    }
    const std::u16string name = MemberName(prefix_, member.name);
    Stream stream(engine_, member.size, job_.switches, nullptr, &reader_, container_type_);
    Nested nested(job_.nested_left, member.size, job_.switches.sfx);
    bool decided = false;
    const MemberStatus status = read([&](const char* data, size_t length) {
      if (length > job_.bytes_left) {
        job_.Halt(prefix_, "the inflated size limit (" + Megabytes(job_.limits.max_inflated) + ")");
        return false;
      }
      job_.bytes_left -= length;
      unpacked_ += length;
      if (unpacked_ > job_.limits.ratio_floor &&
          unpacked_ / std::max<uint64_t>(source_.read(), 1) > job_.limits.max_ratio) {
        limit_ = "the compression ratio limit (" + std::to_string(job_.limits.max_ratio) + ":1)";
        return false;
      }
      if (job_.TimeUp()) {
        job_.HaltForTime(prefix_);
        return false;
      }
      if (!nested.Add(data, length))
        job_.Add(name, qlxs::IncompleteReason::kLimit,
                 "the nested archive size limit (" + Megabytes(job_.limits.max_nested_archive) + ")");
      // A member that may be a container is read whole even once its own bytes have decided,
      // so that a threat inside it is named by its deepest member.
      decided = decided || stream.Feed(data, length);
      return !decided || nested.keeping();
    });
    ++job_.report.members_scanned;
    // What was read is judged however the read ended: a threat in a member cut short by damage
    // or a limit is a threat found all the same.
    std::string threat = stream.Finish();
    const bool whole = !job_.halted && limit_.empty() && (status == MemberStatus::kOk || status == MemberStatus::kStopped);
    if (const ContainerReader* reader = whole && status == MemberStatus::kOk ? nested.Finish() : nullptr) {
      MemorySource inner(nested.Take());
      engine_.ScanContainer(*reader, inner, depth_ + 1, name, LastPart(member.name), job_);
      if (job_.report.infected) return false;
    }
    if (!threat.empty()) {
      job_.report.infected = true;
      job_.report.threat = std::move(threat);
      job_.report.member = name;
      return false;
    }
    if (job_.halted || !limit_.empty()) return false;
    switch (status) {
      case MemberStatus::kEncrypted:
        job_.Add(name, qlxs::IncompleteReason::kEncrypted, member.detail);
        return true;
      case MemberStatus::kUnsupported:
        job_.Add(name, qlxs::IncompleteReason::kUnsupported, member.detail);
        return true;
      case MemberStatus::kDamaged:
        job_.Add(name, qlxs::IncompleteReason::kDamaged,
                 member.detail.empty() ? "the member's data cannot be read" : member.detail);
        return true;
      case MemberStatus::kLimit:
        job_.Add(name, qlxs::IncompleteReason::kLimit, member.detail);
        return true;
      case MemberStatus::kOk:
      case MemberStatus::kStopped:
        break;
    }
    return !job_.halted;
  }

 private:
  // A member's bytes, kept while they may be a container: its first bytes decide, and a
  // container is kept whole while the object's bound for kept containers allows (one bound for
  // all levels together, so that nesting does not multiply it).
  class Nested {
   public:
    Nested(uint64_t& left, std::optional<uint64_t> size, bool executables)
        : left_(left), size_(size), executables_(executables) {}
    ~Nested() { left_ += held_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    // False when a container outgrew the bound (and is dropped).
    bool Add(const char* data, size_t length) {
      if (done_) return true;
      if (length > left_) {
        // A program of unknown size was kept only in case it holds something: no limit to report.
        const bool was_container = Decide() != nullptr && (size_ || !reader_->executable());
        Drop();
        return !was_container;
      }
      bytes_.append(data, length);
      left_ -= length;
      held_ += length;
      if (!reader_ && bytes_.size() >= kRecognitionBytes && !Decide()) Drop();
      return true;
    }
    // Whether the bytes are still kept: undecided, or a container.
    bool keeping() const { return !done_; }
    // The container format of the whole member; nullptr when it is none or was dropped.
    const ContainerReader* Finish() {
      if (!size_) size_ = bytes_.size();
      return done_ ? nullptr : Decide();
    }
    // The bytes, still counted against the bound until this is gone.
    std::string Take() { return std::move(bytes_); }

   private:
    const ContainerReader* Decide() {
      if (!reader_ && !done_)
        reader_ = RecogniseContainer(std::string_view(bytes_).substr(0, kRecognitionBytes), size_, executables_);
      return reader_;
    }
    void Drop() {
      done_ = true;
      reader_ = nullptr;
      std::string().swap(bytes_);
      left_ += held_;
      held_ = 0;
    }
    uint64_t& left_;
    std::optional<uint64_t> size_;  // the member's, as its container states it or once read whole
    const bool executables_;
    uint64_t held_ = 0;
    std::string bytes_;
    const ContainerReader* reader_ = nullptr;
    bool done_ = false;
  };

  const Engine& engine_;
  Job& job_;
  const uint32_t depth_;
  const std::u16string& prefix_;
  const CountedSource<Job>& source_;
  const ContainerReader& reader_;
  const std::string_view container_type_;
  uint64_t unpacked_ = 0;
  std::string limit_;
};

Engine::Engine(SignatureSet signatures)
    : signatures_(std::move(signatures)), matcher_(signatures_.bodies, &signatures_.logicals) {
  signatures_.hashes.Sort();
  signatures_.allowed.Sort();
  signatures_.sections.Sort();
  std::sort(signatures_.ignored.begin(), signatures_.ignored.end());
  signature_count_ = signatures_.hashes.size() + signatures_.sections.size() + signatures_.logicals.size() +
                     static_cast<size_t>(std::count_if(signatures_.bodies.begin(), signatures_.bodies.end(),
                                                       [](const BodySignature& s) { return s.logical == kNotLogical; }));
}

bool Engine::AllowListed(ByteSource& source) const {
  std::vector<std::pair<DigestKind, crypto::Hasher>> hashers;
  for (const DigestKind kind : kDigestKinds)
    if (HasDigestsOfSize(signatures_.allowed, kind, source.size()))
      hashers.emplace_back(kind, crypto::Hasher(DigestAlgorithmOf(kind)));
  if (hashers.empty()) return false;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
  uint64_t offset = 0;
  while (offset < source.size()) {
    const size_t got = source.Read(offset, buffer.get(), kReadBlock);
    if (got == 0) return false;
    for (auto& [kind, hasher] : hashers) hasher.Update(buffer.get(), got);
    offset += got;
  }
  for (auto& [kind, hasher] : hashers)
    if (signatures_.allowed.Find(kind, source.size(), hasher.Finish(), [](std::string_view) { return true; }))
      return true;
  return false;
}

bool Engine::Accepts(std::string_view name, const ScanSwitches& switches) const {
  if (!signatures_.ignored.empty() &&
      std::binary_search(signatures_.ignored.begin(), signatures_.ignored.end(), name, std::less<>()))
    return false;
  switch (CategoryOf(name)) {
    case Category::kMalware: return true;
    case Category::kUnwanted: return switches.unwanted;
    case Category::kUnsafe: return switches.unsafe;
    case Category::kSuspicious: return switches.suspicious;
  }
  return false;
}

void Engine::ScanContainer(const ContainerReader& reader, ByteSource& source, uint32_t depth,
                           const std::u16string& prefix, std::u16string_view name, Job& job) const {
  if (depth >= job.limits.max_depth) {
    job.Halt(prefix, "the nesting depth limit (" + std::to_string(job.limits.max_depth) + ")");
    return;
  }
  CountedSource<Job> counted(source, job, prefix);
  MemberScan members(*this, job, depth, prefix, counted, reader);
  const WalkResult walked = reader.Walk(counted, name, members);
  if (job.report.infected || job.halted) return;
  if (!members.limit().empty()) {
    job.Add(prefix, qlxs::IncompleteReason::kLimit, members.limit());
  } else if (source.failed()) {
    // A read that failed is the object's own unreadable part, not the container's fault.
  } else if (walked.end == WalkEnd::kEncrypted) {
    job.Add(prefix, qlxs::IncompleteReason::kEncrypted, walked.detail);
  } else if (walked.end == WalkEnd::kUnsupported) {
    job.Add(prefix, qlxs::IncompleteReason::kUnsupported, walked.detail);
  } else if (walked.end == WalkEnd::kDamaged) {
    job.Add(prefix, qlxs::IncompleteReason::kDamaged, walked.detail);
  } else if (walked.end == WalkEnd::kLimit) {
    job.Add(prefix, qlxs::IncompleteReason::kLimit, walked.detail);
  }
}

ScanReport Engine::Scan(ByteSource& source, const ScanSwitches& switches, const ArchiveLimits& limits,
                        std::u16string_view name) const {
  Job job{switches, limits, std::chrono::steady_clock::now() + limits.max_time, limits.max_inflated, 0,
          limits.max_nested_archive, false, {}};
  // The first block serves recognition as well as the object's own scan: objects that are no
  // container cost no read more.
  // Not filled first: over many small files that would cost as much as the scan.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
  size_t first = 0;
  while (first < kReadBlock) {
    const size_t got = source.Read(first, buffer.get() + first, kReadBlock - first);
    if (got == 0) break;
    first += got;
  }
  const std::string_view head(buffer.get(), std::min(first, kRecognitionBytes));
  const bool needs_kinds = matcher_.needs_kinds();
  const ContainerReader* const recognised = switches.archives || needs_kinds ? RecogniseContainer(head) : nullptr;
  // Members first, so that a threat inside a container is named by its member.
  if (switches.archives) {
    if (const ContainerReader* reader = OpenableContainer(recognised, head, source.size(), switches.sfx)) {
      ScanContainer(*reader, source, 0, u"", name, job);
      if (job.report.infected) return AllowListed(source) ? Clean(job.report) : std::move(job.report);
    }
  }
  const std::optional<ExecutableLayout> layout = ExecutableLayoutOf(std::string_view(buffer.get(), first), source);
  Stream stream(*this, source.size(), switches, layout ? &*layout : nullptr);
  if (needs_kinds) stream.SetKinds(FileKindsOf(head, recognised, nullptr));
  uint64_t offset = first;
  bool decided = stream.Feed(buffer.get(), first);
  while (!decided && offset < source.size()) {
    const size_t got = source.Read(offset, buffer.get(), kReadBlock);
    if (got == 0) break;
    offset += got;
    decided = stream.Feed(buffer.get(), got);
  }
  if (std::string threat = stream.Finish(); !threat.empty()) {
    job.report.infected = true;
    job.report.threat = std::move(threat);
    job.report.member.clear();
  } else if (offset < source.size() || source.failed()) {
    job.report.unreadable = true;
    job.Add(u"", qlxs::IncompleteReason::kUnreadable, "a read failed at byte " + std::to_string(offset));
  }
  // An object on the allow-list is clean, whatever its members left unscanned.
  if (!job.report.incomplete.empty() && AllowListed(source)) return Clean(job.report);
  return std::move(job.report);
}

}  // namespace qws::scan
