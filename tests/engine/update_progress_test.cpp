/*
 * Checks how update events and received amounts become a bar percentage. A second announced
 * download pass maps its bytes onto 4 to 96, finishing steps then climb one percent per amount
 * report up to 100, and a base squeezes the whole range above itself. Each call returns a new
 * percentage only when the shown value changes.
 */
#include "engine/update_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace qws {
namespace {

TEST(UpdateProgress, DownloadPassesThenFinishingSteps) {
  UpdateProgress progress;
  EXPECT_EQ(progress.OnEvent(1000, 1, 0), 2);  // first pass announced
  EXPECT_FALSE(progress.OnAmount(0, 0)) << "no change, nothing to show";
  EXPECT_EQ(progress.OnEvent(2000, 1, 0), 4);  // second pass, nothing received yet
  EXPECT_EQ(progress.OnAmount(1000, 0), 50);   // 1000/2000 * 92 + 4
  EXPECT_EQ(progress.OnAmount(1000, 0), 96);
  EXPECT_FALSE(progress.OnAmount(500, 0)) << "more than announced stays at 96";
  EXPECT_FALSE(progress.OnEvent(0, 2, 0)) << "finishing starts at 96";
  EXPECT_FALSE(progress.OnAmount(0, 0)) << "the first step still shows 96";
  EXPECT_EQ(progress.OnAmount(0, 0), 97);
}

TEST(UpdateProgress, FinishingStepsAndFinalValue) {
  UpdateProgress progress;
  progress.OnEvent(10, 1, 0);
  progress.OnEvent(10, 1, 0);
  progress.OnEvent(0, 2, 0);
  std::vector<int32_t> shown;
  // Eight reports give five values, 96 through 100; the last three find the bar already at 100 and
  // return nothing.
  for (int i = 0; i < 8; ++i)
    if (auto value = progress.OnAmount(1, 0)) shown.push_back(*value);
  EXPECT_EQ(shown, (std::vector<int32_t>{96, 97, 98, 99, 100}));
  EXPECT_FALSE(progress.Finish(0));
  EXPECT_EQ(progress.percentage(), 100);
}

TEST(UpdateProgress, ZeroTotalShowsFourPercentAndBaseScales) {
  UpdateProgress progress;
  progress.OnEvent(0, 1, 60);
  EXPECT_EQ(progress.OnEvent(0, 1, 60), UpdateProgress::Scale(4, 60));
  EXPECT_FALSE(progress.OnAmount(5000, 60)) << "without a total the bar waits";
  EXPECT_EQ(progress.Finish(60), 100);
  // This fits base + p·(100 − base)/100: 60 + 50·40/100 = 80.
  EXPECT_EQ(UpdateProgress::Scale(50, 60), 80);

  progress.Reset();
  EXPECT_EQ(progress.percentage(), 0);
  EXPECT_EQ(progress.OnEvent(1, 1, 0), 2);
}

}  // namespace
}  // namespace qws
