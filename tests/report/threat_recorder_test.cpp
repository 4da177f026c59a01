/*
 * Checks how ThreatRecorder turns scan outcomes into the summary: the star-separated threat
 * records, the found, cleaned and scanned counts, the restart and browser advice flags, the list
 * of paths cleaned at the restart, and the per-file facts with a SHA-256. Single objects arrive
 * through RecordSingleObject, along with fingerprints that FingerprintsBeforeCleaning took before
 * the cleaning scan could delete the file. Folder scan objects arrive through
 * RecordDirectoryScanObject with the library's status and action codes. Files come from a table in
 * memory, so a test can remove a file between the two steps.
 */
#include "report/threat_recorder.h"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

#include "report/file_fingerprint.h"

namespace qws {
namespace {

// Files by path; a missing path cannot be opened.
class TableFingerprinter : public FileFingerprinter {
 public:
  // Content by exact path; erasing an entry makes every later read of that path fail.
  std::map<std::u16string, std::string> files;
  // Counts SingleObject and DirectoryScan calls only, not Sha256.
  int calls = 0;
  FileFingerprints SingleObject(std::u16string_view path) override {
    ++calls;
    return Compute(path, SingleObjectFingerprints);
  }
  FileFingerprints DirectoryScan(std::u16string_view path) override {
    ++calls;
    return Compute(path, DirectoryScanFingerprints);
  }
  std::optional<std::string> Sha256(std::u16string_view path) override { return Compute(path, FileSha256); }

 private:
  template <class F>
  std::invoke_result_t<F, ByteSource*> Compute(std::u16string_view path, F f) {
    const auto it = files.find(std::u16string(path));
    if (it == files.end()) return f(nullptr);
    MemoryByteSource source(it->second);
    return f(&source);
  }
};

class ThreatRecorderTest : public testing::Test {
 protected:
  ScanSummary summary;
  std::vector<std::u16string> cleanedAtRestart;
  std::mutex lock;
  TableFingerprinter files;
  // Declared last so that the members it is given are constructed before it.
  ThreatRecorder recorder{summary, cleanedAtRestart, lock, files};
};

const char16_t kAbcHash[] = u"A9993E364706816ABA3E25717850C26C9CD0D89D";

TEST_F(ThreatRecorderTest, SingleObjectFoundThenCleaned) {
  const std::u16string path = u"C:\\eicar.com";
  files.files[path] = "abc";
  // Taken before the cleaning scan deletes the file.
  const FileFingerprints taken = recorder.FingerprintsBeforeCleaning(path, false);
  files.files.erase(path);
  const ScanLog log = {{path, u"Eicar-Test-Signature", u"cleaned by deleting", u""}};
  // The outcome reads found, cleaned, restart required; all three together put the path on the
  // restart list.
  recorder.RecordSingleObject(path, false, {true, true, kRestartRequiredFlag}, log, taken, false);

  // Fields in order: object, threat, detail, SHA-1, action C for cleaned, type 0 and the size 3 as
  // fingerprint.
  EXPECT_EQ(summary.threatRecords, std::u16string(path) + u"*Eicar-Test-Signature*cleaned by deleting*" +
                                       kAbcHash + u"*C*0*0000000000000003*");
  EXPECT_EQ(summary.found, 1);
  EXPECT_EQ(summary.cleaned, 1);
  EXPECT_EQ(summary.scanned, 1);
  EXPECT_TRUE(summary.restartRequired);
  EXPECT_FALSE(summary.browserReinstallAdvised);
  EXPECT_EQ(cleanedAtRestart, std::vector<std::u16string>{path});
}

TEST_F(ThreatRecorderTest, TokensHaveNoFingerprintsAndUncleanedThreatsAreInfected) {
  // true marks the object as a token rather than a file path; it gets placeholders without a
  // fingerprinter call.
  EXPECT_EQ(recorder.FingerprintsBeforeCleaning(u"${Startup}", true).hash,
            kHashPlaceholder);
  EXPECT_EQ(files.calls, 0);
  const ScanLog log = {{u"C:\\run.exe", u"is OK", u"", u""},
                       {u"C:\\bad.exe", u"Trojan.A", u"", u"could not clean"}};
  // The threat is recorded under the object's own name ${Startup}, not the log item's path, and
  // its detail comes from the fourth text because the third is empty; the "is OK" item adds to
  // scanned but gives no record.
  recorder.RecordSingleObject(u"${Startup}", true, {true, false, 0}, log, {}, false);
  EXPECT_EQ(summary.threatRecords,
            u"${Startup}*Trojan.A*could not clean*0000000000000000000000000000000000000000*I*-*"
            u"0000000000000000*");
  EXPECT_EQ(summary.found, 1);
  EXPECT_EQ(summary.cleaned, 0);
  EXPECT_EQ(summary.scanned, 2);
  EXPECT_FALSE(summary.restartRequired);
}

TEST_F(ThreatRecorderTest, CleanObjectsOnlyCountTheirLogItems) {
  recorder.RecordSingleObject(u"C:\\a.txt", false, {}, {{u"C:\\a.txt", u"is OK", u"", u""}}, {},
                              true);
  // Infected but without a log: nothing to record.
  recorder.RecordSingleObject(u"C:\\b.txt", false, {true, false, 0}, {}, {}, false);
  EXPECT_EQ(summary.threatRecords, u"");
  EXPECT_EQ(summary.found, 0);
  EXPECT_EQ(summary.scanned, 1);
  EXPECT_TRUE(cleanedAtRestart.empty());
}

TEST_F(ThreatRecorderTest, DeletedChromeLibraryAdvisesReinstallingTheBrowser) {
  // The advice needs the library file in that application folder, matched without regard to case,
  // and an action text that mentions deletion in any case; "cleaned" alone, or another file in the
  // folder, is not enough.
  const struct {
    const char16_t* path;
    const char16_t* action;
    bool advised;
  } cases[] = {
      {u"C:\\Program Files\\Google\\Chrome\\Application\\CHROME.DLL", u"Cleaned By Deleting", true},
      {u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.dll", u"file deleted", true},
      {u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.dll", u"cleaned", false},
      {u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", u"deleted", false},
  };
  for (const auto& c : cases) {
    // A fresh summary and recorder per case, so one case's flag cannot carry into the next.
    ScanSummary fresh;
    std::vector<std::u16string> paths;
    ThreatRecorder one(fresh, paths, lock, files);
    one.RecordSingleObject(c.path, false, {true, true, 0}, {{c.path, u"Win32.Bad", c.action, u""}},
                           {}, false);
    EXPECT_EQ(fresh.browserReinstallAdvised, c.advised);
  }
}

TEST_F(ThreatRecorderTest, ExtensionFilesBecomeSamplesWhenSamplingIsOn) {
  // The last argument turns sampling on; only then is a clean file under an extensions folder
  // recorded, as action S with empty threat and detail, and it counts as neither found nor
  // cleaned.
  const std::u16string script =
      u"C:\\U\\Chrome\\User Data\\Default\\Extensions\\abcdefghijklmnopqrstuvwxyzabcdef\\1\\a.js";
  files.files[script] = "abc";
  const ScanLog clean = {{script, u"is OK", u"", u""}};
  recorder.RecordSingleObject(script, false, {}, clean, {}, false);
  EXPECT_EQ(summary.threatRecords, u"");
  recorder.RecordSingleObject(script, false, {}, clean, {}, true);
  EXPECT_EQ(summary.threatRecords,
            script + u"***" + kAbcHash + u"*S*0*0000000000000003*");
  EXPECT_EQ(summary.found, 0);
  EXPECT_EQ(summary.cleaned, 0);
  EXPECT_TRUE(cleanedAtRestart.empty());
}

TEST_F(ThreatRecorderTest, DirectoryScanRecordsOnlyThreatEvents) {
  files.files[u"C:\\d\\x.exe"] = "abc";
  const ScanLog log = {{u"C:\\d\\x.exe", u"Worm.X", u"", u""}};
  // Status 0 with action 0 is clean, and an empty log gives nothing even with status 10.
  recorder.RecordDirectoryScanObject(log, 0, 0);   // clean
  recorder.RecordDirectoryScanObject({}, 10, 0);   // no log
  EXPECT_EQ(summary.threatRecords, u"");
  // Status 10 with action 0 records the threat as left in place, action I; the directory scan of
  // this text file gives type 0 and a zero checksum field.
  recorder.RecordDirectoryScanObject(log, 10, 0);
  // Action 1 is a deletion done at once: recorded as C, with placeholders because the file is not
  // in the table.
  recorder.RecordDirectoryScanObject({{u"C:\\d\\gone.exe", u"Worm.X", u"deleted", u""}}, 0, 1);
  EXPECT_EQ(summary.threatRecords,
            std::u16string(u"C:\\d\\x.exe*Worm.X**") + kAbcHash + u"*I*0*0000000000000000*" +
                u"C:\\d\\gone.exe*Worm.X*deleted*0000000000000000000000000000000000000000*C*-*"
                u"0000000000000000*");
  EXPECT_EQ(summary.found, 2);
  EXPECT_EQ(summary.cleaned, 1);
  EXPECT_EQ(summary.scanned, 0);  // the folder scan's objects are counted by the scan itself
  EXPECT_TRUE(cleanedAtRestart.empty()) << "one left in place, one deleted at once";
}

// The run after a restart cleans what the list holds: only objects whose cleaning the user asked
// for and the library could finish only at the restart.
TEST_F(ThreatRecorderTest, OnlyObjectsCleanedAtTheRestartAreKeptForIt) {
  const struct {
    const char* what;
    ObjectResult outcome;
    bool kept;
  } singleObjects[] = {
      {"found by the scan and declined or left unchecked", {true, false, 0}, false},
      {"found, with a restart asked for but nothing cleaned", {true, false, kRestartRequiredFlag}, false},
      {"cleaned and deleted at once", {true, true, 0}, false},
      {"cleaned, to be deleted at the restart", {true, true, kRestartRequiredFlag}, true},
      {"clean, with a restart asked for", {false, false, kRestartRequiredFlag}, false},
  };
  for (const auto& c : singleObjects) {
    ScanSummary fresh;
    std::vector<std::u16string> kept;
    ThreatRecorder one(fresh, kept, lock, files);
    one.RecordSingleObject(u"C:\\x.exe", false, c.outcome, {{u"C:\\x.exe", u"Worm.X", u"", u""}}, {}, false);
    EXPECT_EQ(kept, c.kept ? std::vector<std::u16string>{u"C:\\x.exe"} : std::vector<std::u16string>{}) << c.what;
  }

  const struct {
    const char* what;
    int32_t status, actionCode;
    bool kept;
  } folderScanObjects[] = {
      {"left in place", 10, 0, false},
      {"deleted at once", 0, 1, false},
      {"to be deleted at the restart", 0, kDeletedAtRestartAction, true},
      {"clean", 0, 0, false},
  };
  // Only the restart-deletion action code puts the path on the list; status 10 alone or action 1
  // does not.
  for (const auto& c : folderScanObjects) {
    ScanSummary fresh;
    std::vector<std::u16string> kept;
    ThreatRecorder one(fresh, kept, lock, files);
    one.RecordDirectoryScanObject({{u"C:\\d\\x.exe", u"Worm.X", u"", u""}}, c.status, c.actionCode);
    EXPECT_EQ(kept, c.kept ? std::vector<std::u16string>{u"C:\\d\\x.exe"} : std::vector<std::u16string>{}) << c.what;
  }

  // A run as the threat list makes it: the scan reports three threats; the user cleans two of
  // them, one of which goes at the restart, and declines the third.
  const ScanLog held = {{u"C:\\held.com", u"Eicar", u"", u""}};
  const ScanLog gone = {{u"C:\\gone.com", u"Eicar", u"", u""}};
  const ScanLog left = {{u"C:\\left.com", u"Eicar", u"", u""}};
  // First the scan records all three as found and not cleaned, then the cleaning run records the
  // two the user chose; only the one whose deletion waits for the restart ends up on the list.
  for (const ScanLog* log : {&held, &gone, &left})
    recorder.RecordSingleObject(log->front().objectName, false, {true, false, 0}, *log, {}, false);
  recorder.RecordSingleObject(u"C:\\held.com", false, {true, true, kRestartRequiredFlag},
                              {{u"C:\\held.com", u"Eicar", u"will be deleted at restart", u""}}, {}, false);
  recorder.RecordSingleObject(u"C:\\gone.com", false, {true, true, 0},
                              {{u"C:\\gone.com", u"Eicar", u"cleaned by deleting", u""}}, {}, false);
  EXPECT_EQ(cleanedAtRestart, std::vector<std::u16string>{u"C:\\held.com"});
}

const char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(ThreatRecorderTest, ThreatFilesKeepTheSha256ReadBeforeCleaningAndTheMember) {
  const std::u16string zip = u"C:\\in\\a.zip", exe = u"C:\\in\\locked.exe";
  files.files[zip] = "abc";
  // Besides returning fingerprints, this call reads the SHA-256 that the recorder later keeps for
  // the file, since the archive is gone by the time it is recorded.
  const FileFingerprints taken = recorder.FingerprintsBeforeCleaning(zip, false);
  files.files.erase(zip);  // the cleaning scan deletes the archive
  // The second log item names a member inside the archive; the text after the first " » " becomes
  // the member, and the entry stays keyed by the archive path.
  recorder.RecordSingleObject(zip, false, {true, true, 0},
                              {{zip, u"Eicar-Test-Signature", u"cleaned by deleting", u""},
                               {zip + u" \u00BB inner.zip \u00BB eicar.com", u"Eicar-Test-Signature", u"", u""}},
                              taken, false);
  // Deletion only at the next restart; the file could not be read before.
  recorder.FingerprintsBeforeCleaning(exe, false);
  recorder.RecordSingleObject(exe, false, {true, true, kRestartRequiredFlag},
                              {{exe, u"Worm.X", u"will be deleted at restart", u""}}, {}, false);
  // A token object gets an entry under its own name and no digest, though its log item names a
  // file.
  recorder.RecordSingleObject(u"${Memory}", true, {true, false, 0}, {{u"C:\\p.exe", u"Worm.X", u"", u""}}, {},
                              false);

  ASSERT_EQ(summary.threatFiles.size(), 3u);
  const ThreatFileFacts& archive = summary.threatFiles.at(zip);
  EXPECT_EQ(archive.file, zip);
  EXPECT_EQ(archive.member, u"inner.zip \u00BB eicar.com");
  EXPECT_EQ(archive.sha256, kAbcSha256);
  EXPECT_FALSE(archive.deleteAtRestart);
  const ThreatFileFacts& locked = summary.threatFiles.at(exe);
  EXPECT_EQ(locked.member, u"");
  EXPECT_EQ(locked.sha256, std::nullopt);
  EXPECT_TRUE(locked.deleteAtRestart);
  EXPECT_EQ(summary.threatFiles.at(u"${Memory}").sha256, std::nullopt);
}

TEST_F(ThreatRecorderTest, FolderScanThreatFilesAreReadAfterTheLibraryActed) {
  const std::u16string zip = u"C:\\d\\a.zip", member = zip + u" \u00BB docs/x.exe";
  files.files[zip] = "abc";
  // In a folder scan the digest is read when the object is recorded, from the archive path before
  // " » ", which is still in the table; status 10 leaves it in place, so deleteAtRestart stays
  // false.
  recorder.RecordDirectoryScanObject({{member, u"Worm.X", u"", u""}}, 10, 0);
  // Action 2 with a pending deletion: the file is absent, so there is no digest, and the entry is
  // marked for deletion at the restart.
  recorder.RecordDirectoryScanObject({{u"C:\\d\\gone.exe", u"Worm.X", u"will be deleted at restart", u""}}, 0, 2);
  const ThreatFileFacts& left = summary.threatFiles.at(member);
  EXPECT_EQ(left.file, zip);
  EXPECT_EQ(left.member, u"docs/x.exe");
  EXPECT_EQ(left.sha256, kAbcSha256);
  EXPECT_FALSE(left.deleteAtRestart);
  const ThreatFileFacts& gone = summary.threatFiles.at(u"C:\\d\\gone.exe");
  EXPECT_EQ(gone.sha256, std::nullopt);
  EXPECT_TRUE(gone.deleteAtRestart);
}

TEST_F(ThreatRecorderTest, OutsideTextCannotBreakTheRecordFormat) {
  // Star, CR and LF each become '_', so a field can neither split the record nor start a report
  // line; the » separator stays as it is.
  recorder.RecordDirectoryScanObject(
      {{u"C:\\a.zip » evil*name\r\n# found=0", u"Bad*Name", u"", u""}}, 10, 0);
  EXPECT_EQ(summary.threatRecords,
            u"C:\\a.zip » evil_name__# found=0*Bad_Name**"
            u"0000000000000000000000000000000000000000*I*-*0000000000000000*");
}

}  // namespace
}  // namespace qws
