/*
 * Reads the library's quarantine log into two lists, and restores entries by index. Read fills
 * entries_ with every listed item, but fills records_ only for items with a drive path. Each
 * record's entryIndex points back at its entry, so Restore takes an index into entries_, not into
 * records_. Read clears both lists first.
 */
#include "engine/quarantine.h"

namespace qws {

void Quarantine::Read(const ScannerEngine* engine) {
  Clear();
  if (!engine || !engine->scanner()) return;
  const ScannerTable& table = engine->table();
  qlxs_quarantine_log_list* raw = nullptr;
  const int32_t evaluated = table.m_qlxs_quarantine_log_evaluate(engine->scanner(), &raw);
  // The list is taken into ownership before the result is checked, so it is released on a failed
  // evaluation too.
  const QuarantineLogListPtr list = engine->library().OwnQuarantineLog(raw);
  if (evaluated != 0 || !list) return;
  const uint32_t count = table.m_qlxs_quarantine_log_list_count(list.get());
  for (uint32_t i = 0; i < count; ++i) {
    const qlxs_quarantine_item* item = table.m_qlxs_quarantine_log_list_item(list.get(), i);
    if (!item) continue;
    // A null former path becomes empty. The entry is still kept, so later entryIndex values stay
    // aligned with the library's order.
    QuarantineEntry entry{item->id_low, item->id_high, item->former_path ? item->former_path : L""};
    if (IsDrivePath(entry.formerPath)) {
      QuarantineRecord record;
      record.formerPath = entry.formerPath;
      // A null or empty threat name is shown as ".".
      record.threatName = item->threat_name && *item->threat_name ? item->threat_name : L".";
      record.entryIndex = static_cast<uint32_t>(entries_.size());
      records_.push_back(std::move(record));
    }
    entries_.push_back(std::move(entry));
  }
}

bool Quarantine::Restore(const ScannerEngine* engine, uint32_t index) const {
  if (index >= entries_.size() || !engine || !engine->scanner()) return false;
  const ScannerTable& table = engine->table();
  const QuarantineEntry& entry = entries_[index];
  if (table.m_qlxs_quarantine_restore(engine->scanner(), entry.idLow, entry.idHigh, entry.formerPath.c_str()) != 0)
    return false;
  // The delete's result is not checked: the restore has already succeeded, and true is returned
  // either way.
  table.m_qlxs_quarantine_delete(engine->scanner(), entry.idLow, entry.idHigh);
  return true;
}

void Quarantine::Clear() {
  entries_.clear();
  records_.clear();
}

bool Quarantine::HasUnrestoredRecord() const {
  for (const QuarantineRecord& record : records_)
    if (!record.restored) return true;
  return false;
}

}  // namespace qws
