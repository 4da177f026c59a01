// The one way from the settings page's choices to the scan's request: each switch to its
// option, the clean box to the clean mode, the page's compact list to the expanded targets.
#include "ui/pages/scan_choices_request.h"

#include <gtest/gtest.h>

#include "tests/targets/table_target_system.h"

namespace qws {
namespace {

const test::TableTargetSystem kTwoFixed({{u"C:\\", DriveKind::Fixed}, {u"D:\\", DriveKind::Fixed}});

TEST(ScanChoicesRequest, EachChoiceReachesTheRequest) {
  ScanChoices firstLook;
  firstLook.detectSuspicious = true;
  firstLook.scanArchives = true;
  firstLook.antiStealth = true;
  firstLook.targets = L"${Memory}|${Startup}|${DriveFixed}|C:\\A\\x|~\\y";
  const ScanRequest request = ScanRequestOf(firstLook, kTwoFixed);
  EXPECT_EQ(request.options, (ScanOptions{false, false, true, true, true, true}));
  EXPECT_EQ(request.cleanMode, CleanMode::ReportOnly);
  EXPECT_EQ(request.targets,
            TargetList({u"${Memory}", u"${Startup}", u"C:\\", u"D:\\", u"C:\\A\\x", u"C:\\A\\y"}));

  ScanChoices flipped;
  flipped.detectUnwanted = true;
  flipped.detectUnsafe = true;
  flipped.cleanAutomatically = true;
  flipped.targets = L"${DriveRemote}";
  const ScanRequest other = ScanRequestOf(flipped, kTwoFixed);
  EXPECT_EQ(other.options, (ScanOptions{true, true, false, false, true, false}))
      << "self-extracting archives are always scanned";
  EXPECT_EQ(other.cleanMode, CleanMode::Automatic);
  EXPECT_TRUE(other.targets.empty()) << "no network drive here";
}

}  // namespace
}  // namespace qws
