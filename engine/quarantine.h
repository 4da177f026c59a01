// The library's quarantine as the scan bridge lists and restores it: every entry, and the
// records the quarantine page shows (those with a drive path).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/quarantine_list.h"
#include "engine/scanner_engine.h"

namespace qws {

class Quarantine {
 public:
  // Rebuilds both lists from the engine's library; an unreadable quarantine (or no engine)
  // leaves them empty.
  void Read(const ScannerEngine* engine);
  // Restores entry `index` to its former path; the quarantined copy is deleted only afterwards.
  bool Restore(const ScannerEngine* engine, uint32_t index) const;
  void Clear();

  bool HasUnrestoredRecord() const;
  const std::vector<QuarantineEntry>& entries() const { return entries_; }
  std::vector<QuarantineRecord>& records() { return records_; }
  const std::vector<QuarantineRecord>& records() const { return records_; }

 private:
  std::vector<QuarantineEntry> entries_;
  std::vector<QuarantineRecord> records_;
};

}  // namespace qws
