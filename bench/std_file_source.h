// A host file read through stdio, as the benchmarks feed the engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "scanlib/byte_source.h"

namespace qws::bench {

class StdFileSource final : public scan::ByteSource {
 public:
  explicit StdFileSource(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb")) {
    std::error_code error;
    if (file_) size_ = std::filesystem::file_size(path, error);
  }
  ~StdFileSource() override {
    if (file_) std::fclose(file_);
  }
  StdFileSource(const StdFileSource&) = delete;
  StdFileSource& operator=(const StdFileSource&) = delete;
  uint64_t size() const override { return size_; }
  // Seeks only when the engine reads out of order.
  size_t Read(uint64_t offset, char* buffer, size_t length) override {
    if (!file_) return 0;
    if (offset != position_ && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    const size_t got = std::fread(buffer, 1, length, file_);
    position_ = offset + got;
    return got;
  }

 private:
  std::FILE* file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace qws::bench
