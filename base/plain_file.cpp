/*
 * Each operation checks that a handle is open and turns a failed system call into -1; positions
 * and sizes are 64-bit.
 */
#include "base/plain_file.h"

namespace qws {

int PlainFile::OpenForReading(const std::wstring& path) {
  handle_.reset(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Reopening resets the handle, which closes any file held before.
  return handle_ ? 0 : -1;
}

int PlainFile::Create(const std::wstring& path) {
  handle_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return handle_ ? 0 : -1;
}

int64_t PlainFile::Read(void* buffer, uint32_t bytes) {
  DWORD done = 0;
  // A read at the end of the file succeeds with 0 bytes, so 0 is not a failure.
  if (!handle_ || !ReadFile(handle_.get(), buffer, bytes, &done, nullptr)) return -1;
  return done;
}

int64_t PlainFile::Write(const void* buffer, uint32_t bytes) {
  DWORD done = 0;
  if (!handle_ || !WriteFile(handle_.get(), buffer, bytes, &done, nullptr)) return -1;
  return done;
}

int64_t PlainFile::Seek(int64_t offset, Origin origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!handle_ ||
      !SetFilePointerEx(handle_.get(), distance, &position, static_cast<DWORD>(origin))) {
    return -1;
  }
  return position.QuadPart;
}

int64_t PlainFile::SeekAndTruncate(int64_t offset) {
  const int64_t position = Seek(offset, Origin::Begin);
  // SetEndOfFile ends the file at the position just set, whether that shortens or lengthens it.
  if (position < 0 || !SetEndOfFile(handle_.get())) return -1;
  return position;
}

int64_t PlainFile::Size() const {
  LARGE_INTEGER size{};
  // Reads the size without moving the file position.
  if (!handle_ || !GetFileSizeEx(handle_.get(), &size)) return -1;
  return size.QuadPart;
}

}  // namespace qws
