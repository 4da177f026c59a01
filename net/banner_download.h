// The banner list and its images, fetched from the banner server. The bytes are handed over as
// they are: whoever shows them decodes them.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/download_lists.h"

namespace qws {

inline constexpr uint64_t kBannerListMaxBytes = 100000;
inline constexpr uint64_t kBannerImageMaxBytes = 10000000;

// "http://<banner server>/banner-websweep/?lng=1033".
std::wstring BannerListUrl();
// The address opened when the banner is clicked: destination, "?lng=" and 1033.
std::wstring BannerClickUrl(const std::wstring& destination);

// Both end soon after a stop is requested through `stop`, with nothing.
// The entries of the list at `listUrl`; nothing when it cannot be downloaded or read.
std::optional<std::vector<BannerEntry>> DownloadBannerList(const std::wstring& listUrl,
                                                           std::stop_token stop = {});
// The image bytes of one entry; empty when it has no image or the download failed.
std::string DownloadBannerImage(const BannerEntry& entry, std::stop_token stop = {});

}  // namespace qws
