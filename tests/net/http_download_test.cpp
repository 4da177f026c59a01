// Downloads from qws-server on loopback: the system connection, the fallback through a real
// proxy (tinyproxy) when the system connection is refused, size limits, the version marker, the
// new program copy and the detection database with its index, and a stop from another thread
// during a download that the server sends slowly.
#include "net/http_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/u16.h"
#include "net/proxy_discovery.h"
#include "net/small_downloads.h"
#include "tests/net/browser_profiles.h"
#include "tests/net/test_server.h"

namespace qws {
namespace {

using test::TestServerFolder;
using test::TestServerPort;

// The loopback address of a fixture server, found by its name, with the given path.
std::wstring ServerUrl(const wchar_t* server, const std::wstring& path) {
  return L"http://127.0.0.1:" + std::to_wstring(TestServerPort(server)) + path;
}

// Puts a file into the server's content folder, creating the folders on the way.
void ServeFile(const wchar_t* server, const std::wstring& relative, const std::string& bytes) {
  // Walks every backslash in relative and creates each leading folder in order. For
  // special\qws-beta-be\ver.txt it creates content\special, then content\special\qws-beta-be. A
  // folder already there only makes CreateDirectoryW fail, and that result is ignored.
  std::wstring path = TestServerFolder(server) + L"\\content";
  size_t start = 0;
  for (size_t slash = relative.find(L'\\'); slash != std::wstring::npos; slash = relative.find(L'\\', slash + 1)) {
    CreateDirectoryW((path + L"\\" + relative.substr(0, slash)).c_str(), nullptr);
    start = slash + 1;
  }
  (void)start;
  test::WriteFileBytes(path + L"\\" + relative, bytes);
}

// Deterministic bytes that vary with position, (i*131) >> 3 truncated to a char: byte 0 is 0, byte
// 1 is 16, byte 2 is 32. The tests compare exact content against them.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  return bytes;
}

class HttpDownloadTest : public testing::Test {
 protected:
  // Every test here needs the downloads server, so a missing port stops the test at once.
  void SetUp() override { ASSERT_NE(TestServerPort(L"downloads"), 0u) << "qws-server fixture missing"; }
  test::BrowserProfiles profiles_;
};

TEST_F(HttpDownloadTest, SystemConnectionNeedsNoDiscovery) {
  const std::string body = Pattern(50000);
  ServeFile(L"downloads", L"special\\direct.bin", body);
  bool asked = false;
  // The discovery callback only records whether it was asked; the direct connection succeeds
  // without asking it, as asked stays false.
  HttpDownloader downloader([&] {
    asked = true;
    return std::vector<ProxyCandidate>();
  });
  ASSERT_TRUE(downloader.available());
  std::string data;
  std::vector<uint64_t> progress;
  // The arguments are the URL, the largest accepted size, the buffer, no target file, and a
  // callback given the running byte count.
  ASSERT_EQ(downloader.Download(ServerUrl(L"downloads", L"/special/direct.bin"), body.size(), data,
                                nullptr, [&](uint64_t received) { progress.push_back(received); }),
            kDownloadOk);
  EXPECT_EQ(data, body);
  ASSERT_FALSE(progress.empty());
  // Counts never go back and end at the full size; the route stays empty because no proxy carried
  // the download.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), body.size());
  EXPECT_FALSE(asked);
  EXPECT_TRUE(downloader.route().empty());
}

TEST_F(HttpDownloadTest, SizeLimitsAndFailures) {
  const std::string body = Pattern(40000);
  ServeFile(L"downloads", L"special\\limit.bin", body);
  const std::wstring url = ServerUrl(L"downloads", L"/special/limit.bin");
  std::string data;
  EXPECT_EQ(HttpDownloader().Download(url, body.size(), data), kDownloadOk) << "exactly the maximum";
  // A maximum one byte below the body's size fails and leaves the buffer empty, though the
  // previous call had filled it.
  EXPECT_EQ(HttpDownloader().Download(url, body.size() - 1, data), kDownloadFailed) << "one byte more";
  EXPECT_TRUE(data.empty());
  // A maximum of zero fails, and so does an empty URL.
  EXPECT_EQ(HttpDownloader().Download(url, 0, data), kDownloadFailed);
  EXPECT_EQ(HttpDownloader().Download(L"", 10, data), kDownloadFailed);
  // A missing file fails even though the server answers with an error page, and no proxy is
  // offered to retry it.
  EXPECT_EQ(HttpDownloader([] { return std::vector<ProxyCandidate>(); })
                .Download(ServerUrl(L"downloads", L"/special/absent.bin"), 1000, data),
            kDownloadFailed)
      << "an error page is no file";
}

TEST_F(HttpDownloadTest, DownloadToFileWritesEveryByte) {
  const std::string body = Pattern(70000);
  ServeFile(L"downloads", L"special\\file.bin", body);
  test::TempFolder folder;
  const std::wstring target = folder / L"copy.bin";
  std::string data;
  ASSERT_EQ(HttpDownloader().Download(ServerUrl(L"downloads", L"/special/file.bin"), 100000, data, &target), kDownloadOk);
  EXPECT_EQ(test::ReadFileBytes(target), body);
  // A target inside a folder that does not exist cannot be written, so the download fails.
  const std::wstring unwritable = folder / L"missing\\copy.bin";
  EXPECT_EQ(HttpDownloader().Download(ServerUrl(L"downloads", L"/special/file.bin"), 100000, data, &unwritable),
            kDownloadFailed);
}

// The system's configured proxy refuses connections; the Firefox profile's proxy (tinyproxy)
// carries the download, and is tried before the system's.
TEST_F(HttpDownloadTest, RefusedSystemConnectionFallsBackToTheBrowsersProxy) {
  const unsigned proxyPort = TestServerPort(L"proxy");
  ASSERT_NE(proxyPort, 0u) << "tinyproxy fixture missing";
  // A server this process has not talked to, so that no kept-open connection can carry it.
  ASSERT_NE(TestServerPort(L"downloads_proxied"), 0u);
  const std::string body = Pattern(30000);
  ServeFile(L"downloads_proxied", L"special\\proxied.bin", body);
  // A port nothing listens on. (Named "localhost": Wine 8's WinINet, after a failed proxy on
  // 127.0.0.1, also fails the next proxy on the same address with another port.)
  profiles_.SetInternetSetting(L"ProxyEnable", 1);
  profiles_.SetInternetSetting(L"ProxyServer", L"localhost:9");
  // The Firefox profile's manual proxy settings point at tinyproxy on 127.0.0.1.
  profiles_.AddFirefoxProfile(L"proxy.default", test::FirefoxManualPrefs("127.0.0.1", static_cast<int>(proxyPort)));

  // Discovery finds both proxies: the Mozilla candidate with priority 50 comes first, and the
  // system's IE one second.
  const auto candidates = DiscoverProxiesForDownload();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].source, u"Mozilla");
  EXPECT_EQ(candidates[0].priority, 50);
  EXPECT_EQ(candidates[1].source, u"IE");

  // Built without a discovery function, the downloader still reaches the proxies once the direct
  // connection is refused. It reports the proxy that worked as its route.
  HttpDownloader downloader;
  std::string data;
  ASSERT_EQ(downloader.Download(ServerUrl(L"downloads_proxied", L"/special/proxied.bin"), body.size(), data), kDownloadOk);
  EXPECT_EQ(data, body);
  EXPECT_TRUE(downloader.triedProxies());
  EXPECT_EQ(downloader.route(), L"127.0.0.1:" + std::to_wstring(proxyPort));
  // tinyproxy's own log shows that the request passed through it.
  const std::string log = test::ReadFileBytes(TestServerFolder(L"proxy") + L"\\tinyproxy.log");
  EXPECT_NE(log.find("/special/proxied.bin"), std::string::npos) << "the request went through tinyproxy";

  // With the Firefox profile gone, only the refusing system proxy is left, so the download fails.
  profiles_.Clear();
  profiles_.SetInternetSetting(L"ProxyEnable", 1);
  profiles_.SetInternetSetting(L"ProxyServer", L"localhost:9");
  EXPECT_EQ(HttpDownloader().Download(ServerUrl(L"downloads_proxied", L"/special/proxied.bin"), body.size(), data),
            kDownloadFailed)
      << "no route works";
}

TEST_F(HttpDownloadTest, VersionMarkerAndNewProgramCopy) {
  const std::wstring base = ServerUrl(L"downloads", L"/special/qws-beta-be/");
  // CheckForNewVersion fetches the ver.txt marker under the base: it fails while the marker is
  // missing and succeeds once it is served.
  EXPECT_EQ(CheckForNewVersion(base), kDownloadFailed) << "no marker yet";
  ServeFile(L"downloads", L"special\\qws-beta-be\\ver.txt", "2.0.2.0\r\n");
  EXPECT_EQ(CheckForNewVersion(base), kDownloadOk);

  // The download URL appends the program's file name, in lower case, to the base. The target is
  // the work folder plus the name's stem and _upd.exe.
  EXPECT_EQ(NewVersionUrl(L"C:\\Program Files\\Q\\Scanner.exe", L"http://h/special/qws-beta-be/"),
            L"http://h/special/qws-beta-be/scanner.exe");
  EXPECT_EQ(NewVersionTarget(L"C:\\Program Files\\Q\\Scanner.exe", L"C:\\work"), L"C:\\work\\Scanner_upd.exe");

  // The copy starts with MZ, the signature of a Windows executable, followed by 120000 pattern
  // bytes.
  const std::string program = "MZ" + Pattern(120000);
  ServeFile(L"downloads", L"special\\qws-beta-be\\scanner.exe", program);
  test::TempFolder work;
  uint64_t bytes = 0;
  const auto count = [&bytes](uint64_t received) { bytes = received; };
  // The progress callback keeps the last count, which must equal the program's size once the copy
  // is written.
  EXPECT_EQ(DownloadNewVersion(L"C:\\Program Files\\Q\\Scanner.exe", work.path(), count, base),
            kDownloadOk);
  EXPECT_EQ(bytes, program.size());
  EXPECT_EQ(test::ReadFileBytes(work / L"Scanner_upd.exe"), program);
  // Other.exe maps to other.exe, which the server does not have.
  EXPECT_EQ(DownloadNewVersion(L"C:\\Q\\Other.exe", work.path(), count, base), kDownloadFailed);
}

TEST_F(HttpDownloadTest, DetectionDatabaseNeedsExactlyItsSize) {
  const std::string database = Pattern(5000);
  ServeFile(L"downloads", L"special\\detectav\\detectav.dat", database);
  ServeFile(L"downloads", L"special\\detectav\\short.dat", database.substr(0, database.size() - 1));
  // Builds an index whose DwnlLink points at file under an @SERVER@ prefix, with the given
  // signature value. The downloader must resolve that prefix to the index's own server for the
  // first case to succeed.
  auto index = [](const char* file, const char* signature) {
    return std::string("<?xml version=\"1.0\"?>\n<DETECTAV>\n <DATABASE>\n"
                       "  <ITEM NAME=\"DwnlLink\" VALUE=\"@SERVER@/special/detectav/") + file + "\"/>\n"
                       "  <ITEM NAME=\"Size\" VALUE=\"1388\"/>\n"
                       "  <ITEM NAME=\"Signature\" VALUE=\"" + signature + "\"/>\n </DATABASE>\n</DETECTAV>\n";
  };
  ServeFile(L"downloads", L"special\\detectav\\detectav.xml", index("detectav.dat", "c2lnbmF0\r\ndXJl"));
  ServeFile(L"downloads", L"special\\detectav\\short.xml", index("short.dat", "c2lnbmF0dXJl"));
  ServeFile(L"downloads", L"special\\detectav\\badsig.xml", index("detectav.dat", "c2ln!mF0dXJl"));

  std::string body, signature;
  // With its CR LF ignored, the first index's signature value yields the string checked below.
  ASSERT_TRUE(DownloadDetectionDatabase(body, signature, ServerUrl(L"downloads", L"/special/detectav/detectav.xml")));
  EXPECT_EQ(body, database);
  EXPECT_EQ(signature, "signature");
  // The failures are a database one byte short of what was served, a signature value with a '!'
  // that cannot be decoded, and an index the server lacks. Each leaves both outputs empty.
  for (const wchar_t* failing : {L"/special/detectav/short.xml", L"/special/detectav/badsig.xml",
                                 L"/special/detectav/none.xml"}) {
    EXPECT_FALSE(DownloadDetectionDatabase(body, signature, ServerUrl(L"downloads", failing))) << failing;
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(signature.empty());
  }
}

TEST_F(HttpDownloadTest, TruncatedTransferFails) {
  // This server cuts the transfer short, so the body never completes and the download fails.
  ASSERT_NE(TestServerPort(L"downloads_truncated"), 0u);
  ServeFile(L"downloads_truncated", L"special\\cut.bin", Pattern(20000));
  std::string data;
  EXPECT_EQ(HttpDownloader([] { return std::vector<ProxyCandidate>(); })
                .Download(ServerUrl(L"downloads_truncated", L"/special/cut.bin"), 20000, data),
            kDownloadFailed);
}

// The server sends this file in 64 KiB pieces with a long pause after each, minutes in all. A
// stop from another thread once the first piece is in, while the next read waits for the
// network, ends each kind of download within a moment as "stopped", with nothing received or
// written; a stop that comes first ends it before it asks the server.
TEST_F(HttpDownloadTest, StopEndsASlowDownloadSoon) {
  using std::chrono::steady_clock;
  using namespace std::chrono_literals;
  ASSERT_NE(TestServerPort(L"downloads_paused"), 0u);
  // The body is 100 pieces of 64 KiB, 6553600 bytes, which the pausing server would take minutes
  // to send.
  constexpr uint64_t kPiece = 64 * 1024;
  const std::string body = Pattern(kPiece * 100);
  ServeFile(L"downloads_paused", L"special\\qws-beta-be\\slow.exe", body);
  const std::wstring base = ServerUrl(L"downloads_paused", L"/special/qws-beta-be/");
  test::TempFolder work;
  // The buffer starts non-empty, so a stopped download into memory is seen to clear it.
  std::string data = "stale";

  struct Case {
    const char* name;
    // Each case takes the progress callback and the stop token, and returns the download's result
    // code.
    std::function<int(const DownloadProgress&, std::stop_token)> run;
  };
  const Case cases[] = {
      {"into memory",
       [&](const DownloadProgress& progress, std::stop_token stop) {
         return HttpDownloader().Download(base + L"slow.exe", body.size(), data, nullptr, progress,
                                          stop);
       }},
      {"the new program copy into a file",
       [&](const DownloadProgress& progress, std::stop_token stop) {
         // Slow.exe maps to slow.exe under the base and would be written as Slow_upd.exe in the
         // work folder.
         return DownloadNewVersion(L"C:\\Q\\Slow.exe", work.path(), progress, base, stop);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    std::mutex lock;
    std::condition_variable arrived;
    uint64_t received = 0;
    // The result starts at a value the checks do not expect, so a result that was never set fails
    // them.
    int result = 99;
    std::thread downloading([&] {
      result = c.run(
          [&](uint64_t bytes) {
            std::lock_guard<std::mutex> guard(lock);
            received = bytes;
            arrived.notify_all();
          },
          stop.get_token());
    });
    {
      std::unique_lock<std::mutex> guard(lock);
      // Waits up to 30 s for the first full piece, so the stop comes while the next read waits out
      // the server's pause.
      EXPECT_TRUE(arrived.wait_for(guard, 30s, [&] { return received >= kPiece; }))
          << "no first piece";
    }
    const auto start = steady_clock::now();
    // Time is measured from the stop to the thread's end; under 2 s shows that the pending read
    // gave way to the stop.
    stop.request_stop();
    downloading.join();
    EXPECT_LT(steady_clock::now() - start, 2s);
    EXPECT_EQ(result, kDownloadStopped);
    // The bytes seen stayed below the full body, so the stop, not the end of the transfer, ended
    // the download.
    EXPECT_LT(received, body.size());
  }
  // Neither case leaves anything behind: the buffer that read stale is emptied, and no program
  // copy is left in the work folder.
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(test::FileExists(work / L"Slow_upd.exe"));

  std::stop_source early;
  // With a token stopped before the call, the version check and the download both return stopped
  // within a second.
  early.request_stop();
  const auto start = steady_clock::now();
  EXPECT_EQ(CheckForNewVersion(base, early.get_token()), kDownloadStopped);
  EXPECT_EQ(HttpDownloader().Download(base + L"slow.exe", body.size(), data, nullptr, {},
                                      early.get_token()),
            kDownloadStopped);
  EXPECT_LT(steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace qws
