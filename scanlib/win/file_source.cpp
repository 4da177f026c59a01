#include "scanlib/win/file_source.h"

#include <algorithm>

namespace qws::scan {

FileSource::FileSource(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  if (!file_.is_valid()) open_error_ = GetLastError();
  LARGE_INTEGER size{};
  if (file_.is_valid() && GetFileSizeEx(file_.get(), &size)) size_ = static_cast<uint64_t>(size.QuadPart);
}

// Reads at the file pointer, moved only when the engine reads out of order: a read given its
// offset through an OVERLAPPED queues a completion in the Wine server on every call, two server
// round trips per small file on top of the open and close.
size_t FileSource::Read(uint64_t offset, char* buffer, size_t length) {
  if (!file_.is_valid() || offset >= size_) return 0;
  if (offset != position_) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) {
      failed_ = true;
      return 0;
    }
    position_ = offset;
  }
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<uint64_t>({length, size_ - offset, 1u << 30}));
  if (!ReadFile(file_.get(), buffer, want, &got, nullptr)) {
    failed_ = true;
    position_ = kUnknownPosition;
    return 0;
  }
  position_ += got;
  return got;
}

}  // namespace qws::scan
