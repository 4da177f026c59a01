/*
 * Builds the download addresses and runs each small download through a new HttpDownloader, so no
 * route or proxy state carries over between calls. The version check and the program copy return
 * the downloader's result code. The database download chains two downloads, the index and then the
 * file it names, and reports only success or failure.
 */
#include "net/small_downloads.h"

#include "base/endpoints.h"
#include "base/u16.h"
#include "net/base64.h"
#include "net/download_lists.h"
#include "net/http_downloader.h"

namespace qws {

std::wstring DownloadBaseUrl() { return ToWide(EndpointUrl(kDownloadEndpoint, u"/special/qws-beta-be/")); }
std::wstring DatabaseIndexUrl() { return ToWide(EndpointUrl(kDownloadEndpoint, u"/special/detectav/detectav.xml")); }

int CheckForNewVersion(const std::wstring& baseUrl, std::stop_token stop) {
  std::string marker;
  // Only the result code matters; the marker's bytes are thrown away.
  return HttpDownloader().Download(baseUrl + L"ver.txt", kVersionMarkerMaxBytes, marker, nullptr,
                                   {}, std::move(stop));
}

namespace {

struct NameParts {
  std::wstring name;
  std::wstring extension;  // with its dot, may be empty
};

NameParts SplitProgramName(const std::wstring& programPath) {
  const size_t slash = programPath.find_last_of(L"\\/");
  const std::wstring file = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
  const size_t dot = file.find_last_of(L'.');
  if (dot == std::wstring::npos) return {file, L""};
  // The dot is searched for in the file name only, so "C:\v1.2\tool" gives the name "tool" and no
  // extension.
  return {file.substr(0, dot), file.substr(dot)};
}

}  // namespace

std::wstring NewVersionTarget(const std::wstring& programPath, const std::wstring& workFolder) {
  // E.g. "C:\apps\Qws.EXE" with work folder "C:\w" gives "C:\w\Qws_upd.exe"; the name keeps its
  // case here.
  return workFolder + L"\\" + SplitProgramName(programPath).name + L"_upd.exe";
}

std::wstring NewVersionUrl(const std::wstring& programPath, const std::wstring& baseUrl) {
  const NameParts parts = SplitProgramName(programPath);
  std::wstring url = baseUrl + parts.name + parts.extension;
  // Only ASCII capitals are lowered, across the base address too: "Qws.EXE" becomes "qws.exe".
  for (wchar_t& c : url)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  return url;
}

int DownloadNewVersion(const std::wstring& programPath, const std::wstring& workFolder,
                       const DownloadProgress& progress, const std::wstring& baseUrl,
                       std::stop_token stop) {
  const std::wstring target = NewVersionTarget(programPath, workFolder);
  std::string program;
  return HttpDownloader().Download(NewVersionUrl(programPath, baseUrl), kNewVersionMaxBytes,
                                   program, &target, progress, std::move(stop));
}

bool DownloadDetectionDatabase(std::string& database, std::string& signature,
                               const std::wstring& indexUrl, std::stop_token stop) {
  // Cleared first, so every failure path leaves both outputs empty.
  database.clear();
  signature.clear();
  std::string indexText;
  if (HttpDownloader().Download(indexUrl, kDatabaseIndexMaxBytes, indexText, nullptr, {}, stop) !=
      kDownloadOk)
    return false;
  const auto index = ReadDatabaseIndex(indexText);
  if (!index) return false;
  std::string body;
  // The index's size is both the length cap and the exact size required, so a longer or a shorter
  // body fails.
  if (HttpDownloader().Download(ToWide(index->link), index->size, body, nullptr, {}, stop) !=
          kDownloadOk ||
      body.size() != index->size)
    return false;
  auto decoded = DecodeBase64(index->signature);
  if (!decoded || decoded->empty()) return false;
  // The outputs are assigned only after every check has passed.
  database = std::move(body);
  signature = std::move(*decoded);
  return true;
}

}  // namespace qws
