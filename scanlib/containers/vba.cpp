/*
 * Decompresses VBA's compressed containers and lists the modules named in a decompressed "dir"
 * stream. DecompressVba checks the leading signature byte, then walks chunks whose 16-bit header
 * gives the size, a signature of 3 in bits 12 to 14, and a compressed flag in bit 15. It decodes
 * each chunk into one reused buffer of at most 4096 bytes and passes it to the sink.
 * ParseVbaDirectory walks records made of an id and a size, building one VbaModule from each
 * module-name record up to its module-end record.
 */
#include "scanlib/containers/vba.h"

#include <algorithm>

#include "scanlib/containers/little_endian.h"

namespace qws::scan {
namespace {

constexpr size_t kChunk = 4096;
constexpr uint16_t kProjectVersion = 0x0009;
constexpr uint16_t kModuleName = 0x0019;
constexpr uint16_t kModuleStreamName = 0x001A;
constexpr uint16_t kModuleStreamNameUnicode = 0x0032;
constexpr uint16_t kModuleOffset = 0x0031;
constexpr uint16_t kModuleEnd = 0x002B;
constexpr uint16_t kProjectEnd = 0x0010;

// Decompresses one chunk's tokens into `out` (empty on entry); false when they are broken.
bool DecompressChunk(std::string_view tokens, std::string& out) {
  size_t at = 0;
  while (at < tokens.size()) {
    const uint8_t flags = static_cast<uint8_t>(tokens[at++]);
    for (int bit = 0; bit < 8 && at < tokens.size(); ++bit) {
      if (!(flags & (1 << bit))) {
        // A chunk's output may not pass 4096 bytes.
        if (out.size() == kChunk) return false;
        out.push_back(tokens[at++]);
        continue;
      }
      if (tokens.size() - at < 2) return false;
      const uint16_t token = Le16(&tokens[at]);
      at += 2;
      // The split between offset and length bits widens as the chunk's output grows.
      unsigned bits = 4;
      while ((size_t{1} << bits) < out.size()) ++bits;
      const uint16_t length_mask = static_cast<uint16_t>(0xFFFF >> bits);
      const size_t length = (token & length_mask) + 3u;
      const size_t offset = (token >> (16 - bits)) + 1u;
      // A copy may not reach back before the chunk's start or run past 4096 bytes.
      if (offset > out.size() || out.size() + length > kChunk) return false;
      // The copy goes byte by byte, so an offset shorter than the length repeats bytes just
      // written.
      for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - offset]);
    }
  }
  return true;
}

std::u16string Latin1(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

std::u16string Utf16(std::string_view bytes) {
  std::u16string text;
  // An odd final byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(Le16(&bytes[i])));
  return text;
}

}  // namespace

MemberStatus DecompressVba(std::string_view compressed, const BlockSink& sink, std::string& detail) {
  if (compressed.empty() || compressed[0] != 1) {
    detail = "the VBA source is not compressed as VBA's is";
    return MemberStatus::kDamaged;
  }
  std::string out;
  out.reserve(kChunk);
  for (size_t at = 1; at < compressed.size();) {
    if (compressed.size() - at < 2) break;  // padding after the last chunk
    const uint16_t header = Le16(&compressed[at]);
    if (((header >> 12) & 7) != 3) {
      detail = "a chunk of the VBA source is broken";
      return MemberStatus::kDamaged;
    }
    // The low 12 bits plus 3 give the chunk's full size, header included, cut to what is left. For
    // example, header 0xB123 is a compressed chunk of 294 bytes with a 292-byte body, and the body
    // can never be shorter than zero bytes.
    const size_t size = std::min<size_t>((header & 0x0FFF) + 3u, compressed.size() - at);
    const std::string_view body = compressed.substr(at + 2, size - 2);
    at += size;
    out.clear();
    if (header & 0x8000) {
      if (!DecompressChunk(body, out)) {
        detail = "a chunk of the VBA source is broken";
        return MemberStatus::kDamaged;
      }
    } else {
      out.assign(body.substr(0, kChunk));  // stored as it is
    }
    if (!out.empty() && !sink(out.data(), out.size())) return MemberStatus::kStopped;
  }
  return MemberStatus::kOk;
}

bool ParseVbaDirectory(std::string_view dir, std::vector<VbaModule>& modules) {
  VbaModule module;
  std::u16string name_from_bytes;
  bool in_module = false;
  for (size_t at = 0; at < dir.size();) {
    // Each record needs a 2-byte id and a 4-byte size before its data.
    if (dir.size() - at < 6) return false;
    const uint16_t id = Le16(&dir[at]);
    // The version record states a size of 4 but holds 6 bytes.
    const size_t size = id == kProjectVersion ? 6 : Le32(&dir[at + 2]);
    at += 6;
    if (size > dir.size() - at) return false;
    const std::string_view data = dir.substr(at, size);
    at += size;
    switch (id) {
      case kModuleName:
        // A module-name record starts a new module and clears what the previous one left.
        module = {};
        name_from_bytes.clear();
        in_module = true;
        break;
      case kModuleStreamName:
        // The byte-form stream name is used only when no Unicode one is given.
        name_from_bytes = Latin1(data);
        break;
      case kModuleStreamNameUnicode:
        module.stream = Utf16(data);
        break;
      case kModuleOffset:
        if (size >= 4) module.text_offset = Le32(data.data());
        break;
      case kModuleEnd:
        // A module-end record adds a module only when a module-name record opened one.
        if (in_module) {
          if (module.stream.empty()) module.stream = name_from_bytes;
          modules.push_back(module);
        }
        in_module = false;
        break;
      case kProjectEnd:
        // A project-end record inside an open module is ignored.
        if (!in_module) return true;
        break;
      default:
        break;
    }
  }
  // Running out of records without a project end still succeeds, unless a module is left open.
  return !in_module;
}

}  // namespace qws::scan
