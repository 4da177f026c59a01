// Fingerprints of real files, read in blocks through PlainFile.
#pragma once

#include "base/plain_file.h"
#include "report/byte_source.h"
#include "report/threat_recorder.h"

namespace qws {

// ByteSource over an already opened PlainFile that it only borrows, so the file must outlive it; a
// negative PlainFile size reads as an unknown size.
class PlainFileByteSource : public ByteSource {
 public:
  explicit PlainFileByteSource(PlainFile& file) : file_(file) {}
  std::optional<uint64_t> Size() override;
  bool SeekTo(uint64_t offset) override;
  int64_t Read(void* buffer, uint32_t bytes) override;

 private:
  PlainFile& file_;
};

// Opens the path anew for each request and closes it once that fingerprint is done.
class WindowsFileFingerprinter : public FileFingerprinter {
 public:
  FileFingerprints SingleObject(std::u16string_view path) override;
  FileFingerprints DirectoryScan(std::u16string_view path) override;
  std::optional<std::string> Sha256(std::u16string_view path) override;
};

}  // namespace qws
