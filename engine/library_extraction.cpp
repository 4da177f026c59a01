#include "engine/library_extraction.h"

#include <string>
#include <utility>

#include "base/resource_bytes.h"
#include "base/scoped_handle.h"
#include "resources/resource_ids.h"

namespace qws {

namespace {

enum class ExtractResult { NotFound, Skipped, Written, WriteFailed };

ExtractResult WriteResource(HMODULE module, int id, const std::wstring& path) {
  const std::string_view resource = RcdataBytes(module, id);
  if (resource.empty()) return ExtractResult::NotFound;
  const DWORD size = static_cast<DWORD>(resource.size());
  const void* bytes = resource.data();
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Held by a running library: that copy stays in use.
  if (!file) return ExtractResult::Skipped;
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes, size, &written, nullptr) || written != size)
    return ExtractResult::WriteFailed;
  return ExtractResult::Written;
}

}  // namespace

int ExtractScannerLibrary(const wchar_t* folder, HMODULE module) {
  if (!folder) return -1;
  if (!module) module = GetModuleHandleW(nullptr);
  const std::wstring base = std::wstring(folder) + L"\\";
  // A file cut short (a full disk) would load as a broken library later: that is a failure.
  for (const auto& [id, name] : {std::pair{IDR_SCANLIB_ANTISTEALTH, kAntiStealthLibraryName},
                                 std::pair{IDR_SCANLIB_PLAIN, kPlainLibraryName}}) {
    const ExtractResult result = WriteResource(module, id, base + name);
    if (result == ExtractResult::NotFound || result == ExtractResult::WriteFailed) return -1;
  }
  return 0;
}

}  // namespace qws
