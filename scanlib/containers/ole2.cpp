// OLE2 compound files: every stream a member named by its storage path ("Macros/VBA/Module1",
// "WordDocument"), and the source text of a VBA project's modules as members of their own
// ("Macros/VBA/Module1 (source)"), decompressed, since the streams hold it compressed.
#include <cstring>
#include <map>
#include <vector>

#include "scanlib/containers/container.h"
#include "scanlib/containers/ole2_file.h"
#include "scanlib/containers/vba.h"

namespace qws::scan {
namespace {

// What a VBA project's parts may take in memory: far beyond any real project's.
constexpr uint64_t kMaxVbaStream = 16u << 20;

// Compound file names compare without case.
std::u16string Lower(std::u16string_view name) {
  std::u16string lower(name);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return lower;
}
bool SameName(std::u16string_view a, std::u16string_view b) { return Lower(a) == Lower(b); }

std::u16string_view FolderOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1);
}

// A stream of a VBA project, whole, within kMaxVbaStream.
MemberStatus ReadWhole(const CompoundFile& file, uint32_t entry, std::string& bytes, std::string& detail) {
  if (file.entry(entry).size > kMaxVbaStream) {
    detail = "a VBA stream is larger than " + std::to_string(kMaxVbaStream >> 20) + " MB";
    return MemberStatus::kLimit;
  }
  return file.Read(file.entry(entry), [&](const char* data, size_t length) {
    bytes.append(data, length);
    return true;
  }, detail);
}

// The members of the VBA project whose "dir" stream is `dir`, among the `streams` of its storage:
// each module's source.
bool VisitVbaProject(const CompoundFile& file, const std::vector<const CompoundFile::Stream*>& streams,
                     const CompoundFile::Stream& dir, MemberVisitor& visitor) {
  std::string compressed, listing, detail;
  MemberStatus status = ReadWhole(file, dir.entry, compressed, detail);
  if (status == MemberStatus::kOk) {
    status = DecompressVba(compressed, [&](const char* data, size_t length) {
      listing.append(data, length);
      return listing.size() <= kMaxVbaStream;
    }, detail);
    if (status == MemberStatus::kStopped) {
      detail = "the VBA project's module list is larger than " + std::to_string(kMaxVbaStream >> 20) + " MB";
      status = MemberStatus::kLimit;
    }
  }
  std::vector<VbaModule> modules;
  if (status == MemberStatus::kOk && !ParseVbaDirectory(listing, modules)) {
    status = MemberStatus::kDamaged;
    detail = "the VBA project's module list is broken";
  }
  if (status != MemberStatus::kOk) {
    const Member member{dir.path + u" (modules)", std::nullopt, detail};
    if (!visitor.Visit(member, [&](const BlockSink&) { return status; })) return false;
  }
  const std::u16string_view folder = FolderOf(dir.path);
  std::map<std::u16string, const CompoundFile::Stream*> in_folder;  // by the name in lower case
  for (const CompoundFile::Stream* candidate : streams)
    in_folder[Lower(std::u16string_view(candidate->path).substr(folder.size()))] = candidate;
  const CompoundFile::Stream* held = nullptr;
  std::string bytes;  // the stream `held`
  for (const VbaModule& module : modules) {
    const auto found = in_folder.find(Lower(module.stream));
    const CompoundFile::Stream* stream = found == in_folder.end() ? nullptr : found->second;
    Member member{std::u16string(folder) + module.stream + u" (source)", std::nullopt, {}};
    if (!stream) member.detail = "the VBA module's stream is missing";
    const bool more = visitor.Visit(member, [&](const BlockSink& sink) {
      if (!stream) return MemberStatus::kDamaged;
      // Modules that name one stream again (a crafted list) read it once.
      if (held != stream) {
        held = nullptr;
        bytes.clear();
        const MemberStatus read = ReadWhole(file, stream->entry, bytes, member.detail);
        if (read != MemberStatus::kOk) return read;
        held = stream;
      }
      if (module.text_offset > bytes.size()) {
        member.detail = "the VBA module's source lies beyond its stream";
        return MemberStatus::kDamaged;
      }
      return DecompressVba(std::string_view(bytes).substr(module.text_offset), sink, member.detail);
    });
    if (!more) return false;
  }
  return true;
}

class Ole2Reader final : public ContainerReader {
 public:
  std::string_view name() const override { return "OLE2"; }

  bool Recognises(std::string_view head) const override {
    return head.size() >= 8 && memcmp(head.data(), kOle2Magic, 8) == 0;
  }

  WalkResult Walk(ByteSource& source, std::u16string_view, MemberVisitor& visitor) const override {
    CompoundFile file(source);
    std::string error;
    if (!file.Open(error)) return {WalkEnd::kDamaged, error};
    std::vector<CompoundFile::Stream> streams;
    const bool whole_tree = file.ListStreams(streams, error);
    for (const CompoundFile::Stream& stream : streams) {
      const CompoundFile::Entry& entry = file.entry(stream.entry);
      Member member{stream.path, entry.size, {}};
      // A password-protected Office document keeps its whole package encrypted in this stream.
      const bool encrypted = stream.path == u"EncryptedPackage";
      if (!visitor.Visit(member, [&](const BlockSink& sink) {
            return encrypted ? MemberStatus::kEncrypted : file.Read(entry, sink, member.detail);
          }))
        return {WalkEnd::kStopped, {}};
    }
    // A VBA project's storage holds "dir" beside "_VBA_PROJECT".
    std::map<std::u16string_view, std::vector<const CompoundFile::Stream*>> storages;
    for (const CompoundFile::Stream& stream : streams) storages[FolderOf(stream.path)].push_back(&stream);
    for (const auto& [folder, in_storage] : storages) {
      const CompoundFile::Stream* dir = nullptr;
      bool project = false;
      for (const CompoundFile::Stream* stream : in_storage) {
        const std::u16string_view name = std::u16string_view(stream->path).substr(folder.size());
        if (SameName(name, u"dir")) dir = stream;
        project = project || SameName(name, u"_VBA_PROJECT");
      }
      if (dir && project && !VisitVbaProject(file, in_storage, *dir, visitor)) return {WalkEnd::kStopped, {}};
    }
    if (!whole_tree) return {WalkEnd::kDamaged, error};
    return {};
  }
};

}  // namespace

const ContainerReader& Ole2Container() {
  static const Ole2Reader reader;
  return reader;
}

}  // namespace qws::scan
