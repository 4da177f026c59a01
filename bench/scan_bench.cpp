// The signature engine on its own, in process: throughput (MB/s, files/s) with the loading of
// the signatures included, peak memory, and whether it found exactly the planted threats. The
// corpus and the signatures stay in the work folder, so that scripts/bench.sh can run qwscan.exe
// over the same files.
//
//   scan_bench [work folder] [megabytes]         (default /tmp/qws-scan-bench, 128)
//   scan_bench <work folder> <files> <bytes>     that many files of exactly that size
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "base/crypto.h"
#include "bench/std_file_source.h"
#include "scanlib/engine.h"

namespace fs = std::filesystem;
using namespace qws;
using namespace qws::scan;
using qws::bench::StdFileSource;

namespace {

// Turns raw bytes into the hex text used in the signature lines.
std::string Hex(const std::string& bytes) { return crypto::ToHex(bytes); }

// A failed write is not reported. The temporary stream is flushed and closed at the end of the
// statement.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// These bytes are written as eicar.com, stored inside eicar.zip, and turned into the
// Eicar-Test-Signature line at offset 0 by MakeSignatures.
std::string Eicar() { return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*"; }

// A minimal stored ZIP of one member (the bench's archive sample).
std::string StoredZip(const std::string& name, const std::string& content) {
  std::string out;
  // Both helpers write little-endian. u32 writes the low 16 bits first. Sizes wider than a field
  // are cut to its width.
  auto u16 = [&](std::string& s, uint32_t v) { s.push_back(char(v)); s.push_back(char(v >> 8)); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF); u16(s, v >> 16); };
  const uint32_t crc = 0;
  std::string local, central;
  // Local header: signature, version 20, flags, method 0 (stored), time, date, CRC, two equal
  // sizes (the content is not compressed), name length and an empty extra field. The name and the
  // raw content follow.
  u32(local, 0x04034b50); u16(local, 20); u16(local, 0); u16(local, 0); u16(local, 0); u16(local, 0);
  u32(local, crc); u32(local, content.size()); u32(local, content.size()); u16(local, name.size()); u16(local, 0);
  local += name + content;
  // The central directory entry repeats the local header's fields and adds comment length, disk,
  // attributes, and a local-header offset of 0, since the local header opens the archive.
  u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0);
  u16(central, 0); u32(central, crc); u32(central, content.size()); u32(central, content.size());
  u16(central, name.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0); u32(central, 0);
  u32(central, 0);
  central += name;
  out = local + central;
  // End record: one entry on this disk and in all, the central directory's size, and its offset,
  // which is where the local part ends.
  u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, 1); u16(out, 1); u32(out, central.size());
  u32(out, local.size()); u16(out, 0);
  return out;
}

struct Corpus {
  // File names, not paths, that the scan must flag. main compares them with the names it finds.
  std::set<std::string> infected;  // expected
  // Only the generated files are counted in bytes. files also counts the three fixed samples.
  uint64_t bytes = 0;
  size_t files = 0;
};

// Files of random sizes up to 1 MB until `megabytes` are written, or `files` files of exactly
// `file_bytes` bytes when that is not 0.
Corpus MakeCorpus(const fs::path& folder, uint64_t megabytes, size_t files, uint64_t file_bytes,
                  std::mt19937_64& random) {
  // Wiped first, so files left from a larger earlier run are not scanned.
  fs::remove_all(folder);
  fs::create_directories(folder);
  Corpus corpus;
  const std::string words[] = {"the ", "scan ", "data ", "file ", "window ", "return ", "int ", "{\n", "}\n", "MZ"};
  size_t index = 0;
  // The count mode stops at exactly `files` files. The byte mode stops after the total passes the
  // budget, so the last file can overshoot it by up to about 1 MB.
  while (file_bytes ? corpus.files < files : corpus.bytes < megabytes << 20) {
    std::string content;
    // 4096 up to 4096 + 1048575 bytes.
    const size_t size = file_bytes ? file_bytes : 4096 + random() % (1 << 20);
    content.reserve(size);
    // Even indexes get text made of words, odd ones random binary written eight bytes at a time.
    // resize then trims the last word or group.
    const bool text = index % 2 == 0;
    while (content.size() < size) {
      if (text) content += words[random() % 10];
      else for (int i = 0; i < 8; ++i) content.push_back(static_cast<char>(random()));
    }
    content.resize(size);
    std::string name = "file" + std::to_string(index) + (text ? ".txt" : ".bin");
    // Plants the payload in files 7, 32, 57 and so on. It overwrites bytes from the middle, so a
    // 4096-byte file keeps its size with the payload at offset 2048.
    if (index % 25 == 7) {
      const std::string payload = "QWS-TEST-SAMPLE-bench-MALWARE-PAYLOAD";
      content.replace(content.size() / 2, std::min(payload.size(), content.size() / 2), payload);
      corpus.infected.insert(name);
    }
    Write(folder / name, content);
    corpus.bytes += content.size();
    ++corpus.files;
    ++index;
  }
  // The three fixed samples are counted in files but not in bytes, so the MB/s figure covers only
  // generated data.
  Write(folder / "eicar.com", Eicar());
  Write(folder / "eicar.zip", StoredZip("eicar.com", Eicar()));
  Write(folder / "unwanted.exe", "MZ padding QWS-TEST-SAMPLE-UNWANTED-APPLICATION");
  for (const char* name : {"eicar.com", "eicar.zip", "unwanted.exe"}) corpus.infected.insert(name);
  corpus.files += 3;
  return corpus;
}

// The project's test signatures plus many random ones, in the public text formats.
void MakeSignatures(const fs::path& folder, size_t count, std::mt19937_64& random) {
  // copy_file without an error_code throws if the copy fails. Clearing the folder first means no
  // target exists.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path source = QWS_SOURCE_DIR "/scanlib/signatures";
  for (const char* name : {"qws_test.ndb", "qws_test.hdb", "qws_test.hsb"}) fs::copy_file(source / name, folder / name);
  std::string ndb = "Eicar-Test-Signature:0:0:" + Hex(Eicar()) + "\n", hdb;
  auto bytes = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(random()));
    return out;
  };
  for (size_t i = 0; i < count; ++i) {
    ndb += "Bench.Body." + std::to_string(i) + ":0:*:" + Hex(bytes(8)) + (i % 3 ? "{0-16}" : "??") + Hex(bytes(6)) + "\n";
    // Random 16-byte digests with sizes in the same range as the corpus files.
    hdb += Hex(bytes(16)) + ":" + std::to_string(4096 + random() % (1 << 20)) + ":Bench.Hash." + std::to_string(i) + "\n";
  }
  Write(folder / "bench.ndb", ndb);
  Write(folder / "bench.hdb", hdb);
}

// On Linux ru_maxrss is in kilobytes. It covers the whole process, including building the corpus.
long PeakKilobytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? argv[1] : "/tmp/qws-scan-bench";
  // Three arguments select count mode: "scan_bench /tmp/w 100 4096" makes 100 files of 4096 bytes,
  // and megabytes stays 128 but is unused.
  const bool fixed = argc > 3;
  const uint64_t megabytes = argc > 2 && !fixed ? std::stoull(argv[2]) : 128;
  const size_t files = fixed ? std::stoull(argv[2]) : 0;
  const uint64_t file_bytes = fixed ? std::stoull(argv[3]) : 0;
  // Both the corpus and the signatures draw from this one generator, corpus first. The random
  // signatures therefore change with the corpus arguments, but are the same between runs with the
  // same arguments.
  std::mt19937_64 random(20261210);
  const fs::path corpus_folder = work / "corpus", db = work / "db";
  const Corpus corpus = MakeCorpus(corpus_folder, megabytes, files, file_bytes, random);
  MakeSignatures(db, 20000, random);
  const double mb = static_cast<double>(corpus.bytes) / (1 << 20);
  std::cout << "corpus: " << corpus.files << " files, " << static_cast<int>(mb) << " MB (" << corpus.bytes
            << " bytes); signatures: 20000 body, 20000 hash, plus the test set\n";

  std::set<std::string> ours_found;
  // Taken before the modules are parsed, so our_total includes loading the signatures.
  const auto load_start = std::chrono::steady_clock::now();
  SignatureSet set;
  for (const auto& entry : fs::directory_iterator(db)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ParseModule(FormatOfModuleName(entry.path().filename().string()), text.str(), set);
  }
  Engine engine(std::move(set));
  const auto start = std::chrono::steady_clock::now();
  ScanSwitches all{true, true, true, true};
  // Not recursive. Findings are keyed by file name, the same key Corpus.infected uses.
  for (const auto& entry : fs::directory_iterator(corpus_folder)) {
    StdFileSource source(entry.path());
    if (engine.Scan(source, all).infected) ours_found.insert(entry.path().filename().string());
  }
  const auto end = std::chrono::steady_clock::now();
  const double our_seconds = std::chrono::duration<double>(end - start).count();
  const double our_total = std::chrono::duration<double>(end - load_start).count();
  const long our_peak = PeakKilobytes(RUSAGE_SELF);

  std::printf("%-9s %8.1f MB/s %9.1f files/s %8.1f MB peak  %zu found  (%.2f s)\n", "engine", mb / our_total,
              corpus.files / our_total, our_peak / 1024.0, ours_found.size(), our_total);
  std::printf("engine scan alone (signatures loaded): %.1f MB/s, %.1f files/s (%.2f s)\n", mb / our_seconds,
              corpus.files / our_seconds, our_seconds);
  // Needs exact set equality: every planted threat found and nothing else flagged. Each difference
  // is listed, and the exit status is 1.
  const bool expected = ours_found == corpus.infected;
  std::printf("expected detections found: %s\n", expected ? "yes" : "NO");
  for (const auto& name : corpus.infected) if (!ours_found.count(name)) std::printf("  missed: %s\n", name.c_str());
  for (const auto& name : ours_found) if (!corpus.infected.count(name)) std::printf("  unexpected: %s\n", name.c_str());
  return expected ? 0 : 1;
}
