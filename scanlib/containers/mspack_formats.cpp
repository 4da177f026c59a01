// Microsoft's formats through libmspack: cabinets (stored, MSZIP, Quantum, LZX), compiled HTML
// help (CHM) and the two formats of MS compress (SZDD, KWAJ). libmspack reaches our ByteSource
// and the member's sink through an I/O table of our own, whose "file names" are our objects:
// nothing touches a file or the disk, and its allocations stay within a bound.
#define _FILE_OFFSET_BITS 64  // libmspack is built with a 64-bit off_t on every target
#include <mspack.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/u16.h"
#include "scanlib/containers/container.h"

namespace qws::scan {
namespace {

// What one walk lets libmspack allocate: windows of at most 2 MB and small tables need far less.
constexpr size_t kMemoryBound = 64u << 20;

// One object libmspack opens by "name": our source, or a member's sink.
struct Target {
  ByteSource* source = nullptr;
  const BlockSink* sink = nullptr;
  bool stopped = false;  // the sink asked to stop
  const char* name() const { return reinterpret_cast<const char*>(this); }
};

struct OpenFile {
  Target* target;
  uint64_t offset = 0;
};

// What libmspack has allocated during one walk. libmspack hands its decoders copies of the I/O
// table, so an allocation finds the walk's count through the thread, not through the table;
// a walk nested in another's member counts on its own and gives the thread back when it ends.
struct Allocated {
  size_t bytes = 0;
  Allocated* outer;
  static thread_local Allocated* current;
  Allocated() : outer(current) { current = this; }
  ~Allocated() { current = outer; }
  Allocated(const Allocated&) = delete;
  Allocated& operator=(const Allocated&) = delete;
};
thread_local Allocated* Allocated::current = nullptr;

// The I/O table, one per walk.
struct System {
  mspack_system table;
  Allocated allocated;

  System() : table{Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr} {}

  static mspack_file* Open(mspack_system*, const char* name, int) {
    auto* target = reinterpret_cast<Target*>(const_cast<char*>(name));
    return reinterpret_cast<mspack_file*>(new OpenFile{target});
  }
  // Every call below takes a null file as an error: after some damaged cabinets libmspack 0.11
  // reads through a handle it has already closed and cleared.
  static void Close(mspack_file* file) { delete reinterpret_cast<OpenFile*>(file); }
  static int Read(mspack_file* file, void* buffer, int bytes) {
    if (!file) return -1;
    auto& open = *reinterpret_cast<OpenFile*>(file);
    if (!open.target->source || bytes < 0) return -1;
    const size_t got = open.target->source->Read(open.offset, static_cast<char*>(buffer), static_cast<size_t>(bytes));
    if (got == 0 && open.offset < open.target->source->size() && bytes > 0) return -1;
    open.offset += got;
    return static_cast<int>(got);
  }
  static int Write(mspack_file* file, void* buffer, int bytes) {
    if (!file) return -1;
    auto& open = *reinterpret_cast<OpenFile*>(file);
    if (!open.target->sink || bytes < 0) return -1;
    if (bytes > 0 && !(*open.target->sink)(static_cast<const char*>(buffer), static_cast<size_t>(bytes))) {
      open.target->stopped = true;
      return -1;
    }
    return bytes;
  }
  static int Seek(mspack_file* file, off_t offset, int mode) {
    if (!file) return -1;
    auto& open = *reinterpret_cast<OpenFile*>(file);
    if (!open.target->source) return -1;
    const int64_t size = static_cast<int64_t>(open.target->source->size());
    const int64_t base = mode == MSPACK_SYS_SEEK_START ? 0 : mode == MSPACK_SYS_SEEK_CUR ? static_cast<int64_t>(open.offset) : size;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0 || target > size) return -1;
    open.offset = static_cast<uint64_t>(target);
    return 0;
  }
  static off_t Tell(mspack_file* file) {
    return file ? static_cast<off_t>(reinterpret_cast<OpenFile*>(file)->offset) : -1;
  }
  static void Message(mspack_file*, const char*, ...) {}
  // Each block carries its size and its walk's count, so that a free needs no table. Blocks
  // come zeroed: libmspack 0.11 frees a KWAJ header's name fields that it has not set yet when
  // the header is cut short, and a zeroed one makes those frees of null.
  struct alignas(alignof(std::max_align_t)) Block {
    size_t size;
    Allocated* owner;
  };
  static void* Alloc(mspack_system*, size_t bytes) {
    Allocated* owner = Allocated::current;
    if (!owner || bytes > kMemoryBound - owner->bytes) return nullptr;
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block) + bytes));
    if (!block) return nullptr;
    *block = {bytes, owner};
    owner->bytes += bytes;
    return block + 1;
  }
  static void Free(void* pointer) {
    if (!pointer) return;
    Block* block = static_cast<Block*>(pointer) - 1;
    block->owner->bytes -= block->size;
    std::free(block);
  }
  static void Copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }
};

std::u16string Latin1(const char* text) {
  std::u16string out;
  for (const char* c = text; c && *c; ++c) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(*c)));
  return out;
}

std::u16string Utf8Name(const char* text) { return text ? Utf8ToU16(text) : std::u16string(); }

// A member's read through libmspack's extract: the status from its error code.
template <typename ExtractTo>
MemberStatus Extract(const BlockSink& sink, std::string& detail, const ExtractTo& extract) {
  Target out;
  out.sink = &sink;
  const int error = extract(out.name());
  if (error == MSPACK_ERR_OK) return MemberStatus::kOk;
  if (out.stopped) return MemberStatus::kStopped;
  if (error == MSPACK_ERR_NOMEMORY) {
    detail = "the memory limit of a member's decompression (" + std::to_string(kMemoryBound >> 20) + " MB)";
    return MemberStatus::kLimit;
  }
  detail = "libmspack error " + std::to_string(error);
  return MemberStatus::kDamaged;
}

WalkResult NotOpened(int error) {
  if (error == MSPACK_ERR_NOMEMORY) return {WalkEnd::kDamaged, "its directory needs more memory than allowed"};
  return {WalkEnd::kDamaged, "libmspack error " + std::to_string(error)};
}

bool StartsWith(std::string_view head, std::string_view mark) { return head.substr(0, mark.size()) == mark; }

// The name a compressed file's member has: the file's own, whose last letter the compressor
// replaced by '_' ("setup.ex_", the letter kept in the header) or to which it added one
// ("setup.exe_", no letter kept).
std::u16string ExpandedName(std::u16string_view object_name, char missing) {
  std::u16string name(object_name.empty() ? u"data" : object_name);
  if (name.size() < 2 || name.back() != u'_') return name;
  if (missing) name.back() = static_cast<char16_t>(static_cast<uint8_t>(missing));
  else name.pop_back();
  return name;
}

// Whether this build's libmspack agrees with us on the size of file offsets.
bool SelfTestPasses() {
  int result = 0;
  MSPACK_SYS_SELFTEST(result);
  return result == MSPACK_ERR_OK;
}

template <typename T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* p) const { Destroy(p); }
};

class CabReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "CAB"; }
  bool Recognises(std::string_view head) const override { return StartsWith(head, std::string_view("MSCF\0\0\0\0", 8)); }
  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    if (!SelfTestPasses()) return {WalkEnd::kUnsupported, "libmspack's build does not match"};
    System system;
    std::unique_ptr<mscab_decompressor, Deleter<mscab_decompressor, mspack_destroy_cab_decompressor>> cabd(
        mspack_create_cab_decompressor(&system.table));
    if (!cabd) return NotOpened(MSPACK_ERR_NOMEMORY);
    Target in;
    in.source = &source;
    mscabd_cabinet* cab = cabd->open(cabd.get(), in.name());
    if (!cab) return NotOpened(cabd->last_error(cabd.get()));
    struct Close {
      mscab_decompressor* d;
      mscabd_cabinet* c;
      ~Close() { d->close(d, c); }
    } close{cabd.get(), cab};
    for (mscabd_file* file = cab->files; file; file = file->next) {
      Member member;
      member.name = (file->attribs & MSCAB_ATTRIB_UTF_NAME) ? Utf8Name(file->filename) : Latin1(file->filename);
      member.size = file->length;
      const int method = file->folder ? MSCABD_COMP_METHOD(file->folder->comp_type) : -1;
      const bool known = method >= MSCAB_COMP_NONE && method <= MSCAB_COMP_LZX;
      if (!known) member.detail = "compression method " + std::to_string(method);
      const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
        if (!known) return MemberStatus::kUnsupported;
        return Extract(sink, member.detail, [&](const char* out) { return cabd->extract(cabd.get(), file, out); });
      });
      if (!go_on) return {WalkEnd::kStopped, {}};
    }
    return {};
  }
};

class ChmReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "CHM"; }
  bool Recognises(std::string_view head) const override {
    return StartsWith(head, "ITSF") && head.size() >= 8 && head[4] >= 2 && head[4] <= 3 && head.substr(5, 3) == std::string_view("\0\0\0", 3);
  }
  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    if (!SelfTestPasses()) return {WalkEnd::kUnsupported, "libmspack's build does not match"};
    System system;
    std::unique_ptr<mschm_decompressor, Deleter<mschm_decompressor, mspack_destroy_chm_decompressor>> chmd(
        mspack_create_chm_decompressor(&system.table));
    if (!chmd) return NotOpened(MSPACK_ERR_NOMEMORY);
    Target in;
    in.source = &source;
    mschmd_header* chm = chmd->open(chmd.get(), in.name());
    if (!chm) return NotOpened(chmd->last_error(chmd.get()));
    struct Close {
      mschm_decompressor* d;
      mschmd_header* h;
      ~Close() { d->close(d, h); }
    } close{chmd.get(), chm};
    for (mschmd_file* file = chm->files; file; file = file->next) {
      Member member;
      member.name = Utf8Name(file->filename);
      if (!member.name.empty() && member.name.front() == u'/') member.name.erase(0, 1);
      if (member.name.empty() || member.name.back() == u'/') continue;
      member.size = static_cast<uint64_t>(file->length);
      const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
        return Extract(sink, member.detail, [&](const char* out) { return chmd->extract(chmd.get(), file, out); });
      });
      if (!go_on) return {WalkEnd::kStopped, {}};
    }
    return {};
  }
};

class SzddReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "SZDD"; }
  bool Recognises(std::string_view head) const override {
    return StartsWith(head, "SZDD\x88\xF0\x27\x33") || StartsWith(head, "SZ \x88\xF0\x27\x33\xD1");
  }
  WalkResult Walk(ByteSource& source, std::u16string_view object_name, MemberVisitor& visitor) const override {
    if (!SelfTestPasses()) return {WalkEnd::kUnsupported, "libmspack's build does not match"};
    System system;
    std::unique_ptr<msszdd_decompressor, Deleter<msszdd_decompressor, mspack_destroy_szdd_decompressor>> szddd(
        mspack_create_szdd_decompressor(&system.table));
    if (!szddd) return NotOpened(MSPACK_ERR_NOMEMORY);
    Target in;
    in.source = &source;
    msszddd_header* header = szddd->open(szddd.get(), in.name());
    if (!header) return NotOpened(szddd->last_error(szddd.get()));
    struct Close {
      msszdd_decompressor* d;
      msszddd_header* h;
      ~Close() { d->close(d, h); }
    } close{szddd.get(), header};
    Member member{ExpandedName(object_name, header->missing_char), static_cast<uint64_t>(header->length), {}};
    const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
      return Extract(sink, member.detail, [&](const char* out) { return szddd->extract(szddd.get(), header, out); });
    });
    return {go_on ? WalkEnd::kDone : WalkEnd::kStopped, {}};
  }
};

class KwajReader final : public ContainerReader {
 public:
  std::string_view name() const override { return "KWAJ"; }
  bool Recognises(std::string_view head) const override { return StartsWith(head, "KWAJ\x88\xF0\x27\xD1"); }
  WalkResult Walk(ByteSource& source, std::u16string_view object_name, MemberVisitor& visitor) const override {
    if (!SelfTestPasses()) return {WalkEnd::kUnsupported, "libmspack's build does not match"};
    System system;
    std::unique_ptr<mskwaj_decompressor, Deleter<mskwaj_decompressor, mspack_destroy_kwaj_decompressor>> kwajd(
        mspack_create_kwaj_decompressor(&system.table));
    if (!kwajd) return NotOpened(MSPACK_ERR_NOMEMORY);
    Target in;
    in.source = &source;
    mskwajd_header* header = kwajd->open(kwajd.get(), in.name());
    if (!header) return NotOpened(kwajd->last_error(kwajd.get()));
    struct Close {
      mskwaj_decompressor* d;
      mskwajd_header* h;
      ~Close() { d->close(d, h); }
    } close{kwajd.get(), header};
    Member member;
    member.name = header->filename && *header->filename ? Latin1(header->filename) : ExpandedName(object_name, 0);
    if (header->headers & MSKWAJ_HDR_HASLENGTH) member.size = static_cast<uint64_t>(header->length);
    const bool known = header->comp_type <= MSKWAJ_COMP_MSZIP;
    if (!known) member.detail = "compression method " + std::to_string(header->comp_type);
    const bool go_on = visitor.Visit(member, [&](const BlockSink& sink) {
      if (!known) return MemberStatus::kUnsupported;
      return Extract(sink, member.detail, [&](const char* out) { return kwajd->extract(kwajd.get(), header, out); });
    });
    return {go_on ? WalkEnd::kDone : WalkEnd::kStopped, {}};
  }
};

}  // namespace

const ContainerReader& CabContainer() {
  static const CabReader reader;
  return reader;
}
const ContainerReader& ChmContainer() {
  static const ChmReader reader;
  return reader;
}
const ContainerReader& SzddContainer() {
  static const SzddReader reader;
  return reader;
}
const ContainerReader& KwajContainer() {
  static const KwajReader reader;
  return reader;
}

}  // namespace qws::scan
