#include "report/threat_recorder.h"

#include <tuple>
#include <utility>

#include "report/extension_sample.h"
#include "scanlib/include/qlxs_api.h"

namespace qws {

namespace {

// The path of an advised browser reinstall is compared on this many characters.
constexpr size_t kLowerPathChars = 1023;

constexpr std::u16string_view kMemberSeparator = u" \u00BB ";

// "archive » member" split at its first separator; the member is empty for a plain file.
std::pair<std::u16string, std::u16string> SplitMember(std::u16string_view objectName) {
  const size_t at = objectName.find(kMemberSeparator);
  if (at == std::u16string_view::npos) return {std::u16string(objectName), {}};
  return {std::u16string(objectName.substr(0, at)), std::u16string(objectName.substr(at + kMemberSeparator.size()))};
}

// The member of `object` that the first item naming a threat names; empty when none names one.
// The library logs the archive with the threat first, then the member with the same name again,
// so the member's item contributes no new name.
std::u16string ThreatMember(const ScanLog& log, std::u16string_view object) {
  for (const ScanLogItem& item : log) {
    if (item.result.empty() || item.result.starts_with(u"is OK")) continue;
    const auto [file, member] = SplitMember(item.objectName);
    if (!member.empty() && file == object) return member;
  }
  return {};
}

bool MeansDeleted(std::u16string_view detail) {
  const std::u16string lower = AsciiLower(detail);
  return lower.find(u"cleaned by deleting") != std::u16string::npos ||
         lower.find(u"deleted") != std::u16string::npos;
}

// A report-only scan never cleans, so `cleaned` already says that the user asked for this
// object's cleaning; the flag says that it ends at the restart.
bool DeletedAtRestart(const ObjectResult& outcome) {
  return outcome.infected && outcome.cleaned && (outcome.flags & kRestartRequiredFlag) != 0;
}

}  // namespace

FileFingerprints ThreatRecorder::FingerprintsBeforeCleaning(std::u16string_view object,
                                                            bool isToken) {
  if (isToken) return {};
  FileFingerprints fingerprints = fingerprinter_.SingleObject(object);
  ThreatFileFacts facts;
  facts.file = object;
  facts.sha256 = fingerprinter_.Sha256(object);
  NoteThreatFile(std::u16string(object), std::move(facts));
  return fingerprints;
}

void ThreatRecorder::RecordSingleObject(std::u16string_view object, bool isToken,
                                        const ObjectResult& outcome, const ScanLog& log,
                                        const FileFingerprints& taken, bool sampleExtensions) {
  {
    std::lock_guard<std::mutex> lock(resultsLock_);
    if (outcome.flags & kRestartRequiredFlag) summary_.restartRequired = true;
    summary_.scanned += static_cast<int32_t>(log.size());
  }
  if (log.empty()) return;

  if (!outcome.infected) {
    if (!sampleExtensions || isToken || !IsBrowserExtensionSample(object)) return;
    ThreatRecord sample;
    sample.fileName = object;
    sample.threatName.clear();
    sample.fingerprints = fingerprinter_.SingleObject(object);
    sample.action = kActionSample;
    Append(sample, false);
    return;
  }

  const ThreatNames names = ThreatNamesOf(log);
  ThreatRecord record;
  record.fileName = object;
  record.threatName = names.name;
  record.detail = SingleObjectDetail(log, names, object, isToken);
  record.fingerprints = taken;
  record.action = outcome.cleaned ? kActionCleaned : kActionInfected;
  ThreatFileFacts facts;
  facts.file = object;
  facts.member = ThreatMember(log, object);
  facts.deleteAtRestart = DeletedAtRestart(outcome);
  const bool deletedAtRestart = facts.deleteAtRestart;
  NoteThreatFile(record.fileName, std::move(facts));
  Append(record, deletedAtRestart);

  if (MeansDeleted(record.detail) &&
      AsciiLower(object, kLowerPathChars).find(u"chrome.dll") != std::u16string::npos) {
    std::lock_guard<std::mutex> lock(resultsLock_);
    summary_.browserReinstallAdvised = true;
  }
}

void ThreatRecorder::RecordDirectoryScanObject(const ScanLog& log, int32_t status,
                                               int32_t actionCode) {
  const DirectoryScanThreat threat = ClassifyDirectoryScanEvent(status, actionCode);
  if (threat == DirectoryScanThreat::None || log.empty()) return;
  const ThreatNames names = ThreatNamesOf(log);
  ThreatRecord record;
  record.fileName = DirectoryScanFileName(log, names);
  record.threatName = names.name;
  record.detail = DirectoryScanDetail(log, names);
  // Taken after the library acted: a deleted file gives the placeholders.
  record.fingerprints = fingerprinter_.DirectoryScan(record.fileName);
  record.action = threat == DirectoryScanThreat::Cleaned ? kActionCleaned : kActionInfected;
  ThreatFileFacts facts;
  std::tie(facts.file, facts.member) = SplitMember(record.fileName);
  // Read after the library acted, as the fingerprints are: a deleted file has none.
  facts.sha256 = fingerprinter_.Sha256(facts.file);
  facts.deleteAtRestart = threat == DirectoryScanThreat::Cleaned && actionCode == kDeletedAtRestartAction;
  const bool deletedAtRestart = facts.deleteAtRestart;
  NoteThreatFile(record.fileName, std::move(facts));
  Append(record, deletedAtRestart);
}

void ThreatRecorder::SetRestartRequired() {
  std::lock_guard<std::mutex> lock(resultsLock_);
  summary_.restartRequired = true;
}

void ThreatRecorder::Append(const ThreatRecord& record, bool deletedAtRestart) {
  std::lock_guard<std::mutex> lock(resultsLock_);
  AppendThreatRecord(summary_, record);
  if (deletedAtRestart) cleanedAtRestart_.push_back(record.fileName);
}

void ThreatRecorder::NoteThreatFile(const std::u16string& key, ThreatFileFacts facts) {
  std::lock_guard<std::mutex> lock(resultsLock_);
  const auto [it, added] = summary_.threatFiles.try_emplace(key, facts);
  if (added) return;
  if (!facts.sha256) facts.sha256 = it->second.sha256;
  it->second = std::move(facts);
}

void ThreatRecorder::RecordIncomplete(const ScanLog& log) {
  const std::vector<IncompleteObject> found = IncompleteObjectsOf(log);
  if (found.empty()) return;
  std::lock_guard<std::mutex> lock(resultsLock_);
  MergeIncompleteObjects(summary_.incomplete, found);
}

}  // namespace qws
