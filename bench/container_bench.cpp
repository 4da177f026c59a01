// Decompression bombs against the engine's limits: for each bomb, the limit that stopped it, the
// seconds the scan took and the peak memory of the process that ran it (each bomb in a process
// of its own, so that one's peak is not another's). The bombs are made once in the work folder:
// the nested ZIP of 42.zip's shape at full size (tests/scanlib/make_bombs.sh full), an
// overlapping-entry ZIP, an xz and a zstd stream of 4 GB of zeros, a ZIP nested 65 deep, and a
// ZIP that contains itself (tests/scanlib/zip_quine.h).
//
//   container_bench [work folder]    (default /tmp/qws-container-bench)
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
#include "tests/scanlib/test_samples.h"
#include "tests/scanlib/zip_quine.h"

namespace fs = std::filesystem;
using namespace qws;
using namespace qws::scan;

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
  std::ofstream(report) << limit << "\t" << formatted << "\n";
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
    const fs::path file = bombs / c.file, report = work / "report.txt";
    const pid_t child = fork();
    if (child == 0) {
      ScanInChild(engine, file, report);
      std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::ifstream in(report);
    std::string limit, seconds;
    std::getline(in, limit, '\t');
    std::getline(in, seconds);
    std::printf("| `%s` | %.0f KB | %s | %s | %s | %.1f |\n", c.file, fs::file_size(file) / 1024.0, c.unpacked,
                limit.c_str(), seconds.c_str(), usage.ru_maxrss / 1024.0);
  }
  return 0;
}
