// Inflating, parsing and evaluating the shipped detection database and one of the real one's
// size (made by make_large_detection_database), and the allocations of a parse.
// On the host the evaluation runs against a computer with nothing on it; the Windows build
// (detection_bench_win.exe, run under Wine) evaluates against the real registry and files.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "base/xml_document.h"
#include "detect/database_carrier.h"
#include "detect/detection_database.h"
#include "detect/rule_evaluation.h"
#ifdef _WIN32
#include "detect/win_detection_system.h"
using BenchSystem = qws::WinDetectionSystem;
// ReadFile puts this in front of QWS_DETECTION_DIR, so on Windows the build's folder is reached
// through drive Z:.
constexpr char kPrefix[] = "Z:";
#else
#include "detect/empty_detection_system.h"
using BenchSystem = qws::EmptyDetectionSystem;
// On the host the folder path is used as it stands.
constexpr char kPrefix[] = "";
#endif

namespace {
// Counts every call of the replaced operator new below, array and nothrow forms included. It is
// never decremented, so Measure takes a snapshot and subtracts it. Frees are not counted.
std::atomic<size_t> allocations{0};
}  // namespace

// A zero-size request is turned into one byte, so new(0) still gets a distinct non-null pointer
// from malloc. A failed malloc throws std::bad_alloc directly, without trying a new_handler.
void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwarding to the scalar form makes each array allocation count once, not twice.
void* operator new[](size_t size) { return operator new(size); }
// The same count as the throwing form, but a failed malloc returns null instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every delete form must release with free, because every new form takes its memory from malloc.
// The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// A file that cannot be opened yields an empty string and no error. main relies on JoinChunks or
// DeflateBlock to reject that result.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(kPrefix) + QWS_DETECTION_DIR + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The best of a few runs, in milliseconds.
template <class Work>
double BestMs(Work work, int runs = 5) {
  // Any real run is shorter than this starting value. With runs = 0 the result stays 1e9.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void Measure(const char* name, const std::string& block) {
  std::string text;
  // A block that fails to inflate leaves text empty, and the later steps then time an empty
  // document. text keeps the result of the last run.
  const double inflate = BestMs([&] { text = qws::InflateBlock(block).value_or(""); });
  // One untimed parse counts the allocations of exactly one parse, CreateXml included. The
  // document is destroyed at the closing brace, before the timed runs.
  size_t before = allocations;
  {
    qws::XmlDocumentPtr document(qws::CreateXml());
    qws::ParseXml(document.get(), text.data(), static_cast<ptrdiff_t>(text.size()));
  }
  const size_t parseAllocations = allocations - before;
  const double parse = BestMs([&] {
    qws::XmlDocumentPtr document(qws::CreateXml());
    qws::ParseXml(document.get(), text.data(), static_cast<ptrdiff_t>(text.size()));
  });
  // The model is built against a single system, while the evaluation below uses a fresh one each
  // run.
  BenchSystem system;
  std::vector<qws::Vendor> vendors;
  const double load = BestMs([&] {
    // Cleared each run; otherwise repeated parses would append duplicate vendors.
    vendors.clear();
    qws::ParseDetectionText(text, system, vendors);
  }, 3);
  size_t versions = 0, rules = 0, found = 0;
  for (const auto& vendor : vendors) {
    for (const auto& product : vendor.products) {
      // Each product of a vendor counts as one version.
      ++versions;
      rules += product.RuleCount();
    }
  }
  // A fresh computer view each run: nothing it has learnt carries over.
  const double evaluate = BestMs([&] {
    BenchSystem fresh;
    qws::RuleEvaluator evaluator(fresh);
    // Reset each run, so the count printed is the last run's. bool hit adds 0 or 1.
    found = 0;
    for (const auto& vendor : vendors) {
      for (const auto& product : vendor.products) {
        bool hit = false;
        evaluator.EvaluateVersion(product, vendor.id, &hit);
        found += hit;
      }
    }
  }, 3);
  std::printf("%-8s %9zu bytes XML %8zu packed  %4zu vendors %5zu versions %6zu rules (%zu found)\n",
              name, text.size(), block.size(), vendors.size(), versions, rules, found);
  std::printf("         inflate %7.2f ms  XML parse %7.2f ms (%zu allocations)  model %7.2f ms  "
              "evaluate %8.2f ms\n",
              inflate, parse, parseAllocations, load, evaluate);
}

}  // namespace

int main() {
  // parts holds the bytes read, and chunks[i] is assigned from parts[i]. parts lives until main
  // returns. For i = 0 the name is "chunk_01.bin".
  qws::BuiltInChunks chunks;
  std::array<std::string, qws::kBuiltInChunkCount> parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk_%02zu.bin", i + 1);
    parts[i] = ReadFile(name);
    chunks[i] = parts[i];
  }
  const auto shipped = qws::JoinChunks(chunks);
  // The large database is read as XML and deflated, so both databases enter Measure as a packed
  // block and take the same inflate, parse, model and evaluate path.
  const auto large = qws::DeflateBlock(ReadFile("large_detection_database.xml"));
  // Either part missing, or failing to join or deflate, ends the run with status 1 before anything
  // is measured.
  if (!shipped || !large) {
    std::fprintf(stderr, "detection_bench: build the host target first (chunks, large database)\n");
    return 1;
  }
  Measure("shipped", *shipped);
  Measure("large", *large);
  return 0;
}
