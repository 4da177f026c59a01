// One loaded variant of the scanning library: its module, its bound function table, and owners
// for every object it hands out. Each owner keeps the library loaded for as long as it lives,
// so nothing of the library can be unloaded while anything made by it is still in use: a
// session or worker that holds an owner (or the library itself, shared) can never lose the code
// it calls into.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/scoped_handle.h"
#include "engine/scanner_exports.h"
#include "scanlib/include/qlxs_api.h"

namespace qws {

// The library's entry points, each named m_ and the export's name; null until bound.
struct ScannerTable {
#define QWS_DECLARE_ENTRY(name, required) decltype(&::name) m_##name = nullptr;
  QWS_SCANNER_EXPORTS(QWS_DECLARE_ENTRY)
#undef QWS_DECLARE_ENTRY
};

class ScannerLibrary;

// Releases one object through the table entry `Destroy`; holds the library while it owns one.
template <class T, auto Destroy>
class LibraryDeleter {
 public:
  LibraryDeleter() = default;
  explicit LibraryDeleter(std::shared_ptr<const ScannerLibrary> library) : library_(std::move(library)) {}
  void operator()(T* object) const;

 private:
  std::shared_ptr<const ScannerLibrary> library_;
};

template <class T, auto Destroy>
using LibraryObject = std::unique_ptr<T, LibraryDeleter<T, Destroy>>;

using GlobalSetupPtr = LibraryObject<qlxs_global_setup, &ScannerTable::m_qlxs_global_setup_destroy>;
using ScannerPtr = LibraryObject<qlxs_scanner, &ScannerTable::m_qlxs_scanner_destroy>;
using ScanSetupPtr = LibraryObject<qlxs_scan_setup, &ScannerTable::m_qlxs_scan_setup_destroy>;
using ScanModePtr = LibraryObject<qlxs_scan_mode, &ScannerTable::m_qlxs_scan_mode_destroy>;
using ScanResultPtr = LibraryObject<qlxs_scan_result, &ScannerTable::m_qlxs_scan_result_destroy>;
using ScanLogListPtr = LibraryObject<qlxs_scan_log_list, &ScannerTable::m_qlxs_scan_log_list_destroy>;
using QuarantineLogListPtr =
    LibraryObject<qlxs_quarantine_log_list, &ScannerTable::m_qlxs_quarantine_log_list_destroy>;

class ScannerLibrary : public std::enable_shared_from_this<ScannerLibrary> {
 public:
  // Loads the library file `path` (given without its extension ".dll") and binds every export
  // in table order. The file must hold `carried`, the bytes the program carries for this
  // variant: one that does not is rewritten first (HoldCarriedLibrary), and one that cannot be
  // is never loaded (`replaced` is then set). Null when nothing was loaded, after a log line:
  // for a file that could not be loaded, the path and the system's reason. A library that lacks
  // a required export is returned all the same, incomplete.
  static std::shared_ptr<ScannerLibrary> Load(const std::wstring& path, std::string_view carried,
                                              bool* replaced = nullptr);
  ScannerLibrary(const ScannerLibrary&) = delete;
  ScannerLibrary& operator=(const ScannerLibrary&) = delete;

  // Every required export is bound (a missing one is not logged).
  bool complete() const { return complete_; }
  const ScannerTable& table() const { return table_; }

  // Owners of what the library hands out; null owners when it handed out nothing.
  GlobalSetupPtr CreateGlobalSetup() const;
  ScannerPtr CreateScanner(const qlxs_global_setup& setup, uint32_t version) const;
  ScanSetupPtr CreateScanSetup(qlxs_scanner* scanner) const;
  ScanModePtr CreateScanMode() const;
  ScanResultPtr OwnResult(qlxs_scan_result* result) const { return ScanResultPtr(result, Deleter<ScanResultPtr>()); }
  ScanLogListPtr OwnLog(qlxs_scan_log_list* log) const { return ScanLogListPtr(log, Deleter<ScanLogListPtr>()); }
  QuarantineLogListPtr OwnQuarantineLog(qlxs_quarantine_log_list* list) const {
    return QuarantineLogListPtr(list, Deleter<QuarantineLogListPtr>());
  }

 private:
  ScannerLibrary() = default;
  template <class Owner>
  typename Owner::deleter_type Deleter() const {
    return typename Owner::deleter_type(shared_from_this());
  }

  ScopedModule module_;
  ScannerTable table_;
  bool complete_ = false;
};

template <class T, auto Destroy>
void LibraryDeleter<T, Destroy>::operator()(T* object) const {
  if (object && library_ && library_->table().*Destroy) (library_->table().*Destroy)(object);
}

}  // namespace qws
