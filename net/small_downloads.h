// The small downloads: the version marker and the new program copy (terms page), and the
// detection database with its index and signature (product detection).
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "net/http_downloader.h"

namespace qws {

inline constexpr uint64_t kVersionMarkerMaxBytes = 10000000;
inline constexpr uint64_t kNewVersionMaxBytes = 100000000;
inline constexpr uint64_t kDatabaseIndexMaxBytes = 100000;

// "http://<download server>/special/qws-beta-be/" and the database index's address.
std::wstring DownloadBaseUrl();
std::wstring DatabaseIndexUrl();

// Each returns kDownloadOk, kDownloadFailed or kDownloadStopped (http_downloader.h), and ends
// soon after a stop is requested through `stop`.

// The marker's presence means that a newer version is available (kDownloadOk).
int CheckForNewVersion(const std::wstring& baseUrl = DownloadBaseUrl(), std::stop_token stop = {});

// "<work folder>\<name>_upd.exe" for the running program "<...>\<name>.<ext>", and the source
// address "<base><name>.<ext>" in lower case.
std::wstring NewVersionTarget(const std::wstring& programPath, const std::wstring& workFolder);
std::wstring NewVersionUrl(const std::wstring& programPath, const std::wstring& baseUrl);

// Downloads the new copy into the work folder; `progress` follows it for the progress bar.
int DownloadNewVersion(const std::wstring& programPath, const std::wstring& workFolder,
                       const DownloadProgress& progress,
                       const std::wstring& baseUrl = DownloadBaseUrl(), std::stop_token stop = {});

// The database file named by the index, exactly "Size" bytes, and its decoded signature; false
// on any failure or a stop.
bool DownloadDetectionDatabase(std::string& database, std::string& signature,
                               const std::wstring& indexUrl = DatabaseIndexUrl(),
                               std::stop_token stop = {});

}  // namespace qws
