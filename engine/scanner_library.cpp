/*
 * Loads a library variant only after checking that the file holds the program's carried copy, and
 * keeps that file held until LoadLibraryW has mapped it; it then binds the table from
 * QWS_SCANNER_EXPORTS. Each Create function wraps what the table's create entry returns in an
 * owner whose deleter holds a shared reference to this library, taken through shared_from_this.
 * For that reason the library is only ever built as a shared_ptr, and it stays loaded while any
 * owner lives.
 */
#include "engine/scanner_library.h"

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/library_extraction.h"

namespace qws {

std::shared_ptr<ScannerLibrary> ScannerLibrary::Load(const std::wstring& path, std::string_view carried,
                                                     bool* replaced) {
  // False unless the held file turns out to be a replaced one.
  if (replaced) *replaced = false;
  const std::wstring file = path + L".dll";
  // Held until the loader has mapped the file: nobody can change it between the check and the load.
  HeldLibraryFile held = HoldCarriedLibrary(file, carried, false);
  if (!held.holdsCarried()) {
    // Only a missing file is logged; other states that fail return null without a log line.
    if (replaced) *replaced = held.state == LibraryFileState::Replaced;
    if (held.state == LibraryFileState::Missing)
      WriteLog(L"CmlLineScanner cannot load dll:" + path + L" " + ErrorText(held.error) + L"\r\n");
    return nullptr;
  }
  ScopedModule module(LoadLibraryW(file.c_str()));
  // Read at once, before any other call can change the thread's last error.
  const DWORD loadError = GetLastError();
  // Released once the module is mapped, or once loading has failed.
  held.hold.reset();
  if (!module) {
    WriteLog(L"CmlLineScanner cannot load dll:" + path + L" " + ErrorText(loadError) + L"\r\n");
    return nullptr;
  }
  std::shared_ptr<ScannerLibrary> library(new ScannerLibrary());
  library->module_ = std::move(module);
  ScannerTable& table = library->table_;
  bool complete = true;
#define QWS_BIND_ENTRY(name, required)                                                           \
  table.m_##name = reinterpret_cast<decltype(table.m_##name)>(                                  \
      reinterpret_cast<void*>(GetProcAddress(library->module_.get(), #name)));                   \
  if (required && !table.m_##name) complete = false;
  // Every export is looked up, even after a required one is missing, so the optional entries are
  // bound either way.
  QWS_SCANNER_EXPORTS(QWS_BIND_ENTRY)
#undef QWS_BIND_ENTRY
  library->complete_ = complete;
  return library;
}

GlobalSetupPtr ScannerLibrary::CreateGlobalSetup() const {
  return GlobalSetupPtr(table_.m_qlxs_global_setup_create(), Deleter<GlobalSetupPtr>());
}

ScannerPtr ScannerLibrary::CreateScanner(const qlxs_global_setup& setup, uint32_t version) const {
  return ScannerPtr(table_.m_qlxs_scanner_create(&setup, version), Deleter<ScannerPtr>());
}

ScanSetupPtr ScannerLibrary::CreateScanSetup(qlxs_scanner* scanner) const {
  return ScanSetupPtr(table_.m_qlxs_scan_setup_create(scanner), Deleter<ScanSetupPtr>());
}

ScanModePtr ScannerLibrary::CreateScanMode() const {
  return ScanModePtr(table_.m_qlxs_scan_mode_create(), Deleter<ScanModePtr>());
}

}  // namespace qws
