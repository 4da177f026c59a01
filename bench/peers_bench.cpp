// The engine on real files, for the side-by-side run of scripts/bench_peers.sh (which also runs
// clamscan, YARA, cat, md5sum and sha256sum over the same files and signatures).
//
//   peers_bench prepare <cache> <megabytes> <work> [large]
//       The corpus: a deterministic choice of this machine's files under /usr, about <megabytes>,
//       copied once into <cache>/usr-<megabytes>; planted samples written afresh into its
//       planted/ folder. The signatures in the public text formats (<work>/db: 50,020 MD5,
//       50,020 SHA-256 with sizes, 5,021 bodies), the same bodies as YARA rules
//       (<work>/bodies.yar), the detections to expect (<work>/expected.txt) and, with "large",
//       a set of 4,000,000 hash and 100,000 body signatures (<work>/db-large).
//   peers_bench scan <db folder> <folder>    one thread: loads, scans, prints "path: threat"
//   peers_bench load <db folder>             loads the signatures only
//
// Figures (time, peak memory) are taken from outside, by /usr/bin/time, as for the peers.
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "bench/std_file_source.h"
#include "scanlib/engine.h"

namespace fs = std::filesystem;
using namespace qws;
using namespace qws::scan;
using qws::bench::StdFileSource;

namespace {

std::string Hex(const std::string& bytes) { return crypto::ToHex(bytes); }

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Assembled here so that no file of the repository is the test file.
std::string Eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" +
         "TEST-FILE!$H+H*";
}

uint64_t PathHash(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a: stable across runs and builds
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// This machine's files under /usr in an order that depends on their paths only; the first ones
// up to `megabytes` are the corpus.
std::vector<std::pair<fs::path, uint64_t>> ChooseSystemFiles(uint64_t megabytes) {
  std::vector<std::pair<uint64_t, std::pair<fs::path, uint64_t>>> all;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it("/usr", fs::directory_options::skip_permission_denied, error),
       end;
       it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const uint64_t size = it->file_size(error);
    if (error || size == 0 || size > (32u << 20)) continue;
    all.push_back({PathHash(it->path().string()), {it->path(), size}});
  }
  std::sort(all.begin(), all.end());
  std::vector<std::pair<fs::path, uint64_t>> chosen;
  uint64_t total = 0;
  for (auto& [hash, file] : all) {
    if (total >= megabytes << 20) break;
    total += file.second;
    chosen.push_back(std::move(file));
  }
  return chosen;
}

bool BuildCorpus(const fs::path& corpus, uint64_t megabytes) {
  const fs::path complete = corpus.string() + ".complete";  // beside it: not a file to scan
  if (fs::exists(complete)) return true;
  fs::remove_all(corpus);
  fs::create_directories(corpus / "usr");
  size_t copied = 0;
  for (const auto& [path, size] : ChooseSystemFiles(megabytes)) {
    const fs::path target = corpus / path.relative_path();
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (fs::copy_file(path, target, fs::copy_options::overwrite_existing, error)) ++copied;
  }
  std::cerr << "peers_bench: copied " << copied << " files from /usr into " << corpus << "\n";
  return Write(complete, std::to_string(copied) + "\n");
}

struct Body {
  std::string ndb;     // the hex column
  std::string yara;    // the same as a YARA hex string
  std::string sample;  // bytes that it matches
};

// A body of 16-40 bytes; some with the wildcards both formats have (??, a bounded gap, two
// alternatives).
Body MakeBody(std::mt19937_64& random) {
  auto bytes = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(random()));
    return out;
  };
  auto spaced = [](const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) out += hex.substr(i, 2) + " ";
    return out;
  };
  const size_t length = 16 + random() % 25;
  const std::string first = bytes(length / 2), second = bytes(length - length / 2);
  Body body;
  switch (random() % 20) {
    case 0:
    case 1:
    case 2: {  // one unknown byte
      const std::string middle = bytes(1);
      body.ndb = Hex(first) + "??" + Hex(second);
      body.yara = spaced(Hex(first)) + "?? " + spaced(Hex(second));
      body.sample = first + middle + second;
      break;
    }
    case 3:
    case 4: {  // a bounded gap
      const size_t low = random() % 4, high = low + 1 + random() % 8,
                   gap = low + random() % (high - low + 1);
      body.ndb =
          Hex(first) + "{" + std::to_string(low) + "-" + std::to_string(high) + "}" + Hex(second);
      body.yara = spaced(Hex(first)) + "[" + std::to_string(low) + "-" + std::to_string(high) +
                  "] " + spaced(Hex(second));
      body.sample = first + bytes(gap) + second;
      break;
    }
    case 5: {  // two alternatives
      const std::string a = bytes(2), b = bytes(2);
      body.ndb = Hex(first) + "(" + Hex(a) + "|" + Hex(b) + ")" + Hex(second);
      body.yara = spaced(Hex(first)) + "( " + spaced(Hex(a)) + "| " + spaced(Hex(b)) + ") " +
                  spaced(Hex(second));
      body.sample = first + (random() % 2 ? a : b) + second;
      break;
    }
    default:
      body.ndb = Hex(first + second);
      body.yara = spaced(Hex(first + second));
      body.sample = first + second;
  }
  return body;
}

struct Signatures {
  std::string hdb, hsb, ndb, yara;
};

void AddYaraRule(Signatures& out, const std::string& name, const std::string& hex,
                 const char* condition) {
  std::string id = name;
  for (char& c : id)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  out.yara += "rule " + id + " { strings: $a = { " + hex + "} condition: " + condition + " }\n";
}

// Random hash signatures: digests nobody has, sizes spread from 1 KB to 16 MB.
void AddRandomHashes(std::string& text, size_t count, size_t digest_bytes, const char* prefix,
                     std::mt19937_64& random) {
  std::string digest(digest_bytes, '\0');
  for (size_t i = 0; i < count; ++i) {
    for (char& c : digest) c = static_cast<char>(random());
    const uint64_t size =
        static_cast<uint64_t>(1024.0 * std::pow(16384.0, (random() % 100000) / 100000.0));
    text += Hex(digest) + ":" + std::to_string(size) + ":" + prefix + std::to_string(i) + "\n";
  }
}

int Prepare(const fs::path& cache, uint64_t megabytes, const fs::path& work, bool large) {
  const fs::path corpus = cache / ("usr-" + std::to_string(megabytes));
  if (!BuildCorpus(corpus, megabytes)) return 1;
  const fs::path planted = corpus / "planted";
  fs::remove_all(planted);
  fs::create_directories(planted);
  fs::remove_all(work / "db");
  fs::create_directories(work / "db");

  std::mt19937_64 random(20261210);  // the signatures do not depend on the corpus
  Signatures set;
  std::string expected;
  auto plant = [&](const std::string& name, const std::string& content, const std::string& threat) {
    Write(planted / name, content);
    expected += (planted / name).string() + ": " + threat + "\n";
  };
  set.ndb = "Eicar-Test-Signature:0:0:" + Hex(Eicar()) + "\n";
  std::string eicar_hex;
  for (unsigned char c : Eicar()) eicar_hex += Hex(std::string(1, static_cast<char>(c))) + " ";
  AddYaraRule(set, "Eicar-Test-Signature", eicar_hex, "$a at 0");
  plant("eicar.com", Eicar(), "Eicar-Test-Signature");

  // Real files as hosts for the planted bodies: small ones from the corpus, chosen by path.
  std::vector<fs::path> hosts;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "usr"))
    if (entry.is_regular_file() && entry.file_size() > 4096 && entry.file_size() < (256u << 10))
      hosts.push_back(entry.path());
  std::sort(hosts.begin(), hosts.end());
  if (hosts.empty()) {
    std::cerr << "peers_bench: no files in " << corpus << "\n";
    return 1;
  }
  std::string large_ndb;
  for (size_t i = 0; i < 100000; ++i) {
    const Body body = MakeBody(random);
    const std::string name = "Bench.Body." + std::to_string(i);
    const std::string line = name + ":0:*:" + body.ndb + "\n";
    if (i < 5020) {
      set.ndb += line;
      AddYaraRule(set, name, body.yara, "$a");
    }
    if (i < 20) {  // planted in the middle of a real file
      std::string content = ReadAll(hosts[(i * 7919) % hosts.size()]);
      content.insert(content.size() / 2, body.sample);
      plant("body-" + std::to_string(i) + ".bin", content, name);
    }
    if (large) large_ndb += line;
  }
  for (int i = 0; i < 10; ++i) {  // files known by their digests
    std::string content(2048 + random() % 65536, '\0');
    for (char& c : content) c = static_cast<char>(random());
    const std::string md5_name = "Bench.Md5.Planted." + std::to_string(i);
    set.hdb +=
        Hex(crypto::Md5(content)) + ":" + std::to_string(content.size()) + ":" + md5_name + "\n";
    plant("md5-" + std::to_string(i) + ".bin", content, md5_name);
    for (char& c : content) c = static_cast<char>(random());
    const std::string sha_name = "Bench.Sha256.Planted." + std::to_string(i);
    set.hsb +=
        Hex(crypto::Sha256(content)) + ":" + std::to_string(content.size()) + ":" + sha_name + "\n";
    plant("sha256-" + std::to_string(i) + ".bin", content, sha_name);
  }
  AddRandomHashes(set.hdb, 50000, 16, "Bench.Md5.", random);
  AddRandomHashes(set.hsb, 50000, 32, "Bench.Sha256.", random);
  if (!Write(work / "db" / "bench.hdb", set.hdb) || !Write(work / "db" / "bench.hsb", set.hsb) ||
      !Write(work / "db" / "bench.ndb", set.ndb) || !Write(work / "bodies.yar", set.yara) ||
      !Write(work / "expected.txt", expected)) {
    std::cerr << "peers_bench: cannot write into " << work << "\n";
    return 1;
  }
  if (large) {
    fs::remove_all(work / "db-large");
    fs::create_directories(work / "db-large");
    std::string hashes;
    AddRandomHashes(hashes, 2000000, 16, "Bench.Large.Md5.", random);
    Write(work / "db-large" / "large.hdb", hashes);
    hashes.clear();
    AddRandomHashes(hashes, 2000000, 32, "Bench.Large.Sha256.", random);
    Write(work / "db-large" / "large.hsb", hashes);
    Write(work / "db-large" / "large.ndb", large_ndb);
  }
  std::cout << corpus.string() << "\n";
  return 0;
}

// Modules are read in pieces of whole lines: the text of a large set is never held at once.
Engine Load(const fs::path& db) {
  SignatureSet set;
  std::vector<fs::path> modules;
  for (const auto& entry : fs::directory_iterator(db)) modules.push_back(entry.path());
  std::sort(modules.begin(), modules.end());
  std::string buffer;
  for (const fs::path& module : modules) {
    const ModuleFormat format = FormatOfModuleName(module.filename().string());
    if (format == ModuleFormat::kUnknown) continue;
    std::ifstream in(module, std::ios::binary);
    buffer.clear();
    std::string piece(8 << 20, '\0');
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      buffer.append(piece.data(), static_cast<size_t>(in.gcount()));
      const size_t last_line = in ? buffer.rfind('\n') : buffer.size();
      if (last_line == std::string::npos) continue;
      ParseModule(format, std::string_view(buffer).substr(0, last_line), set);
      buffer.erase(0, std::min(buffer.size(), last_line + 1));
    }
  }
  if (set.rejected_lines)
    std::cerr << "peers_bench: " << set.rejected_lines << " lines not usable\n";
  return Engine(std::move(set));
}

int Scan(const fs::path& db, const fs::path& folder) {
  const auto start = std::chrono::steady_clock::now();
  const Engine engine = Load(db);
  const auto loaded = std::chrono::steady_clock::now();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const ScanSwitches all{true, true, true, true};
  uint64_t bytes = 0;
  for (const fs::path& file : files) {
    StdFileSource source(file);
    bytes += source.size();
    const ScanReport report = engine.Scan(source, all);
    if (report.infected) std::printf("%s: %s\n", file.c_str(), report.threat.c_str());
  }
  const auto end = std::chrono::steady_clock::now();
  std::fprintf(
      stderr,
      "peers_bench: %zu signatures loaded in %.3f s; %zu files, %llu bytes scanned in %.3f s\n",
      engine.signature_count(), std::chrono::duration<double>(loaded - start).count(), files.size(),
      static_cast<unsigned long long>(bytes), std::chrono::duration<double>(end - loaded).count());
  return 0;
}

int LoadOnly(const fs::path& db) {
  const auto start = std::chrono::steady_clock::now();
  const Engine engine = Load(db);
  std::fprintf(stderr, "peers_bench: %zu signatures loaded in %.3f s\n", engine.signature_count(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

int Usage() {
  std::cerr << "usage: peers_bench prepare <cache> <megabytes> <work> [large]\n"
               "       peers_bench scan <db folder> <folder>\n"
               "       peers_bench load <db folder>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "prepare")
    return Prepare(args[1], std::stoull(args[2]), args[3], args.size() > 4 && args[4] == "large");
  if (args.size() == 3 && args[0] == "scan") return Scan(args[1], args[2]);
  if (args.size() == 2 && args[0] == "load") return LoadOnly(args[1]);
  return Usage();
}
