// Decompression bombs against the engine's limits: for each bomb, the limit that stopped it, the
// seconds the scan took and the peak memory of the process that ran it (each bomb in a process
// of its own, so that one's peak is not another's). The bombs are made once in the work folder:
// the nested ZIP of 42.zip's shape at full size (tests/scanlib/make_bombs.sh full), an
// overlapping-entry ZIP, an xz and a zstd stream of 4 GB of zeros, a ZIP nested 65 deep, and a
// ZIP that contains itself (tests/scanlib/zip_quine.h). Then streams whose headers declare large
// dictionaries (xz, lzma, 7z), each read by libarchive alone and by the engine: the largest
// single allocation asked for, and the peak memory.
//
//   container_bench [work folder]    (default /tmp/qws-container-bench)
#include <archive.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/u16.h"
#include "scanlib/engine.h"
#include "tests/scanlib/container_writers.h"
#include "tests/scanlib/large_dictionary_writers.h"
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/zip_quine.h"

namespace fs = std::filesystem;
using namespace qws;
using namespace qws::scan;

// The largest single allocation the process asked for: this binary's malloc, calloc and realloc
// stand before the C library's for every library in it (libarchive, liblzma included).
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static size_t largest_allocation = 0;
static void Note(size_t bytes) { largest_allocation = std::max(largest_allocation, bytes); }
extern "C" void* malloc(size_t bytes) {
  Note(bytes);
  return __libc_malloc(bytes);
}
extern "C" void* calloc(size_t count, size_t bytes) {
  Note(count * bytes);
  return __libc_calloc(count, bytes);
}
extern "C" void* realloc(void* block, size_t bytes) {
  Note(bytes);
  return __libc_realloc(block, bytes);
}

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Scans one file in a child process; prints "<limit>\t<seconds>" to `report`.
void ScanInChild(const Engine& engine, const fs::path& file, const fs::path& report) {
  const std::string bytes = Read(file);
  MemorySource source(bytes);
  ScanSwitches switches;
  switches.archives = true;
  const auto start = std::chrono::steady_clock::now();
  const ScanReport result = engine.Scan(source, switches, {}, file.filename().u16string());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string limit = result.infected ? "INFECTED?" : result.incomplete.empty() ? "NONE" : "";
  for (const Incomplete& part : result.incomplete)
    limit += (limit.empty() ? "" : "; ") + std::string(qlxs::IncompleteKeyword(part.reason).begin(),
                                                       qlxs::IncompleteKeyword(part.reason).end()) +
             ": " + part.detail;
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%.3f", seconds);
  std::ofstream(report) << limit << "\t" << formatted << "\t" << largest_allocation << "\n";
}

// The same file handed to libarchive alone, as the engine handed it before it checked the
// dictionaries: every filter and format on, every member's data read.
void LibarchiveInChild(const fs::path& file, const fs::path& report) {
  const std::string bytes = Read(file);
  struct archive* archive = archive_read_new();
  archive_read_support_filter_all(archive);
  archive_read_support_format_7zip(archive);
  archive_read_support_format_raw(archive);
  std::string outcome = "read whole";
  if (archive_read_open_memory(archive, bytes.data(), bytes.size()) != ARCHIVE_OK) outcome = archive_error_string(archive);
  struct archive_entry* entry = nullptr;
  while (outcome == "read whole" && archive_read_next_header(archive, &entry) == ARCHIVE_OK) {
    char block[65536];
    la_ssize_t got;
    while ((got = archive_read_data(archive, block, sizeof block)) > 0) {
    }
    if (got < 0) outcome = archive_error_string(archive);
  }
  archive_read_free(archive);
  std::ofstream(report) << outcome << "\t-\t" << largest_allocation << "\n";
}

struct Figures {
  std::string outcome, seconds;
  double largest_mib = 0, peak_mib = 0;
};

// Runs `work` in a child process: its report line, and its peak memory.
template <typename Work>
Figures InChild(const fs::path& report, Work work) {
  const pid_t child = fork();
  if (child == 0) {
    largest_allocation = 0;
    work(report);
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Figures figures;
  std::ifstream in(report);
  std::string largest;
  std::getline(in, figures.outcome, '\t');
  std::getline(in, figures.seconds, '\t');
  std::getline(in, largest);
  figures.largest_mib = largest.empty() ? 0 : std::stod(largest) / (1 << 20);
  figures.peak_mib = usage.ru_maxrss / 1024.0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? argv[1] : "/tmp/qws-container-bench";
  const fs::path bombs = work / "bombs";
  if (!fs::exists(bombs / "nested.zip")) {
    std::printf("making the bombs (once) in %s ...\n", bombs.c_str());
    const std::string command = "'" QWS_SOURCE_DIR "/tests/scanlib/make_bombs.sh' '" + bombs.string() + "' full";
    if (std::system(command.c_str()) != 0) return 1;
  }
  if (!fs::exists(bombs / "overlapping.zip")) Write(bombs / "overlapping.zip", test::MakeOverlappingZip(1u << 30, 2000));
  if (!fs::exists(bombs / "deep.zip")) {
    std::string deep = test::MakeZip({{"eicar.com", test::Eicar()}}, true);
    for (int i = 0; i < 64; ++i) deep = test::MakeZip({{"again.zip", deep}}, true);
    Write(bombs / "deep.zip", deep);
  }
  if (!fs::exists(bombs / "self.zip")) {
    const std::string self = test::MakeSelfContainingZip();
    if (self.empty()) return 1;
    Write(bombs / "self.zip", self);
  }

  SignatureSet set;
  ParseModule(ModuleFormat::kNdb, "Eicar-Test-Signature:0:0:" + test::Hex(test::Eicar()) + "\n", set);
  const Engine engine(std::move(set));
  std::printf("| Bomb | Size | Unpacks to | Stopped by | Seconds | Peak memory (MiB) |\n|---|---|---|---|---|---|\n");
  const struct {
    const char* file;
    const char* unpacked;
  } cases[] = {{"nested.zip", "4.5 PB"}, {"overlapping.zip", "2 TB"}, {"zeros.xz", "4 GB"},
               {"zeros.zst", "4 GB"}, {"deep.zip", "65 levels"}, {"self.zip", "itself, endlessly"}};
  for (const auto& c : cases) {
    const fs::path file = bombs / c.file;
    const Figures f = InChild(work / "report.txt", [&](const fs::path& report) { ScanInChild(engine, file, report); });
    std::printf("| `%s` | %.0f KB | %s | %s | %s | %.1f |\n", c.file, fs::file_size(file) / 1024.0, c.unpacked,
                f.outcome.c_str(), f.seconds.c_str(), f.peak_mib);
  }

  // Headers that declare large dictionaries: what libarchive alone allocates for them, and what
  // the engine does with them.
  if (!fs::exists(bombs / "dictionary.7z")) {
    const std::string zeros(64 << 20, '\0');
    Write(bombs / "dictionary.xz", test::XzDeclaring(zeros, 37));
    Write(bombs / "dictionary.lzma", test::LzmaDeclaring(zeros, 128u << 20));
    Write(work / "zeros.bin", zeros);
    const std::string command = "cd '" + work.string() + "' && rm -f small.7z && 7z a -bd -bso0 -bsp0 -m0=LZMA:d=1m -mhc=off small.7z zeros.bin";
    if (std::system(command.c_str()) != 0) return 1;
    const std::string large = test::SevenZipDeclaring(Read(work / "small.7z"), 3u << 29);
    if (large.empty()) return 1;
    Write(bombs / "dictionary.7z", large);
  }
  malloc_trim(0);  // what the parent held is not the children's
  std::printf("\n| Declared dictionary | Size | Reader | Outcome | Largest allocation (MiB) | Peak memory (MiB) |\n"
              "|---|---|---|---|---|---|\n");
  for (const auto& [file, declared] : {std::pair{"dictionary.xz", "xz, LZMA2 1.5 GiB"},
                                       std::pair{"dictionary.lzma", "lzma, 128 MiB"},
                                       std::pair{"dictionary.7z", "7z, LZMA 1.5 GiB"}}) {
    const fs::path path = bombs / file;
    const Figures alone = InChild(work / "report.txt", [&](const fs::path& report) { LibarchiveInChild(path, report); });
    const Figures ours = InChild(work / "report.txt", [&](const fs::path& report) { ScanInChild(engine, path, report); });
    for (const auto& [reader, f] : {std::pair{"libarchive alone", alone}, std::pair{"the engine", ours}})
      std::printf("| %s | %.0f KB | %s | %s | %.1f | %.1f |\n", declared, fs::file_size(path) / 1024.0, reader,
                  f.outcome.c_str(), f.largest_mib, f.peak_mib);
  }
  return 0;
}
