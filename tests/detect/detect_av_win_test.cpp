// The detection driver on a Wine computer: the database this program carries (the test program
// carries the same chunks as the product), or a downloaded one handed to it; its completions
// are counted as they arrive on its worker. Stopping it while a rule or a download runs.
#include "detect/detect_av.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "net/small_downloads.h"
#include "tests/detect/fake_computer.h"
#include "tests/detect/served_database.h"
#include "tests/net/test_server.h"

namespace qws {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr REGSAM k32 = KEY_WOW64_32KEY;
constexpr wchar_t kServices[] = L"SYSTEM\\CurrentControlSet\\Services\\";
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Something that happens on another thread, counted, to be waited for.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
    changed_.notify_all();
  }
  // The count once it has reached `count`, or when `timeout` has passed.
  int WaitFor(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return count_ >= count; });
    return count_;
  }
  int count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// The driver with a look at its starter, and rules that take `ruleTime` each (the progress
// notification runs on the detection worker after each rule).
class Detector : public CDetectAVWrapper {
 public:
  using CDetectAVWrapper::CDetectAVWrapper;
  ~Detector() override { StopThreads(); }  // before the notifications below go

  // Starts with a completion that raises `completions`.
  void Start() {
    CDetectAVWrapper::Start([this] { completions.Raise(); });
  }
  // The starter has ended: the evaluation runs, or will never run for this start.
  bool WaitForStarter() { return starter_.WaitFor(60s); }
  // What the main window's end does.
  void Release() { StopThreads(); }

  void OnProgress(int kind, uint32_t) override {
    if (kind != 2) return;
    rules.Raise();
    if (ruleTime.count() > 0) std::this_thread::sleep_for(ruleTime);
  }

  Signal completions;
  Signal rules;
  std::chrono::milliseconds ruleTime{0};
};

std::string ServedFolder() {
  return "Z:" + std::string(QWS_DETECTION_DIR) + "/../content/special/detectav";
}

struct Outcome {
  int completions = 0;
  std::vector<std::wstring> list;
  bool listed = false;
  bool other = false;
  std::string compatibility;
};

Outcome Detect(Detector& detector) {
  detector.Start();
  Outcome outcome;
  outcome.completions = detector.completions.WaitFor(1, 60s);
  outcome.listed = detector.GetResultList(&outcome.list);
  outcome.other = detector.HasOtherProduct();
  outcome.compatibility = detector.GetCompatibilityText();
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(DetectAV, FindsNothingOnAComputerWithoutProductsAndRunsOnce) {
  Detector detector;
  detector.Start();
  ASSERT_EQ(detector.completions.WaitFor(1, 60s), 1);
  std::vector<std::wstring> list{L"stale"};
  ASSERT_TRUE(detector.GetResultList(&list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(detector.HasOtherProduct());
  EXPECT_EQ(detector.GetCompatibilityText(), "");
  // Shown again: the starter runs, but no second evaluation and no second completion.
  const int rules = detector.rules.count();
  detector.Start();
  ASSERT_TRUE(detector.WaitForStarter());
  EXPECT_FALSE(detector.IsRunning());
  EXPECT_EQ(detector.rules.count(), rules);
  EXPECT_EQ(detector.completions.count(), 1);
}

class InstalledProducts : public ::testing::Test {
 protected:
  // Avira Antivirus 15 as its 32-bit installer leaves it.
  void InstallAvira() {
    const std::wstring folder = test::ProgramFilesFolder(k32) + L"\\Avira\\AntiVir Desktop";
    for (const wchar_t* file : {L"avguard.exe", L"avgnt.exe", L"sched.exe", L"avscan.exe", L"avmailc7.exe"}) {
      computer_.WriteFile(folder + L"\\" + file, "MZ");
    }
    computer_.SetString(HKEY_LOCAL_MACHINE, k32, L"SOFTWARE\\Avira\\AntiVir Desktop", L"Path", folder);
    computer_.SetString(HKEY_LOCAL_MACHINE, k32, L"SOFTWARE\\Avira\\AntiVir Desktop", L"LastUpdate",
                        L"2024-02-01 08:00:00");
    computer_.SetString(HKEY_LOCAL_MACHINE, k32, std::wstring(kUninstall) + L"Avira AntiVir Desktop",
                        L"DisplayName", L"Avira Free Antivirus");
    for (const wchar_t* service : {L"AntiVirService", L"AntiVirSchedulerService", L"AntiVirMailService"}) {
      computer_.CreateService(service);
    }
  }
  // Malwarebytes 4, a 64-bit program.
  void InstallMalwarebytes() {
    const std::wstring folder = test::ProgramFilesFolder(k64) + L"\\Malwarebytes\\Anti-Malware";
    for (const wchar_t* file : {L"MBAMService.exe", L"mbam.exe", L"mbamtray.exe", L"MbamPt.exe"}) {
      computer_.WriteFile(folder + L"\\" + file, "MZ");
    }
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, L"SOFTWARE\\Malwarebytes", L"InstallDir", folder);
    computer_.SetString(HKEY_LOCAL_MACHINE, k64,
                        std::wstring(kUninstall) + L"{35065F43-4BB2-439A-BFF7-0F1014F2E0CD}_is1",
                        L"DisplayName", L"Malwarebytes version 4.6.9.311");
    for (const wchar_t* service : {L"MBAMService", L"MBAMChameleon", L"mbamswissarmy"}) {
      computer_.CreateService(service);
    }
  }
  // Our own Endpoint Shield 5, as our installer writes it.
  void InstallEndpointShield() {
    const std::wstring folder = test::ProgramFilesFolder(k64) + L"\\Quellix\\Endpoint Shield";
    for (const wchar_t* file : {L"QlxShield.exe", L"QlxShieldSvc.exe", L"qlxs_apiW.dll"}) {
      computer_.WriteFile(folder + L"\\" + file, "MZ");
    }
    const std::wstring key = L"SOFTWARE\\Quellix\\Endpoint Shield";
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, key, L"InstallPath", folder);
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, key, L"Version", L"5.2.0");
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, key, L"Edition", L"full");
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, key, L"LastUpdate", L"20240301");
    computer_.SetDword(HKEY_LOCAL_MACHINE, k64, key + L"\\Status", L"RealTime", 1);
    computer_.SetString(HKEY_LOCAL_MACHINE, k64, std::wstring(kUninstall) + L"Quellix Endpoint Shield",
                        L"DisplayName", L"Quellix Endpoint Shield");
    computer_.CreateService(L"QlxShieldSvc");
  }

  test::FakeComputer computer_;
};

TEST_F(InstalledProducts, ListsTwoOtherProductsAndOurOwn) {
  InstallAvira();
  InstallMalwarebytes();
  InstallEndpointShield();
  Detector detector;
  const Outcome outcome = Detect(detector);
  ASSERT_EQ(outcome.completions, 1);
  ASSERT_TRUE(outcome.listed);
  EXPECT_EQ(outcome.list, (std::vector<std::wstring>{L"Avira|Avira Free Antivirus",
                                                     L"Malwarebytes|Malwarebytes",
                                                     L"Quellix|Quellix Endpoint Shield"}));
  EXPECT_TRUE(outcome.other);
  const std::string& text = outcome.compatibility;
  EXPECT_TRUE(Contains(text, "# compatibility_mode_1='Avira Antivirus'\r\n# compatibility_mode=770 "));
  EXPECT_TRUE(Contains(text, "# compatibility_mode_1='Malwarebytes'\r\n# compatibility_mode=2561 "));
  EXPECT_TRUE(Contains(text, "# compatibility_mode_1='Quellix Endpoint Shield'\r\n# compatibility_mode=8193 "));
  // Endpoint Shield: service stopped (2), current state "and" of stopped and real time on (2),
  // restart not evaluated (3), update and install read (1 and 0: no install date), status
  // bits 1 then four results of 0, edition "full" (2). All scores 100 %.
  uint32_t status = 0xFFFFFF;
  const auto field = [&](int bit, uint32_t value) { status = (status & ~(3u << bit)) | value << bit; };
  field(0, 2);
  field(6, 2);
  field(10, 1);
  field(12, 0);
  field(14, 1);
  for (int bit = 16; bit <= 22; bit += 2) field(bit, 0);
  field(24, 2);
  EXPECT_TRUE(Contains(text, "# compatibility_mode=8193 " + std::to_string(status) + " 100 100 "))
      << text;
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 6u);
}

TEST_F(InstalledProducts, OurOwnProductAloneIsNoOtherProduct) {
  InstallEndpointShield();
  Detector detector;
  const Outcome outcome = Detect(detector);
  ASSERT_EQ(outcome.completions, 1);
  EXPECT_EQ(outcome.list, (std::vector<std::wstring>{L"Quellix|Quellix Endpoint Shield"}));
  EXPECT_FALSE(outcome.other);
}

TEST(DetectAV, UsesADownloadedDatabaseThatVerifies) {
  const test::ServedDatabase served = test::ReadServedDatabase(ServedFolder());
  ASSERT_FALSE(served.file.empty());
  ASSERT_EQ(served.signature.size(), kSignatureBytes);
  int downloads = 0;
  // No carried chunks: only the downloaded copy can make this run.
  Detector detector(
      [&](std::stop_token) -> std::optional<DownloadedDatabase> {
        ++downloads;
        return DownloadedDatabase{served.file, served.signature};
      },
      [] { return std::optional<BuiltInChunks>(); });
  const Outcome outcome = Detect(detector);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(outcome.completions, 1);
  EXPECT_TRUE(outcome.listed);
  EXPECT_EQ(outcome.compatibility, "");
}

TEST(DetectAV, NeverFinishesWithoutADatabase) {
  const test::ServedDatabase served = test::ReadServedDatabase(ServedFolder());
  std::string tampered = served.file;
  tampered[tampered.size() / 2] ^= 0x20;
  Detector detector(
      [&](std::stop_token) -> std::optional<DownloadedDatabase> {
        return DownloadedDatabase{tampered, served.signature};
      },
      [] { return std::optional<BuiltInChunks>(); });
  EXPECT_EQ(detector.GetCompatibilityText(), "# compatibility_mode=crash\r\n");
  detector.Start();
  ASSERT_TRUE(detector.WaitForStarter());
  std::vector<std::wstring> list;
  EXPECT_FALSE(detector.GetResultList(&list));
  EXPECT_FALSE(detector.IsRunning());
  EXPECT_EQ(detector.completions.count(), 0);
  EXPECT_EQ(detector.GetCompatibilityText(), "# compatibility_mode=crash\r\n");
}

// Released while a rule is evaluated (each rule takes 50 ms here, the whole run many seconds):
// the evaluation ends after its current version, nothing is reported, and the report says the
// detection did not finish.
TEST(DetectAV, ReleaseEndsARunningEvaluationSoon) {
  Detector detector;
  detector.ruleTime = 50ms;
  detector.Start();
  ASSERT_GE(detector.rules.WaitFor(1, 60s), 1);
  EXPECT_TRUE(detector.IsRunning());
  EXPECT_EQ(detector.GetCompatibilityText(), "# compatibility_mode=freeze\r\n");
  const auto start = Clock::now();
  detector.Release();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_LT(detector.rules.count(), 40) << "the evaluation went on after the stop";
  EXPECT_FALSE(detector.IsRunning());
  EXPECT_FALSE(detector.IsDone());
  EXPECT_EQ(detector.completions.count(), 0);
  EXPECT_EQ(detector.GetCompatibilityText(), "# compatibility_mode=crash\r\n");
}

// Released while the database comes from a server that sends it slowly (minutes in all): the
// download is closed under the starter, which ends without a database and without a run.
TEST(DetectAV, ReleaseEndsADatabaseDownloadSoon) {
  const std::wstring server = test::TestServerFolder(L"detect_downloads");
  const unsigned port = test::TestServerPort(L"detect_downloads");
  ASSERT_NE(port, 0u) << "qws-server fixture missing";
  const std::wstring folder = server + L"\\content\\special";
  CreateDirectoryW(folder.c_str(), nullptr);
  const size_t size = 64 * 1024 * 100;
  test::WriteFileBytes(folder + L"\\slow.dat", std::string(size, 'D'));
  char hex[32];
  snprintf(hex, sizeof(hex), "%zX", size);
  test::WriteFileBytes(
      folder + L"\\slow.xml",
      std::string("<DETECTAV>\n <DATABASE>\n"
                  "  <ITEM NAME=\"DwnlLink\" VALUE=\"@SERVER@/special/slow.dat\"/>\n"
                  "  <ITEM NAME=\"Size\" VALUE=\"") +
          hex +
          "\"/>\n"
          "  <ITEM NAME=\"Signature\" VALUE=\"c2lnbmF0dXJl\"/>\n </DATABASE>\n</DETECTAV>\n");
  const std::wstring index = L"http://127.0.0.1:" + std::to_wstring(port) + L"/special/slow.xml";

  std::atomic<int> downloaded{-1};
  Detector detector(
      [&](std::stop_token stop) -> std::optional<DownloadedDatabase> {
        DownloadedDatabase database;
        downloaded =
            DownloadDetectionDatabase(database.data, database.signature, index, stop) ? 1 : 0;
        if (downloaded == 0) return std::nullopt;
        return database;
      },
      [] { return std::optional<BuiltInChunks>(); });
  detector.Start();
  // The index has been answered: the starter is on to the database file.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return test::ReadFileBytes(server + L"\\requests.log").find("GET /special/slow.xml 200") !=
               std::string::npos;
      },
      20s));
  const auto start = Clock::now();
  detector.Release();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(downloaded, 0);
  EXPECT_FALSE(detector.IsRunning());
  EXPECT_EQ(detector.rules.count(), 0);
  EXPECT_EQ(detector.completions.count(), 0);
}

}  // namespace
}  // namespace qws
