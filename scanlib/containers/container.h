// A container format as the engine sees it: recognised by its first bytes, walked member by
// member, each member's bytes pushed to the engine as a stream. Readers know their format only;
// the engine applies the limits (depth, members, bytes, ratio, time) to every format alike, by
// what it counts and by answering "stop".
//
// A new format is one reader file that defines a ContainerReader and one line in formats.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scanlib/byte_source.h"

namespace qws::scan {

// How the reading of one member ended.
enum class MemberStatus {
  kOk,           // every byte was handed over
  kStopped,      // the sink asked to stop (the engine decided, or one of its limits was reached)
  kEncrypted,    // the member is encrypted
  kUnsupported,  // a compression method or feature the reader lacks
  kDamaged,      // the member's data is broken
  kLimit,        // a bound of the reader's own (the memory its decoder may take) ended the read
};

struct Member {
  std::u16string name;           // the path inside the container, '/' between folders
  std::optional<uint64_t> size;  // as the container states it, when it does
  // Why it was not read whole when it is unsupported, damaged or over a limit: known
  // before the read, or set by `read` before it returns that status.
  std::string detail;
};

// Takes a member's bytes block by block; false: stop reading this member.
using BlockSink = std::function<bool(const char* data, size_t length)>;
// Pushes one member's bytes to the sink and tells how that ended.
using MemberRead = std::function<MemberStatus(const BlockSink& sink)>;

class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  // Each member in the container's order, folders left out; `read` is valid during this call
  // only and is called at most once. False ends the walk.
  virtual bool Visit(const Member& member, const MemberRead& read) = 0;
};

// How a walk ended; all but the first two leave members unvisited.
enum class WalkEnd {
  kDone,         // every member was visited
  kStopped,      // the visitor ended the walk
  kEncrypted,    // the container's directory is encrypted
  kUnsupported,  // the container uses a feature the reader lacks
  kDamaged,      // the container's structure is broken
  kLimit,        // its decoder would take more memory than a reader's bound allows
};

struct WalkResult {
  WalkEnd end = WalkEnd::kDone;
  std::string detail;  // what broke, what is missing
};

// How many of an object's first bytes recognition looks at: every format's mark lies within
// them (ISO 9660's, the deepest, at 32 KiB).
inline constexpr size_t kRecognitionBytes = 64 * 1024;

class ContainerReader {
 public:
  virtual ~ContainerReader() = default;
  // The format's name for log details and the formats table ("ZIP", "7z").
  virtual std::string_view name() const = 0;
  // Whether `head`, the object's first kRecognitionBytes (all of a smaller one), begins like
  // this format. The engine takes them from the first block it reads for its own scan anyway,
  // so recognition reads nothing; it must be cheap enough to ask of every object.
  virtual bool Recognises(std::string_view head) const = 0;
  // Visits the members of the container that `source` holds. `object_name` is the container's
  // own name (last path part, may be empty), which names the one member of a single-stream
  // compressed file ("a.txt.gz" holds "a.txt").
  virtual WalkResult Walk(ByteSource& source, std::u16string_view object_name, MemberVisitor& visitor) const = 0;
  // Whether an object of `size` bytes whose first bytes it recognised holds anything to open:
  // a format whose mark is common (an executable's) decides here from its headers, so that an
  // ordinary object is not walked at all.
  virtual bool Opens(std::string_view /*head*/, uint64_t /*size*/) const { return true; }
  // Whether this reader opens executables (self-extracting archives, packed programs), which
  // the scan's "self-extracting" switch turns off.
  virtual bool executable() const { return false; }
};

}  // namespace qws::scan
