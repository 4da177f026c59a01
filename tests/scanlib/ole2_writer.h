// OLE2 compound files written by the tests: streams in storages, the small ones in the mini
// stream and the others in regular sectors, with 512- or 4096-byte sectors; and the streams of a
// VBA project whose module source is compressed with copy tokens as Office compresses it.
// Files of more than 109 sector table sectors (7 MB with 512-byte sectors) get the chain that
// indexes the rest. Siblings are chained by their right links (a valid, if unbalanced, tree); the regular streams
// come first, so that the first one begins at sector 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qws::test {

struct Ole2Stream {
  std::string path;  // storages and the stream's name, joined by '/'
  std::string data;
};

namespace ole2 {
inline void Le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD, kNone = 0xFFFFFFFF;
}  // namespace ole2

inline std::string MakeOle2(const std::vector<Ole2Stream>& streams, int sector_shift = 9) {
  using namespace ole2;
  const size_t sector = size_t{1} << sector_shift;
  struct Node {
    std::string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    const std::string* data = nullptr;
    std::vector<uint32_t> children;
    uint32_t start = kEnd;
    uint64_t size = 0;
  };
  auto make = [](std::string name, uint8_t type, const std::string* data) {
    Node node;
    node.name = std::move(name);
    node.type = type;
    node.data = data;
    return node;
  };
  std::vector<Node> nodes{make("Root Entry", 5, nullptr)};
  for (const Ole2Stream& stream : streams) {
    uint32_t parent = 0;
    size_t at = 0;
    for (size_t slash; (slash = stream.path.find('/', at)) != std::string::npos; at = slash + 1) {
      const std::string part = stream.path.substr(at, slash - at);
      uint32_t found = kNone;
      for (uint32_t child : nodes[parent].children)
        if (nodes[child].name == part) found = child;
      if (found == kNone) {
        found = static_cast<uint32_t>(nodes.size());
        nodes.push_back(make(part, 1, nullptr));
        nodes[parent].children.push_back(found);
      }
      parent = found;
    }
    nodes.push_back(make(stream.path.substr(at), 2, &stream.data));
    nodes[parent].children.push_back(static_cast<uint32_t>(nodes.size() - 1));
  }

  std::vector<std::string> sectors;
  std::vector<uint32_t> fat;
  auto allocate = [&](const std::string& data) {
    if (data.empty()) return kEnd;
    const uint32_t start = static_cast<uint32_t>(sectors.size());
    for (size_t at = 0; at < data.size(); at += sector) {
      sectors.push_back(data.substr(at, sector));
      sectors.back().resize(sector, '\0');
      fat.push_back(at + sector < data.size() ? static_cast<uint32_t>(sectors.size()) : kEnd);
    }
    return start;
  };
  std::string mini_stream, mini_fat;
  for (Node& node : nodes) {
    if (node.type != 2) continue;
    node.size = node.data->size();
    if (node.size >= 4096) {
      node.start = allocate(*node.data);
    } else if (node.size > 0) {
      node.start = static_cast<uint32_t>(mini_stream.size() / 64);
      for (size_t at = 0; at < node.size; at += 64)
        Le(mini_fat, at + 64 < node.size ? mini_stream.size() / 64 + at / 64 + 1 : kEnd, 4);
      mini_stream += *node.data;
      mini_stream.resize((mini_stream.size() + 63) / 64 * 64, '\0');
    }
  }
  nodes[0].start = allocate(mini_stream);
  nodes[0].size = mini_stream.size();
  while (mini_fat.size() % sector) Le(mini_fat, kFree, 4);
  const uint32_t mini_fat_start = allocate(mini_fat);

  std::string directory;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    std::string entry;
    for (char c : node.name) Le(entry, static_cast<uint8_t>(c), 2);
    entry.resize(64, '\0');
    Le(entry, (node.name.size() + 1) * 2, 2);
    entry.push_back(static_cast<char>(node.type));
    entry.push_back(1);  // black
    uint32_t right = kNone;
    for (size_t p = 0; p < nodes.size(); ++p)
      for (size_t c = 0; c + 1 < nodes[p].children.size(); ++c)
        if (nodes[p].children[c] == i) right = nodes[p].children[c + 1];
    Le(entry, kNone, 4);
    Le(entry, right, 4);
    Le(entry, node.children.empty() ? kNone : node.children[0], 4);
    entry.resize(0x74, '\0');
    Le(entry, node.start, 4);
    Le(entry, node.size, 8);
    directory += entry;
  }
  while (directory.size() % sector) {
    std::string empty(0x44, '\0');
    Le(empty, kNone, 4);
    Le(empty, kNone, 4);
    Le(empty, kNone, 4);
    empty.resize(128, '\0');
    directory += empty;
  }
  const uint32_t directory_start = allocate(directory);

  // The sector table's sectors, and beyond the header's 109 places for them, the index chain's.
  const size_t per_sector = sector / 4;
  size_t fat_sectors = 1, difat_sectors = 0;
  for (;; ++fat_sectors) {
    difat_sectors = fat_sectors > 109 ? (fat_sectors - 109 + per_sector - 2) / (per_sector - 1) : 0;
    if (fat_sectors * per_sector >= sectors.size() + fat_sectors + difat_sectors) break;
  }
  std::vector<uint32_t> fat_places;
  for (size_t i = 0; i < fat_sectors; ++i) {
    fat_places.push_back(static_cast<uint32_t>(sectors.size() + i));
    fat.push_back(kFatSector);
  }
  const uint32_t difat_start = static_cast<uint32_t>(sectors.size() + fat_sectors);
  for (size_t i = 0; i < difat_sectors; ++i) fat.push_back(0xFFFFFFFC);
  fat.resize(fat_sectors * per_sector, kFree);
  std::string fat_bytes;
  for (uint32_t value : fat) Le(fat_bytes, value, 4);
  for (size_t i = 0; i < fat_sectors; ++i) sectors.push_back(fat_bytes.substr(i * sector, sector));
  for (size_t i = 0; i < difat_sectors; ++i) {
    std::string difat;
    for (size_t j = 0; j + 1 < per_sector; ++j) {
      const size_t place = 109 + i * (per_sector - 1) + j;
      Le(difat, place < fat_places.size() ? fat_places[place] : kFree, 4);
    }
    Le(difat, i + 1 < difat_sectors ? difat_start + i + 1 : kEnd, 4);
    sectors.push_back(difat);
  }

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header.resize(0x18, '\0');
  Le(header, 0x3E, 2);
  Le(header, sector_shift == 12 ? 4 : 3, 2);
  Le(header, 0xFFFE, 2);
  Le(header, static_cast<uint64_t>(sector_shift), 2);
  Le(header, 6, 2);
  header.resize(0x28, '\0');
  Le(header, sector_shift == 12 ? directory.size() / sector : 0, 4);
  Le(header, fat_sectors, 4);
  Le(header, directory_start, 4);
  Le(header, 0, 4);
  Le(header, 4096, 4);
  Le(header, mini_fat.empty() ? kEnd : mini_fat_start, 4);
  Le(header, mini_fat.size() / sector, 4);
  Le(header, difat_sectors ? difat_start : kEnd, 4);
  Le(header, difat_sectors, 4);
  for (size_t i = 0; i < 109; ++i) Le(header, i < fat_places.size() ? fat_places[i] : kFree, 4);
  header.resize(sector, '\0');
  for (const std::string& s : sectors) header += s;
  return header;
}

// Compresses as VBA does: chunks of 4096 bytes, each a run of flag bytes and tokens, a token a
// literal byte or a copy of earlier bytes of the chunk (offset and length packed by how far the
// chunk has come).
inline std::string VbaCompress(const std::string& data) {
  using namespace ole2;
  std::string out = "\x01";
  for (size_t chunk_start = 0; chunk_start < data.size(); chunk_start += 4096) {
    const std::string chunk = data.substr(chunk_start, 4096);
    std::string tokens;
    for (size_t p = 0; p < chunk.size();) {
      const size_t flag_at = tokens.size();
      tokens.push_back('\0');
      for (int bit = 0; bit < 8 && p < chunk.size(); ++bit) {
        unsigned bits = 4;
        while ((size_t{1} << bits) < p) ++bits;
        const size_t max_length = (0xFFFFu >> bits) + 3;
        size_t best = 0, best_offset = 0;
        for (size_t offset = 1; offset <= p; ++offset) {
          size_t length = 0;
          while (length < max_length && p + length < chunk.size() && chunk[p + length] == chunk[p + length - offset])
            ++length;
          if (length > best) best = length, best_offset = offset;
        }
        if (best >= 3) {
          tokens[flag_at] = static_cast<char>(tokens[flag_at] | (1 << bit));
          Le(tokens, ((best_offset - 1) << (16 - bits)) | (best - 3), 2);
          p += best;
        } else {
          tokens.push_back(chunk[p++]);
        }
      }
    }
    Le(out, (tokens.size() + 2 - 3) | 0x3000 | 0x8000, 2);
    out += tokens;
  }
  return out;
}

// The streams of a VBA project in storage `folder` ("Macros" for Word): "dir" listing the
// modules, "_VBA_PROJECT", "PROJECT", and each module's stream, whose compressed source follows
// a cache of other bytes, as Office writes it.
inline std::vector<Ole2Stream> VbaProject(const std::string& folder,
                                          const std::vector<std::pair<std::string, std::string>>& modules) {
  using namespace ole2;
  std::string dir;
  auto record = [&](uint16_t id, const std::string& data) {
    Le(dir, id, 2);
    Le(dir, data.size(), 4);
    dir += data;
  };
  auto number = [](uint64_t value, int bytes) {
    std::string out;
    Le(out, value, bytes);
    return out;
  };
  auto unicode = [](const std::string& text) {
    std::string out;
    for (char c : text) Le(out, static_cast<uint8_t>(c), 2);
    return out;
  };
  record(0x0001, number(1, 4));
  record(0x0002, number(0x409, 4));
  record(0x0014, number(0x409, 4));
  record(0x0003, number(1252, 2));
  record(0x0004, "VBAProject");
  record(0x0005, "");
  record(0x0040, "");
  record(0x0006, "");
  record(0x003D, "");
  record(0x0007, number(0, 4));
  record(0x0008, number(0, 4));
  Le(dir, 0x0009, 2);  // the version record: its size says 4, its data is 6 bytes
  Le(dir, 4, 4);
  Le(dir, 0x5C, 4);
  Le(dir, 2, 2);
  record(0x000C, "");
  record(0x003C, "");
  record(0x000F, number(modules.size(), 2));
  record(0x0013, number(0xFFFF, 2));
  std::vector<Ole2Stream> streams;
  const std::string cache(0x33, '\xAA');
  for (const auto& [name, source] : modules) {
    record(0x0019, name);
    record(0x0047, unicode(name));
    record(0x001A, name);
    record(0x0032, unicode(name));
    record(0x001C, "");
    record(0x0048, "");
    record(0x0031, number(cache.size(), 4));
    record(0x001E, number(0, 4));
    record(0x002C, number(0xFFFF, 2));
    record(0x0021, "");
    record(0x002B, "");
    streams.push_back({folder + "/VBA/" + name, cache + VbaCompress(source)});
  }
  record(0x0010, "");
  streams.push_back({folder + "/VBA/dir", VbaCompress(dir)});
  streams.push_back({folder + "/VBA/_VBA_PROJECT", std::string("\xCC\x61\xFF\xFF\x00\x00\x00", 7)});
  std::string project = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
  for (const auto& module : modules) project += "Module=" + module.first + "\r\n";
  streams.push_back({folder + "/PROJECT", project});
  return streams;
}

// The OLE2 fixtures of containers_test, each holding `content`: "<name>.v3.ole2" and ".v4.ole2"
// (as "Data/<name>", beside a stream in regular sectors), ".vba.doc" (as the source of
// "Macros/VBA/Module1") and ".msi" (a stream of an MSI that msibuild writes). Returns the command
// that failed, or nothing.
inline std::string WriteOle2Fixtures(const std::string& folder, const std::string& name, const std::string& content) {
  auto write = [&](const std::string& file, const std::string& bytes) {
    std::ofstream(folder + "/" + file, std::ios::binary) << bytes;
  };
  const std::string filler(5000, 'w');
  write(name + ".v3.ole2", MakeOle2({{"WordDocument", filler}, {"Data/" + name, content}}, 9));
  write(name + ".v4.ole2", MakeOle2({{"WordDocument", filler}, {"Data/" + name, content}}, 12));
  std::vector<Ole2Stream> doc = VbaProject("Macros", {{"Module1", content}});
  doc.insert(doc.begin(), {"WordDocument", filler});
  write(name + ".vba.doc", MakeOle2(doc));
  write(name + ".stream", content);
  const std::string msi = "cd '" + folder + "' && rm -f '" + name + ".msi' && msibuild '" + name +
                          ".msi' -s Test Tester ';1033' '{12345678-1234-1234-1234-123456789012}' && msibuild '" +
                          name + ".msi' -a '" + name + "' '" + name + ".stream' && rm '" + name + ".stream'";
  return std::system(msi.c_str()) == 0 ? "" : msi;
}

}  // namespace qws::test
