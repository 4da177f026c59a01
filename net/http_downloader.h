// Downloads into memory (and optionally a file) with the system's Internet client library,
// loaded at run time: through the system's configured connection first, then through each
// proxy that discovery finds. A fresh helper is made for every download.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "net/proxy_candidate.h"

namespace qws {

inline constexpr int kDownloadOk = 0;
inline constexpr int kDownloadFailed = -1;
// Ended by a stop request before it was complete.
inline constexpr int kDownloadStopped = -2;

// The bytes received so far; called on the downloading thread after each block.
using DownloadProgress = std::function<void(uint64_t received)>;

class HttpDownloader {
 public:
  using ProxySource = std::function<std::vector<ProxyCandidate>()>;

  // `proxies` is asked only when the system connection fails.
  explicit HttpDownloader(ProxySource proxies = DefaultProxySource());

  bool available() const { return available_; }

  // Receives at most `maxLength` bytes (more fails the download) into `data`; with `toFile` the
  // bytes are also written to that file. An answer other than 2xx, or one shorter than its
  // announced length, fails. A stop requested through `stop`, from any thread, closes the
  // request, so that even a blocked read ends.
  // kDownloadOk, kDownloadFailed or kDownloadStopped; on anything but kDownloadOk `data` is empty.
  int Download(const std::wstring& url, uint64_t maxLength, std::string& data,
               const std::wstring* toFile = nullptr, const DownloadProgress& progress = {},
               std::stop_token stop = {});

  // How the last download went out: empty for the system connection, else the proxy's text.
  const std::wstring& route() const { return route_; }
  bool triedProxies() const { return triedProxies_; }

  static ProxySource DefaultProxySource();

 private:
  class Connection;
  int Receive(const std::wstring& url, uint64_t maxLength, std::string& received,
              const DownloadProgress& progress, std::stop_token stop);
  HINTERNET Open(const std::wstring& url, DWORD access, const wchar_t* proxy,
                 Connection& connection);

  ScopedModule wininet_;
  bool available_ = false;
  decltype(&InternetOpenW) open_ = nullptr;
  decltype(&InternetOpenUrlW) openUrl_ = nullptr;
  decltype(&InternetSetOptionW) setOption_ = nullptr;
  decltype(&InternetConnectW) connect_ = nullptr;
  decltype(&HttpOpenRequestW) openRequest_ = nullptr;
  decltype(&HttpSendRequestW) sendRequest_ = nullptr;
  decltype(&InternetReadFile) readFile_ = nullptr;
  // Required for the library to count as available; ScopedInternet closes through the same
  // entry point of the loaded library.
  decltype(&InternetCloseHandle) closeHandle_ = nullptr;
  decltype(&InternetQueryDataAvailable) queryDataAvailable_ = nullptr;
  decltype(&HttpQueryInfoW) queryInfo_ = nullptr;
  ProxySource proxies_;
  std::optional<uint64_t> announcedLength_;  // the answer's Content-Length
  std::wstring route_;
  bool triedProxies_ = false;
};

}  // namespace qws
