/*
 * Builds the banner server's addresses and fetches the list and images through HttpDownloader,
 * capped at 100000 bytes for the list and 10000000 for an image.
 */
#include "net/banner_download.h"

#include "base/endpoints.h"
#include "base/u16.h"
#include "net/http_downloader.h"

namespace qws {

std::wstring BannerListUrl() { return ToWide(EndpointUrl(kBannerEndpoint, u"/banner-websweep/?lng=1033")); }

std::wstring BannerClickUrl(const std::wstring& destination) { return destination + L"?lng=1033"; }

std::optional<std::vector<BannerEntry>> DownloadBannerList(const std::wstring& listUrl,
                                                           std::stop_token stop) {
  std::string list;
  // Any result other than kDownloadOk, including a stop or an oversized list, yields nothing.
  if (HttpDownloader().Download(listUrl, kBannerListMaxBytes, list, nullptr, {}, std::move(stop)) !=
      kDownloadOk)
    return std::nullopt;
  return ReadBannerList(list);
}

std::string DownloadBannerImage(const BannerEntry& entry, std::stop_token stop) {
  std::string bytes;
  // An entry without an image URL is not downloaded at all.
  if (entry.imageUrl.empty() ||
      HttpDownloader().Download(ToWide(entry.imageUrl), kBannerImageMaxBytes, bytes, nullptr, {},
                                std::move(stop)) != kDownloadOk)
    return {};
  return bytes;
}

}  // namespace qws
