// The texts and looks the threat list, quarantine and result pages build from their data.
#include <gtest/gtest.h>

#include "report/threat_list_export.h"
#include "resources/resource_ids.h"
#include "ui/result_page_logic.h"
#include "ui/row_tip_text.h"

namespace qws {
namespace {

TEST(ThreatListExport, OneLinePerItemAndTheFileIsUtf16WithItsMark) {
  EXPECT_EQ(ThreatListExportText({}), u"");
  std::vector<ThreatListItem> items(2);
  items[0].target = u"C:\\a.com";
  items[0].threatName = u"Eicar-Test-Signature";
  items[0].action = u"cleaned by deleting";
  items[1].target = u"Operating memory";
  items[1].threatName = u"T\u00e9st";
  const std::u16string text = ThreatListExportText(items);
  // Each item becomes target, threat name and action joined by tabs and ended by CRLF. The second
  // item has no action, so its line still keeps the tab before CRLF and the column count stays the
  // same on every line.
  EXPECT_EQ(text, u"C:\\a.com\tEicar-Test-Signature\tcleaned by deleting\r\nOperating memory\tT\u00e9st\t\r\n");
  // Utf16LeFileBytes writes the FF FE mark and then each UTF-16 code unit low byte first, so
  // U+00E9 becomes E9 00 and U+20AC becomes AC 20: 2 + 3 × 2 = 8 bytes. The length is passed
  // explicitly because the embedded zero bytes would otherwise end the literal early.
  EXPECT_EQ(Utf16LeFileBytes(u"A\u00e9\u20ac"), std::string("\xFF\xFE" "A\0\xE9\0\xAC\x20", 8));
  // An empty text still gets the two-byte mark, so the saved file is never zero bytes long.
  EXPECT_EQ(Utf16LeFileBytes(u""), std::string("\xFF\xFE", 2));
}

TEST(ThreatListExport, ObjectsNotFullyScannedFollowTheThreatLines) {
  std::vector<ThreatListItem> items(1);
  items[0].target = u"C:\\a.com";
  items[0].threatName = u"Eicar-Test-Signature";
  const std::u16string threatLines = u"C:\\a.com\tEicar-Test-Signature\t\r\n";
  std::vector<IncompleteObject> incomplete(2);
  incomplete[0].path = u"C:\\zeros.zip";
  incomplete[0].reason = qlxs::IncompleteReason::kLimit;
  incomplete[0].detail = u"the compression ratio limit (100:1)";
  incomplete[1].path = u"C:\\secret.zip";
  incomplete[1].member = u"inner.zip \u00BB secret.exe";
  incomplete[1].reason = qlxs::IncompleteReason::kEncrypted;
  // The section starts with the given header line. The path comes first, and a member chain is
  // joined to it with " » ". kLimit puts "Limit reached: " before its detail, while kEncrypted
  // shows only "Encrypted" and ignores any detail.
  const std::u16string listed = u"Not fully scanned:\r\n"
                                u"C:\\zeros.zip\tLimit reached: the compression ratio limit (100:1)\r\n"
                                u"C:\\secret.zip \u00BB inner.zip \u00BB secret.exe\tEncrypted\r\n";
  const struct {
    const char* name;
    std::vector<ThreatListItem> items;
    std::vector<IncompleteObject> incomplete;
    std::u16string expected;
  } cases[] = {
      {"threats only: the lines as they always were", items, {}, threatLines},
      {"threats and objects not fully scanned", items, incomplete, threatLines + listed},
      {"objects not fully scanned only", {}, incomplete, listed},
      {"nothing", {}, {}, u""},
  };
  // The "nothing" case shows that the header is written only when at least one incomplete object
  // exists. Threat lines always come before the section.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThreatListExportText(c.items, c.incomplete, u"Not fully scanned:"), c.expected);
  }
  // The call without incomplete objects or header gives the same text as passing an empty
  // incomplete list.
  EXPECT_EQ(ThreatListExportText(items), threatLines);
}

TEST(ThreatListExport, SaveFilterFromTheTwoNames) {
  // The names are split on '|', and each one becomes "name (*.ext)" NUL pattern NUL; one extra NUL
  // closes the list. That gives 18+1 + 5+1 + 15+1 + 3+1 + 1 = 46 units, which is why the length is
  // passed explicitly.
  EXPECT_EQ(TextFileFilter(u"Text files|All files"),
            std::u16string(u"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0\0", 46));
  // A table entry without its second name still gives a filter that ends as the dialog wants.
  const std::u16string lone = TextFileFilter(u"Text");
  // Only the double NUL ending is checked here, because the text for a missing second name is not
  // fixed by this test.
  EXPECT_EQ(lone.substr(lone.size() - 2), std::u16string(2, u'\0'));
}

TEST(RowToolTip, HeadersAndCellsApartByEmptyLines) {
  // The headers are split on '|', and each is followed by ":\n" and its cell, with entries
  // separated by a blank line. An empty cell leaves just "Action:\n", and no newline follows the
  // last cell.
  EXPECT_EQ(RowToolTipText(u"Target|Threat name|Action", {u"C:\\a.com", u"Eicar", u""}),
            u"Target:\nC:\\a.com\n\nThreat name:\nEicar\n\nAction:\n");
  // When there are more cells than headers, the extra cell gets an empty header, giving ":\nb".
  EXPECT_EQ(RowToolTipText(u"File", {u"a", u"b"}), u"File:\na\n\n:\nb");
}

TEST(ResultPage, DurationInWholeHoursMinutesAndSeconds) {
  // A second is 10,000,000 ticks, so the input is counted in 100-nanosecond units.
  constexpr int64_t kSecond = 10'000'000;
  EXPECT_EQ(ScanDurationText(0), u"00:00:00");
  // Five minutes plus 0.9999999 s shows as 00:05:00, so fractions of a second are dropped, not
  // rounded.
  EXPECT_EQ(ScanDurationText(5 * 60 * kSecond + kSecond - 1), u"00:05:00");
  EXPECT_EQ(ScanDurationText((3600 + 62) * kSecond), u"01:01:02");
  // The hours do not wrap at 24, and past 99 they simply take more digits.
  EXPECT_EQ(ScanDurationText(30 * 3600 * kSecond), u"30:00:00");
  EXPECT_EQ(ScanDurationText(100 * 3600 * kSecond), u"100:00:00");
  // A negative duration is shown as zero, not with a sign.
  EXPECT_EQ(ScanDurationText(-kSecond), u"00:00:00");
}

// One row of expectations for LookOfResult: the state, title, icon, the three buttons and the
// three optional page parts.
struct LookCase {
  const char* name;
  ResultFigures figures;
  int state;
  unsigned titleId;
  int iconId;
  // 1054, 1055, 1056: label (0 hidden) and choice.
  std::array<std::pair<unsigned, int>, 3> buttons;
  bool uninstall, showList, restartNotice;
};

// Only the counts and the two flags vary. filesScanned is fixed at 10 and every other field keeps
// its default, so stoppedByUser and failed stay false.
ResultFigures Figures(uint32_t infected, uint32_t cleaned, bool automatic, bool restart) {
  ResultFigures f;
  f.filesScanned = 10;
  f.infectedFiles = infected;
  f.cleanedThreats = cleaned;
  f.cleanedAutomatically = automatic;
  f.restartRequired = restart;
  return f;
}

TEST(ResultPage, StatesTitlesButtonsAndChoices) {
  // A hidden button is written as label 0; its choice of -1 is never compared, because the loop
  // skips hidden buttons.
  const std::pair<unsigned, int> hidden{0, -1}, finish{4088, 1}, back{4004, 0};
  const LookCase cases[] = {
      {"nothing found", Figures(0, 0, false, false), 1, 4078, IDR_CLEAN_ICON_PNG, {finish, hidden, hidden}, true, false, false},
      {"nothing found, restart flag", Figures(0, 0, true, true), 1, 4078, IDR_CLEAN_ICON_PNG, {finish, hidden, hidden}, true, false, false},
      {"all cleaned by hand", Figures(3, 3, false, false), 2, 4080, IDR_CLEAN_ICON_PNG, {finish, back, hidden}, true, false, false},
      {"all cleaned automatically", Figures(3, 3, true, true), 2, 4080, IDR_CLEAN_ICON_PNG, {finish, hidden, hidden}, true, true, false},
      {"not all cleaned", Figures(3, 1, false, false), 2, 4079, IDR_THREAT_ICON_PNG, {finish, back, hidden}, true, false, false},
      {"restart needed", Figures(3, 1, false, true), 3, 4079, IDR_THREAT_ICON_PNG,
       {std::pair<unsigned, int>{4089, 2}, {4090, 5}, back}, false, false, true},
      {"restart needed, automatic", Figures(3, 1, true, true), 3, 4079, IDR_THREAT_ICON_PNG,
       {std::pair<unsigned, int>{4089, 2}, {4090, 5}, hidden}, false, true, true},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultLook look = LookOfResult(c.figures);
    EXPECT_EQ(look.state, c.state);
    EXPECT_EQ(look.titleId, c.titleId);
    EXPECT_EQ(look.iconId, c.iconId);
    // The title colour follows the icon, with one value for the clean icon and another for every
    // other case.
    EXPECT_EQ(look.titleColour, c.iconId == IDR_CLEAN_ICON_PNG ? 0x1ABB77u : 0x3942E0u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(look.buttons[i].shown, c.buttons[i].first != 0) << i;
      if (c.buttons[i].first == 0) continue;
      EXPECT_EQ(look.buttons[i].labelId, c.buttons[i].first) << i;
      EXPECT_EQ(look.buttons[i].choice, c.buttons[i].second) << i;
    }
    EXPECT_EQ(look.uninstallShown, c.uninstall);
    EXPECT_EQ(look.showListShown, c.showList);
    EXPECT_EQ(look.restartNoticeShown, c.restartNotice);
    EXPECT_EQ(look.infectedHighlighted, c.figures.infectedFiles > 0);
    // No row here sets stoppedByUser, so every row expects the second status id.
    EXPECT_EQ(look.statusId, c.figures.stoppedByUser ? 4086u : 4087u);
    EXPECT_EQ(look.failureTextId, 0u);
    EXPECT_FALSE(look.notFullyScannedShown);
  }
}

// A scan that could not run or broke off has a state of its own, whatever it counted before:
// the reason in one sentence, "Failed" as its status, and "Back" to the settings beside "Finish".
TEST(ResultPage, AFailedScanSaysWhyAndOffersTheSettingsAgain) {
  // ScanFailure::None falls back to the same text as ScanBrokeOff, so a failed scan never shows an
  // empty reason.
  const struct {
    ScanFailure failure;
    unsigned textId;
    const char* text;
  } reasons[] = {
      {ScanFailure::LibraryNotLoaded, 4129, "The scanning library could not be loaded."},
      {ScanFailure::LibraryReplaced, 4139,
       "The scanning library in the work folder was replaced by another program and could not be restored. "
       "Close other programs or restart the computer, then try again."},
      {ScanFailure::ScannerNotCreated, 4130, "The scanning engine could not be started."},
      {ScanFailure::ModulesNotLoaded, 4131, "The engine modules could not be loaded."},
      {ScanFailure::ScanNotStarted, 4132, "The scan could not be started."},
      {ScanFailure::ScanBrokeOff, 4133, "The scan stopped because of an error."},
      {ScanFailure::None, 4133, "no reason given: an error during the scan"},
  };
  ResultFigures stopped = Figures(0, 0, false, false);
  stopped.stoppedByUser = true;
  const struct {
    const char* name;
    ResultFigures figures;
  } counted[] = {
      {"nothing counted", Figures(0, 0, false, false)},
      {"threats counted before it broke off", Figures(3, 1, true, true)},
      {"stop pressed first", stopped},
  };
  // Each reason is crossed with each set of counts, to show that the failure state wins over any
  // threats counted and over a user stop.
  for (const auto& reason : reasons) {
    EXPECT_EQ(FailureTextId(reason.failure), reason.textId) << reason.text;
    for (const auto& c : counted) {
      SCOPED_TRACE(std::string(reason.text) + ", " + c.name);
      ResultFigures figures = c.figures;
      // Only the failed flag and the reason change; the counts and the restart and automatic flags
      // stay as counted.
      figures.failed = true;
      figures.failure = reason.failure;
      const ResultLook look = LookOfResult(figures);
      EXPECT_EQ(look.state, 4);
      EXPECT_EQ(look.titleId, 4127u);
      EXPECT_EQ(look.iconId, IDR_THREAT_ICON_PNG);
      EXPECT_EQ(look.titleColour, 0x3942E0u);
      // The failed status replaces the stopped or finished status, even in the stop-pressed case.
      EXPECT_EQ(look.statusId, 4128u);
      EXPECT_EQ(look.failureTextId, reason.textId);
      EXPECT_TRUE(look.buttons[0].shown);
      EXPECT_EQ(look.buttons[0].labelId, 4088u);
      EXPECT_EQ(look.buttons[0].choice, kChoiceFinal);
      EXPECT_TRUE(look.buttons[1].shown);
      EXPECT_EQ(look.buttons[1].labelId, 4004u);
      EXPECT_EQ(look.buttons[1].choice, kChoiceSettings);
      EXPECT_FALSE(look.buttons[2].shown);
      EXPECT_FALSE(look.showListShown) << "no threat list after a failed scan";
      EXPECT_FALSE(look.restartNoticeShown);
      // The uninstall link stays visible after a failure, even though counts with the restart flag
      // set would hide it in state 3.
      EXPECT_TRUE(look.uninstallShown);
      EXPECT_EQ(look.infectedHighlighted, figures.infectedFiles > 0);
    }
  }
}

// Objects not scanned completely add their line to whatever the state is; they change nothing
// else.
TEST(ResultPage, ObjectsNotFullyScannedAddTheirLineAndKeepTheState) {
  ResultFigures failed = Figures(0, 0, false, false);
  failed.failed = true;
  failed.failure = ScanFailure::ScanBrokeOff;
  const struct {
    const char* name;
    ResultFigures figures;
  } cases[] = {
      {"nothing found", Figures(0, 0, false, false)},
      {"all cleaned", Figures(3, 3, false, false)},
      {"restart needed", Figures(3, 1, false, true)},
      {"failed", failed},
  };
  IncompleteObject encrypted;
  encrypted.path = u"C:\\secret.zip";
  encrypted.member = u"secret.exe";
  encrypted.reason = qlxs::IncompleteReason::kEncrypted;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultLook without = LookOfResult(c.figures);
    EXPECT_FALSE(without.notFullyScannedShown);
    ResultFigures figures = c.figures;
    // The two entries share a path but differ in member, so the look must not depend on how many
    // entries there are or on duplicated paths.
    figures.notFullyScanned = {encrypted, encrypted};
    figures.notFullyScanned[1].member = u"other.exe";
    const ResultLook with = LookOfResult(figures);
    EXPECT_TRUE(with.notFullyScannedShown);
    // Adding the line must leave every other visible choice unchanged, including the failed state.
    EXPECT_EQ(with.state, without.state);
    EXPECT_EQ(with.titleId, without.titleId);
    EXPECT_EQ(with.iconId, without.iconId);
    EXPECT_EQ(with.statusId, without.statusId);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(with.buttons[i].shown, without.buttons[i].shown) << i;
      EXPECT_EQ(with.buttons[i].choice, without.buttons[i].choice) << i;
    }
  }
}

TEST(ResultPage, QuarantineLinksAndNotices) {
  // Two infected and one cleaned with restart gives state 3, so the restart notice is due
  // alongside the browser notice.
  ResultFigures f = Figures(2, 1, false, true);
  f.quarantineEmpty = false;
  f.quarantineHasUnrestored = true;
  f.browserReinstallAdvised = true;
  ResultLook look = LookOfResult(f);
  EXPECT_TRUE(look.quarantineShown);
  // The remove link depends on unrestored items, separately from the quarantine link.
  EXPECT_TRUE(look.removeQuarantineShown);
  // Both notices have room: each keeps its own place.
  EXPECT_TRUE(look.restartNoticeShown);
  EXPECT_TRUE(look.browserNoticeShown);
  f.quarantineHasUnrestored = false;
  f.browserReinstallAdvised = false;
  look = LookOfResult(f);
  EXPECT_TRUE(look.quarantineShown);
  EXPECT_FALSE(look.removeQuarantineShown);
  EXPECT_FALSE(look.browserNoticeShown);
  // An empty quarantine hides its link whatever the other flags say.
  f.quarantineEmpty = true;
  EXPECT_FALSE(LookOfResult(f).quarantineShown);
}

}  // namespace
}  // namespace qws
