// The rotating banner of the update and scan pages: a worker loads the banner list and the
// images (the bytes from the banner server, decoded and premultiplied for alpha-blended drawing)
// and then times each banner's turn while the rotator is active. The worker never touches a
// window: it posts each image and each turn to the UI thread, which shows them. Every wait and
// download of the worker ends at a stop, so Stop returns promptly.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/worker.h"
#include "net/banner_download.h"
#include "ui/ui_task.h"

namespace qws {

class BannerRotator {
 public:
  struct Options {
    std::wstring listUrl = BannerListUrl();
    // The length of one second of a banner's duration (shorter in tests).
    std::chrono::milliseconds second{1000};
  };

  BannerRotator();
  explicit BannerRotator(Options options);
  ~BannerRotator();
  BannerRotator(const BannerRotator&) = delete;
  BannerRotator& operator=(const BannerRotator&) = delete;

  // The static control (SS_BITMAP) that shows the banner; set by the page that shows it.
  void SetControl(HWND control);
  void Start();
  void SetActive(bool active);
  // Puts the shown banner into the control at once, when one is shown.
  void ShowCurrent();
  // The destination of the banner shown, empty when none.
  std::wstring CurrentDestination() const;
  // Ends the worker, closing a download under way, and drops its reports not yet shown.
  void Stop();

  // What the UI thread has been told so far. -1 before the first banner is shown.
  int ShownIndex() const { return shown_; }
  // The list and images have been loaded (or failed to load: then the count is 0).
  bool Loaded() const { return loaded_; }
  size_t BannerCount() const { return loaded_ ? banners_.size() : 0; }
  bool HasImage(size_t index) const;

 private:
  struct Banner {
    std::wstring destination;
    ScopedBitmap image;
  };

  void Run(std::stop_token stop, std::weak_ptr<const bool> alive);
  // On the UI thread.
  void Show(int index);

  const Options options_;
  // The UI thread's side: the control, the banners as their images arrive, the one shown.
  HWND control_ = nullptr;
  std::vector<Banner> banners_;
  bool loaded_ = false;
  int shown_ = -1;
  uitask::Alive alive_;
  // The active flag, written by the UI thread and waited for by the worker.
  std::mutex activeLock_;
  std::condition_variable_any activeChanged_;
  bool active_ = false;
  // Last: it stops before the rest goes.
  Worker worker_;
};

}  // namespace qws
