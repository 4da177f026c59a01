// A file or a volume read through its handle.
#pragma once

#include <windows.h>

#include "base/scoped_handle.h"
#include "scanlib/byte_source.h"

namespace qws::scan {

class FileSource final : public ByteSource {
 public:
  // Opens for reading while other programs keep reading, writing or deleting it.
  explicit FileSource(const std::wstring& path);
  bool is_open() const { return file_.is_valid(); }
  uint64_t size() const override { return size_; }
  size_t Read(uint64_t offset, char* buffer, size_t length) override;
  bool failed() const override { return failed_; }
  HANDLE handle() const { return file_.get(); }
  // Why the file could not be opened (a Windows error code); 0 when it is open.
  DWORD open_error() const { return open_error_; }

 private:
  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};

  ScopedHandle file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // of the file pointer
  bool failed_ = false;
  DWORD open_error_ = 0;
};

}  // namespace qws::scan
