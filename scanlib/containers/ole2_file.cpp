/*
 * Parses an OLE2 compound file from a ByteSource and serves its streams. Open reads the 512-byte
 * header, gathers where the sector table lies (first from the header's list, then from chained
 * index sectors), loads that table into fat_, reads the directory chain into entries_, then loads
 * the small sector table and the list of regular sectors that make up the mini stream rooted at
 * entry 0. ListStreams walks the directory tree from the root's child and builds '/'-joined paths.
 * Read takes a stream's bytes either from regular sectors or from 64-byte small sectors, chosen by
 * its size. Open must succeed before any other call, since every other call indexes the tables
 * that Open fills.
 */
#include "scanlib/containers/ole2_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scanlib/containers/little_endian.h"

namespace qws::scan {
namespace {

constexpr size_t kHeader = 512;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderDifat = 109;
// Small sectors are 1 << 6 = 64 bytes, and Open refuses any header that states another shift.
constexpr uint32_t kMiniShift = 6;
// Streams below this size live in the mini stream, so a 4095-byte stream is read in small sectors
// and a 4096-byte one in regular sectors.
constexpr uint32_t kMiniCutoff = 4096;
constexpr size_t kEntrySize = 128;
constexpr uint32_t kMaxStorageDepth = 16;  // Office nests some 5 storages deep

// MSI packs its table and stream names two characters a code point, in 64 characters.
char16_t MsiCharacter(unsigned value) {
  // Values 0 to 9 give digits, 10 to 35 upper case, 36 to 61 lower case, 62 gives '.', and
  // anything else gives '_'; for example, 37 gives 'b'.
  if (value < 10) return static_cast<char16_t>(u'0' + value);
  if (value < 36) return static_cast<char16_t>(u'A' + value - 10);
  if (value < 62) return static_cast<char16_t>(u'a' + value - 36);
  return value == 62 ? u'.' : u'_';
}

std::u16string ReadableName(const char* raw, size_t length_bytes) {
  std::u16string name;
  // At most 64 bytes, or 32 UTF-16 units, are read whatever length the entry states, and an odd
  // last byte is dropped.
  const size_t count = std::min<size_t>(length_bytes, 64) / 2;
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = Le16(raw + 2 * i);
    if (c == 0) break;
    if (c >= 0x3800 && c < 0x4800) {
      // A unit in this range packs two 6-bit values with the low bits first; 0x3800 + 1 + (2 << 6)
      // = 0x3881 gives "12".
      name.push_back(MsiCharacter((c - 0x3800) & 0x3F));
      name.push_back(MsiCharacter(((c - 0x3800) >> 6) & 0x3F));
    } else if (c >= 0x4800 && c < 0x4840) {
      name.push_back(MsiCharacter(c - 0x4800));
    } else if (c == 0x4840) {
      name.push_back(u'!');  // MSI's mark of a table
    } else if (c >= 0x20) {
      name.push_back(c);  // "\5SummaryInformation" is shown without its control character
    }
  }
  return name;
}

}  // namespace

bool CompoundFile::ReadSector(uint32_t sector, uint32_t offset, char* buffer, size_t length) const {
  // The header fills the place of sector 0, so sector n starts at (n + 1) * sector_size_; with
  // 512-byte sectors, sector 3 starts at byte 2048.
  return ReadExact(source_, (static_cast<uint64_t>(sector) + 1) * sector_size_ + offset, buffer, length);
}

bool CompoundFile::Chain(uint32_t start, std::vector<uint32_t>& sectors, std::string& error) const {
  // A start equal to kEndOfChain yields an empty chain and true, and sectors are appended after
  // whatever the caller's vector already holds.
  for (uint32_t sector = start; sector != kEndOfChain; sector = fat_[sector]) {
    // Checked before the loop's step reads fat_[sector], so that lookup never goes out of range.
    if (sector >= fat_.size() || sector >= file_sectors_) {
      error = "a sector chain points outside the file";
      return false;
    }
    // A chain longer than the file's sector count must revisit a sector, so this bound ends loops
    // without a seen set.
    if (sectors.size() >= file_sectors_) {
      error = "a sector chain loops";
      return false;
    }
    sectors.push_back(sector);
  }
  return true;
}

bool CompoundFile::Open(std::string& error) {
  char header[kHeader];
  if (!ReadExact(source_, 0, header, kHeader) || memcmp(header, kOle2Magic, 8) != 0) {
    error = "the compound file's header cannot be read";
    return false;
  }
  sector_shift_ = Le16(header + 0x1E);
  if ((sector_shift_ != 9 && sector_shift_ != 12) || Le16(header + 0x20) != kMiniShift) {
    error = "the compound file's sector size is invalid";
    return false;
  }
  sector_size_ = 1u << sector_shift_;
  version4_ = sector_shift_ == 12;
  const uint64_t size = source_.size();
  // This counts the sectors after the header; a size of 2048 with 512-byte sectors gives (2047) /
  // 512 = 3, and a size of 2049 gives 4, the last one partial. The cap keeps every valid index
  // below the chain markers.
  file_sectors_ = static_cast<uint32_t>(
      std::min<uint64_t>(size <= sector_size_ ? 0 : (size - 1) / sector_size_, kMaxRegularSector));
  const uint32_t fat_sectors = Le32(header + 0x2C);
  if (fat_sectors > file_sectors_) {
    error = "the compound file states more sector tables than it holds";
    return false;
  }

  // Where the sector table lies: 109 places in the header, the rest in a chain of its own.
  std::vector<uint32_t> fat_places;
  // A value above kMaxRegularSector ends the header's list early.
  for (uint32_t i = 0; i < kHeaderDifat && fat_places.size() < fat_sectors; ++i) {
    const uint32_t place = Le32(header + 0x4C + 4 * i);
    if (place > kMaxRegularSector) break;
    fat_places.push_back(place);
  }
  std::string block(sector_size_, '\0');
  const uint32_t per_sector = sector_size_ / 4;
  uint32_t difat = Le32(header + 0x44);
  // Each index sector adds per_sector - 1 places, 127 with 512-byte sectors, and its last slot
  // links to the next; `steps` bounds a looping index.
  for (uint32_t steps = 0; difat <= kMaxRegularSector && fat_places.size() < fat_sectors; ++steps) {
    if (steps >= file_sectors_ || difat >= file_sectors_ || !ReadSector(difat, 0, block.data(), sector_size_)) {
      error = "the compound file's sector table index is broken";
      return false;
    }
    for (uint32_t i = 0; i + 1 < per_sector && fat_places.size() < fat_sectors; ++i)
      fat_places.push_back(Le32(&block[4 * i]));
    difat = Le32(&block[4 * (per_sector - 1)]);
  }
  // Each table sector holds per_sector entries, so fat_ covers 128 sectors for every 512-byte
  // table sector.
  fat_.resize(fat_places.size() * per_sector);
  for (size_t i = 0; i < fat_places.size(); ++i) {
    if (fat_places[i] >= file_sectors_ || !ReadSector(fat_places[i], 0, block.data(), sector_size_)) {
      error = "the compound file's sector table cannot be read";
      return false;
    }
    for (uint32_t j = 0; j < per_sector; ++j) fat_[i * per_sector + j] = Le32(&block[4 * j]);
  }

  std::vector<uint32_t> directory;
  if (!Chain(Le32(header + 0x30), directory, error)) {
    error = "the compound file's directory is broken: " + error;
    return false;
  }
  for (uint32_t sector : directory) {
    if (!ReadSector(sector, 0, block.data(), sector_size_)) {
      error = "the compound file's directory cannot be read";
      return false;
    }
    // Entries are 128 bytes each, so there are 4 to a 512-byte sector and 32 to a 4096-byte one.
    for (size_t at = 0; at + kEntrySize <= sector_size_; at += kEntrySize) {
      const char* raw = &block[at];
      Entry entry;
      entry.name = ReadableName(raw, Le16(raw + 0x40));
      entry.type = static_cast<EntryType>(static_cast<uint8_t>(raw[0x42]));
      entry.left = Le32(raw + 0x44);
      entry.right = Le32(raw + 0x48);
      entry.child = Le32(raw + 0x4C);
      entry.start = Le32(raw + 0x74);
      // Version 3 files may leave junk in the size's upper half.
      entry.size = version4_ ? Le64(raw + 0x78) : Le32(raw + 0x78);
      entries_.push_back(std::move(entry));
    }
  }
  // ListStreams and the mini stream both start from entry 0, so it must be the root.
  if (entries_.empty() || entries_[0].type != EntryType::kRoot) {
    error = "the compound file has no root entry";
    return false;
  }

  std::vector<uint32_t> mini_fat_places;
  const uint32_t mini_fat_start = Le32(header + 0x3C);
  // With no small sector table, mini_fat_ stays empty, and ReadMini then reports any small stream
  // as pointing outside the file.
  if (mini_fat_start <= kMaxRegularSector && !Chain(mini_fat_start, mini_fat_places, error)) {
    error = "the compound file's small sector table is broken: " + error;
    return false;
  }
  for (uint32_t sector : mini_fat_places) {
    if (!ReadSector(sector, 0, block.data(), sector_size_)) {
      error = "the compound file's small sector table cannot be read";
      return false;
    }
    for (uint32_t j = 0; j < per_sector; ++j) mini_fat_.push_back(Le32(&block[4 * j]));
  }
  const Entry& root = entries_[0];
  // The root's start and size describe the mini stream, which is stored in regular sectors.
  if (root.start <= kMaxRegularSector && !Chain(root.start, mini_stream_, error)) {
    error = "the compound file's small sector stream is broken: " + error;
    return false;
  }
  // The size is clipped to the sectors actually chained, so ReadMini's bound also keeps its
  // mini_stream_ index in range; for example, a stated 10000 bytes over 2 chained 512-byte sectors
  // gives 1024.
  mini_stream_size_ = std::min<uint64_t>(root.size, static_cast<uint64_t>(mini_stream_.size()) * sector_size_);
  return true;
}

bool CompoundFile::ListStreams(std::vector<Stream>& streams, std::string& error) const {
  // Each storage's path is made once and named by its place in `folders`, so that a deep or
  // wide tree costs its size, not that times its depth.
  std::vector<std::u16string> folders{u""};
  std::vector<uint32_t> depths{0};
  std::vector<bool> seen(entries_.size());
  seen[0] = true;
  // Each pending item is an entry index paired with its folder's place in `folders`. Because
  // `seen` refuses revisits, each entry is handled once.
  std::vector<std::pair<uint32_t, size_t>> pending{{entries_[0].child, 0}};
  while (!pending.empty()) {
    const auto [index, folder] = pending.back();
    pending.pop_back();
    if (index == kNoStream) continue;
    if (index >= entries_.size()) {
      error = "the compound file's directory points outside itself";
      return false;
    }
    if (seen[index]) {
      error = "the compound file's directory loops";
      return false;
    }
    seen[index] = true;
    const Entry& entry = entries_[index];
    pending.emplace_back(entry.right, folder);
    // Left is pushed last so that it is popped first, and each sibling tree is read in that order.
    pending.emplace_back(entry.left, folder);
    if (entry.type == EntryType::kStream) streams.push_back({folders[folder] + entry.name, index});
    if (entry.type == EntryType::kStorage && entry.child != kNoStream) {
      // depths holds each folder's nesting, and a storage inside a folder 16 deep is refused
      // before its path is built.
      if (depths[folder] == kMaxStorageDepth) {
        error = "the compound file's storages nest deeper than " + std::to_string(kMaxStorageDepth);
        return false;
      }
      folders.push_back(folders[folder] + entry.name + u"/");
      depths.push_back(depths[folder] + 1);
      pending.emplace_back(entry.child, folders.size() - 1);
    }
  }
  return true;
}

MemberStatus CompoundFile::Read(const Entry& entry, const BlockSink& sink, std::string& detail) const {
  return entry.size < kMiniCutoff ? ReadMini(entry, sink, detail) : ReadRegular(entry, sink, detail);
}

MemberStatus CompoundFile::ReadRegular(const Entry& entry, const BlockSink& sink, std::string& detail) const {
  // Sectors that follow each other in the file are read as one run.
  constexpr size_t kRun = 64 * 1024;
  // The set is sized to the sectors that both fat_ covers and the file holds, so one check guards
  // both the table lookup and the read.
  std::vector<bool> seen(std::min<size_t>(fat_.size(), file_sectors_));
  std::string run(std::max<size_t>(kRun, sector_size_), '\0');
  uint32_t run_start = 0;
  size_t run_length = 0;
  // Reads the pending run with one ReadSector and passes it to the sink. run_length is cleared
  // before the sink is called, so a later flush does not pass it again.
  auto flush = [&] {
    if (run_length == 0) return MemberStatus::kOk;
    if (!ReadSector(run_start, 0, run.data(), run_length)) {
      detail = "the stream's data is cut short";
      return MemberStatus::kDamaged;
    }
    const size_t length = run_length;
    run_length = 0;
    return sink(run.data(), length) ? MemberStatus::kOk : MemberStatus::kStopped;
  };
  uint32_t sector = entry.start;
  // `left` counts down the stated size, so the last sector may add only part of its length.
  for (uint64_t left = entry.size; left > 0; sector = fat_[sector]) {
    if (sector == kEndOfChain || sector >= seen.size() || seen[sector]) {
      // What came before the break is scanned all the same.
      if (const MemberStatus status = flush(); status != MemberStatus::kOk) return status;
      detail = sector == kEndOfChain       ? "the stream ends before its stated size"
               : sector >= seen.size() ? "the stream's sector chain points outside the file"
                                       : "the stream's sector chain loops";
      return MemberStatus::kDamaged;
    }
    seen[sector] = true;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(left, sector_size_));
    // A sector joins the run only if the run so far is whole sectors, the sector is the next
    // number, and the buffer has room. For example, a run of 1024 bytes starting at sector 7 takes
    // sector 9 next.
    const bool follows = run_length > 0 && run_length % sector_size_ == 0 &&
                         sector == run_start + run_length / sector_size_ && run_length + length <= run.size();
    if (!follows) {
      if (const MemberStatus status = flush(); status != MemberStatus::kOk) return status;
      run_start = sector;
    }
    run_length += length;
    left -= length;
  }
  return flush();
}

MemberStatus CompoundFile::ReadMini(const Entry& entry, const BlockSink& sink, std::string& detail) const {
  constexpr uint32_t kMiniSize = 1u << kMiniShift;
  // Small sector n lies at byte n * 64 of the mini stream, and `seen` is sized so that the check
  // below also bounds mini_fat_[sector].
  std::vector<bool> seen(mini_fat_.size());
  char block[kMiniSize];
  uint32_t sector = entry.start;
  for (uint64_t left = entry.size; left > 0; sector = mini_fat_[sector]) {
    if (sector == kEndOfChain) {
      detail = "the stream ends before its stated size";
      return MemberStatus::kDamaged;
    }
    // Small sector 10 gives offset 640; with 512-byte sectors that is mini_stream_[1], at offset
    // 128 within it.
    const uint64_t offset = static_cast<uint64_t>(sector) * kMiniSize;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(left, kMiniSize));
    if (sector >= seen.size() || offset + length > mini_stream_size_) {
      detail = "the stream's small sector chain points outside the file";
      return MemberStatus::kDamaged;
    }
    if (seen[sector]) {
      detail = "the stream's small sector chain loops";
      return MemberStatus::kDamaged;
    }
    seen[sector] = true;
    if (!ReadSector(mini_stream_[offset >> sector_shift_], offset & (sector_size_ - 1), block, length)) {
      detail = "the stream's data is cut short";
      return MemberStatus::kDamaged;
    }
    left -= length;
    // Each small sector is passed on as soon as it is read, and a false from the sink ends the
    // read as kStopped.
    if (!sink(block, length)) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

}  // namespace qws::scan
