/*
 * Turns the library's update callbacks into a bar value. OnEvent moves from downloading (phase 1)
 * to finishing (phase 2), and OnAmount counts bytes or finishing steps. Every call ends in
 * Recompute, which maps the raw state onto 0..100 and returns a value scaled by Scale only when
 * that percentage changed.
 */
#include "engine/update_progress.h"

#include <algorithm>

namespace qws {

std::optional<int32_t> UpdateProgress::OnEvent(uint32_t value, int32_t kind, int32_t base) {
  if (kind == 1) {
    if (phase_ == 0) phase_ = 1;
    // Counts at most two download passes; phase 1 is entered only from phase 0, so a later pass
    // never leaves finishing.
    passes_ = std::min(passes_ + 1, 2);
    total_ = value;
    done_ = 0;
  } else if (kind == 2) {
    phase_ = 2;
    finishingSteps_ = 0;
  }
  return Recompute(base, false);
}

std::optional<int32_t> UpdateProgress::OnAmount(uint32_t amount, int32_t base) {
  if (phase_ == 1) done_ += amount;
  else if (phase_ == 2) finishingSteps_ = std::min(finishingSteps_ + 1, 6);
  return Recompute(base, false);
}

std::optional<int32_t> UpdateProgress::Finish(int32_t base) { return Recompute(base, true); }

void UpdateProgress::Reset() { *this = UpdateProgress(); }

std::optional<int32_t> UpdateProgress::Recompute(int32_t base, bool final) {
  if (final) {
    passes_ = 2;
    finishingSteps_ = 6;
  }
  int32_t percentage;
  if (finishingSteps_ > 0) {
    // Finishing wins over the passes: 3 steps give 3*4/6 + 96 = 98, and 6 steps give 100.
    percentage = finishingSteps_ * 4 / 6 + 96;
  } else if (passes_ == 0) {
    percentage = 0;
  } else if (passes_ == 1) {
    percentage = 2;
  } else {
    const float fraction = total_ != 0 ? static_cast<float>(done_) / static_cast<float>(total_) : 0.0f;
    // Only from the second pass on; e.g. 50 of 100 bytes gives 0.5*92 + 4 = 50, and an unannounced
    // total of 0 gives 4.
    percentage = static_cast<int32_t>(fraction * 92.0f + 4.0f);
    // A server that sends more than it announced must not push the bar past the finishing steps.
    percentage = std::min(percentage, 96);
  }
  // Returns nothing on an unchanged value, so callers report each percentage once.
  if (percentage == percentage_) return std::nullopt;
  percentage_ = percentage;
  return Scale(percentage, base);
}

}  // namespace qws
