// The structure of an OLE2 compound file (Word, Excel, PowerPoint, MSI, OLE objects): its
// sector tables and directory, and its streams read sector by sector. Every table is bounded by
// the file's own size and every chain by the number of sectors, so that a loop or a stated size
// beyond the file ends as damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scanlib/byte_source.h"
#include "scanlib/containers/container.h"

namespace qws::scan {

inline constexpr char kOle2Magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

class CompoundFile {
 public:
  enum class EntryType : uint8_t { kEmpty = 0, kStorage = 1, kStream = 2, kRoot = 5 };
  struct Entry {
    std::u16string name;  // readable: MSI's packed names unpacked, control characters left out
    EntryType type = EntryType::kEmpty;
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };
  struct Stream {
    std::u16string path;  // storages joined by '/'
    uint32_t entry = 0;
  };

  explicit CompoundFile(ByteSource& source) : source_(source) {}

  // Reads the header, the sector tables and the directory; false with `error` when they are broken.
  bool Open(std::string& error);
  // Every stream of the directory tree, storage by storage. False with `error` when the tree
  // loops or points outside the directory; `streams` then holds those found before.
  bool ListStreams(std::vector<Stream>& streams, std::string& error) const;
  const Entry& entry(uint32_t index) const { return entries_[index]; }
  // Pushes a stream's bytes to the sink sector by sector; `detail` says what broke.
  MemberStatus Read(const Entry& entry, const BlockSink& sink, std::string& detail) const;

 private:
  bool ReadSector(uint32_t sector, uint32_t offset, char* buffer, size_t length) const;
  bool Chain(uint32_t start, std::vector<uint32_t>& sectors, std::string& error) const;
  MemberStatus ReadRegular(const Entry& entry, const BlockSink& sink, std::string& detail) const;
  MemberStatus ReadMini(const Entry& entry, const BlockSink& sink, std::string& detail) const;

  ByteSource& source_;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t file_sectors_ = 0;
  bool version4_ = false;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint32_t> mini_stream_;  // the sectors of the mini stream, in order
  uint64_t mini_stream_size_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace qws::scan
