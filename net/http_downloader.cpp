#include "net/http_downloader.h"

#include <mutex>

#include "base/u16.h"
#include "net/proxy_discovery.h"
#include "net/system_library.h"

namespace qws {

namespace {

constexpr DWORD kReadBlockBytes = 16384;

}  // namespace

// The session and request of one attempt. A stop from another thread closes them, which is
// WinINet's way to end a call blocked on the network; the lock makes that close and the
// attempt's own close each handle once.
class HttpDownloader::Connection {
 public:
  // The handle, now kept here; null when it is null or a stop came first (it is closed then).
  HINTERNET KeepSession(HINTERNET handle) { return Keep(session_, handle); }
  HINTERNET KeepRequest(HINTERNET handle) { return Keep(request_, handle); }

  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    request_.reset();
    session_.reset();
  }

  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    request_.reset();
    session_.reset();
  }

 private:
  HINTERNET Keep(ScopedInternet& slot, HINTERNET handle) {
    ScopedInternet owned(handle);
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || !owned) return nullptr;
    slot = std::move(owned);
    return handle;
  }

  std::mutex lock_;
  ScopedInternet session_, request_;
  bool stopped_ = false;
};

HttpDownloader::ProxySource HttpDownloader::DefaultProxySource() { return DiscoverProxiesForDownload; }

HttpDownloader::HttpDownloader(ProxySource proxies) : proxies_(std::move(proxies)) {
  wininet_ = LoadSystemLibrary(L"wininet.dll");
  available_ = BindEntryPoint(wininet_, "InternetOpenW", open_) &&
               BindEntryPoint(wininet_, "InternetOpenUrlW", openUrl_) &&
               BindEntryPoint(wininet_, "InternetSetOptionW", setOption_) &&
               BindEntryPoint(wininet_, "InternetConnectW", connect_) &&
               BindEntryPoint(wininet_, "HttpOpenRequestW", openRequest_) &&
               BindEntryPoint(wininet_, "HttpSendRequestW", sendRequest_) &&
               BindEntryPoint(wininet_, "InternetReadFile", readFile_) &&
               BindEntryPoint(wininet_, "InternetCloseHandle", closeHandle_) &&
               BindEntryPoint(wininet_, "InternetQueryDataAvailable", queryDataAvailable_) &&
               BindEntryPoint(wininet_, "HttpQueryInfoW", queryInfo_);
  if (!available_) wininet_.reset();
}

// Opens the URL on a new session and returns the request; an HTTP answer other than 2xx counts
// as a failure, so that an error page is never taken for the file.
HINTERNET HttpDownloader::Open(const std::wstring& url, DWORD access, const wchar_t* proxy,
                               Connection& connection) {
  connection.Close();
  const HINTERNET session = connection.KeepSession(open_(L"QWS", access, proxy, nullptr, 0));
  if (!session) return nullptr;
  const HINTERNET request =
      connection.KeepRequest(openUrl_(session, url.c_str(), nullptr, 0, 0, 0));
  if (!request) {
    connection.Close();
    return nullptr;
  }
  DWORD status = 0, size = sizeof(status);
  if (url.rfind(L"http", 0) == 0 &&
      (!queryInfo_(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                   nullptr) ||
       status < 200 || status > 299)) {
    connection.Close();
    return nullptr;
  }
  announcedLength_.reset();
  wchar_t length[32] = L"";
  DWORD lengthSize = sizeof(length);
  if (queryInfo_(request, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr) && length[0]) {
    uint64_t value = 0;
    bool digits = true;
    for (const wchar_t* c = length; *c; ++c) {
      if (*c < L'0' || *c > L'9' || value > (uint64_t{1} << 50)) digits = false;
      else value = value * 10 + static_cast<uint64_t>(*c - L'0');
    }
    if (digits) announcedLength_ = value;
  }
  return request;
}

int HttpDownloader::Receive(const std::wstring& url, uint64_t maxLength, std::string& received,
                            const DownloadProgress& progress, std::stop_token stop) {
  Connection connection;
  // Declared after the connection: its end waits for a stop that is closing the handles.
  const std::stop_callback onStop(stop, [&connection] { connection.Stop(); });
  // After a stop every call on the closed handles fails; that is the stop, not the network.
  const auto failure = [&stop] {
    return stop.stop_requested() ? kDownloadStopped : kDownloadFailed;
  };

  HINTERNET request = Open(url, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, connection);
  if (!request) {
    if (stop.stop_requested()) return kDownloadStopped;
    triedProxies_ = true;
    for (const ProxyCandidate& candidate : proxies_ ? proxies_() : std::vector<ProxyCandidate>()) {
      if (stop.stop_requested()) return kDownloadStopped;
      const std::wstring text = ToWide(CandidateText(candidate));
      request = candidate.host.empty()
                    ? Open(url, INTERNET_OPEN_TYPE_DIRECT, nullptr, connection)
                    : Open(url, INTERNET_OPEN_TYPE_PROXY, text.c_str(), connection);
      if (request) {
        route_ = candidate.host.empty() ? L"DIRECT" : text;
        break;
      }
    }
    if (!request) return failure();
  }

  char block[kReadBlockBytes];
  while (true) {
    DWORD read = 0;
    if (stop.stop_requested() || !readFile_(request, block, kReadBlockBytes, &read))
      return failure();
    if (read == 0) break;
    if (received.size() + read > maxLength) return kDownloadFailed;
    received.append(block, read);
    if (progress) progress(received.size());
  }
  // A closed request can read like the end of the data.
  if (stop.stop_requested()) return kDownloadStopped;
  // A connection that ends early reads like the end of the data too.
  if (announcedLength_ && received.size() != *announcedLength_) return kDownloadFailed;
  return kDownloadOk;
}

int HttpDownloader::Download(const std::wstring& url, uint64_t maxLength, std::string& data,
                             const std::wstring* toFile, const DownloadProgress& progress,
                             std::stop_token stop) {
  data.clear();
  route_.clear();
  triedProxies_ = false;
  if (!available_ || url.empty() || maxLength == 0) return kDownloadFailed;

  std::string received;
  const int result = Receive(url, maxLength, received, progress, std::move(stop));
  if (result != kDownloadOk) return result;

  if (toFile) {
    ScopedHandle file(CreateFileW(toFile->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return kDownloadFailed;
    size_t written = 0;
    while (written < received.size()) {
      DWORD chunk = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(received.size() - written, 1 << 20));
      if (!WriteFile(file.get(), received.data() + written, want, &chunk, nullptr) || chunk == 0)
        return kDownloadFailed;
      written += chunk;
    }
  }
  data = std::move(received);
  return kDownloadOk;
}

}  // namespace qws
