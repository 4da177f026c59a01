#include "ui/banner_rotator.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/u16.h"
#include "ui/png_image.h"

namespace qws {

namespace {

// The banner's bitmap, ready for the control's alpha-blended drawing; empty when the bytes are
// no PNG image.
ScopedBitmap DecodeBannerImage(const std::string& bytes) {
  ScopedBitmap image = LoadPngImage(bytes.data(), bytes.size());
  if (image) PremultiplyAlpha(image.get());
  return image;
}

}  // namespace

BannerRotator::BannerRotator() : BannerRotator(Options()) {}

BannerRotator::BannerRotator(Options options) : options_(std::move(options)) {}

BannerRotator::~BannerRotator() { Stop(); }

void BannerRotator::SetControl(HWND control) { control_ = control; }

void BannerRotator::Start() {
  if (alive_) return;  // started and not stopped
  banners_.clear();
  loaded_ = false;
  shown_ = -1;
  alive_ = uitask::MakeAlive();
  try {
    worker_.Start([this, alive = std::weak_ptr<const bool>(alive_)](std::stop_token stop) {
      Run(stop, alive);
    });
  } catch (const std::system_error&) {
    // No worker, no banner; a later Start may try again.
    worker_.Join();
    alive_.reset();
  }
}

void BannerRotator::SetActive(bool active) {
  {
    std::lock_guard<std::mutex> guard(activeLock_);
    active_ = active;
  }
  activeChanged_.notify_all();
}

void BannerRotator::ShowCurrent() {
  if (loaded_) Show(shown_);
}

std::wstring BannerRotator::CurrentDestination() const {
  if (!loaded_ || shown_ < 0 || static_cast<size_t>(shown_) >= banners_.size()) return {};
  return banners_[static_cast<size_t>(shown_)].destination;
}

void BannerRotator::Stop() {
  worker_.RequestStop();
  worker_.Join();
  // What the worker posted before it ended is not shown any more.
  alive_.reset();
}

bool BannerRotator::HasImage(size_t index) const {
  return loaded_ && index < banners_.size() && banners_[index].image.is_valid();
}

void BannerRotator::Show(int index) {
  if (!control_ || index < 0 || static_cast<size_t>(index) >= banners_.size()) return;
  SendMessageW(control_, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(banners_[static_cast<size_t>(index)].image.get()));
  InvalidateRect(control_, nullptr, TRUE);
  UpdateWindow(control_);
}

void BannerRotator::Run(std::stop_token stop, std::weak_ptr<const bool> alive) {
  const auto report = [&alive](std::function<void()> step) {
    uitask::PostWhileAlive(alive, [step = std::move(step)] { step(); });
  };

  std::vector<int> durations;
  if (const auto entries = DownloadBannerList(options_.listUrl, stop)) {
    for (const BannerEntry& entry : *entries) {
      // Tasks must be copyable, the bitmap is not: it travels in a shared owner, which frees it
      // should the task be dropped.
      auto image =
          std::make_shared<ScopedBitmap>(DecodeBannerImage(DownloadBannerImage(entry, stop)));
      if (stop.stop_requested()) return;
      durations.push_back(std::max(entry.durationSeconds, 0));
      report([this, destination = ToWide(entry.destinationUrl), image] {
        banners_.push_back(Banner{destination, std::move(*image)});
      });
    }
  }
  report([this] { loaded_ = true; });
  if (durations.empty()) return;  // nothing to rotate

  int shown = -1;
  int next = 0;
  std::unique_lock<std::mutex> guard(activeLock_);
  // Nothing turns while the rotator is inactive.
  while (activeChanged_.wait(guard, stop, [this] { return active_; })) {
    if (next != shown) {
      shown = next;
      report([this, shown] {
        shown_ = shown;
        Show(shown);
      });
      continue;
    }
    activeChanged_.wait_for(guard, stop, options_.second * durations[static_cast<size_t>(shown)],
                            [] { return false; });
    if (stop.stop_requested()) return;
    next = (next + 1) % static_cast<int>(durations.size());
  }
}

}  // namespace qws
