// The signature engine: a loaded module set and the scan of one object (a file or a volume's
// first sector), archives included. Read-only after loading, so one engine serves any number
// of scans at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanlib/body_matcher.h"
#include "scanlib/byte_source.h"
#include "scanlib/include/qlxs_incomplete.h"
#include "scanlib/signature_set.h"

namespace qws::scan {

class ContainerReader;

struct ScanSwitches {
  bool unwanted = false;
  bool unsafe = false;
  bool suspicious = false;
  bool archives = false;
  bool sfx = true;  // executables opened: self-extracting archives, installers, packed programs
};

// Limits that end a container's scan before a decompression bomb costs time or memory; they
// hold for every container format alike. All but the ratio hold for the whole object: reaching
// one ends all unpacking of it. The ratio ends the container that exceeds it.
struct ArchiveLimits {
  uint32_t max_depth = 5;                   // containers inside containers
  size_t max_entries = 10000;               // members, nested containers' included
  uint64_t max_inflated = 512ull << 20;     // bytes unpacked for one object, nested members included
  uint32_t max_ratio = 100;                 // unpacked : read of one container
  uint64_t ratio_floor = 1ull << 20;        // containers that unpacked less are not held to the ratio
  uint64_t max_nested_archive = 64ull << 20; // nested containers kept in memory, all levels together
  std::chrono::milliseconds max_time{60000}; // spent on one object, its members included
};

// Joins an archive and a member name: "archive » member".
std::u16string MemberName(const std::u16string& archive, const std::u16string& member);

// A part of the object that was not scanned completely.
struct Incomplete {
  std::u16string member;  // the member path ("a.zip » b.zip"); empty: the object itself
  qlxs::IncompleteReason reason;
  std::string detail;     // which limit, which method; may be empty

  bool operator==(const Incomplete&) const = default;
};

struct ScanReport {
  bool infected = false;
  std::string threat;         // the first threat found
  std::u16string member;      // where it was found inside an archive ("a.zip » b.exe"); empty: the object itself
  std::vector<Incomplete> incomplete;
  bool unreadable = false;    // a read failed before the end (also listed in `incomplete`)
  uint64_t members_scanned = 0;
};

class Engine {
 public:
  explicit Engine(SignatureSet signatures);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  size_t signature_count() const { return signature_count_; }

  // `name` is the object's name (its last path part, may be empty): it names the one member of
  // a single-stream compressed file. Containers are recognised by content, never by name.
  ScanReport Scan(ByteSource& source, const ScanSwitches& switches, const ArchiveLimits& limits = {},
                  std::u16string_view name = {}) const;

 private:
  class Stream;
  class MemberScan;
  struct Job;
  void ScanContainer(const ContainerReader& reader, ByteSource& source, uint32_t depth,
                     const std::u16string& prefix, std::u16string_view name, Job& job) const;
  bool Accepts(std::string_view name, const ScanSwitches& switches) const;
  // Whether the whole object's digest is on the allow-list (read once more: only for an object
  // that would otherwise be reported).
  bool AllowListed(ByteSource& source) const;

  SignatureSet signatures_;  // its hash signatures sorted for lookups by size
  BodyMatcher matcher_;
  size_t signature_count_ = 0;
};

// Reads an object in large blocks; every scan reuses one buffer of this size.
inline constexpr size_t kReadBlock = 1 << 20;

}  // namespace qws::scan
