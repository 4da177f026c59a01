/*
 * Works on target lists held as text, items separated by "|". Expansion replaces drive tokens with
 * the matching drive roots, doubling a fixed capacity until nothing is cut, and the compact form
 * writes "~" for an item's parent when it matches the previous parent ignoring case.
 * TargetsForScan expands and then restores full items, and TargetList keeps only the nonempty
 * ones. The other functions test membership and single objects, track whether the memory item was
 * removed, and build the width-limited line naming the current targets.
 */
#include "targets/target_list.h"

#include <algorithm>
#include <utility>

#include "base/text_token.h"
#include "targets/target_text_case.h"

namespace qws {

namespace {

// Items are compared on this many characters, as the selection dialog stores them.
constexpr size_t kItemCompareChars = 260;
// The smallest buffer the expansion starts with.
constexpr size_t kExpandInitialCapacity = 260;

bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// Every item between "|" separators, empty ones included, so that a rewritten list keeps its
// shape.
std::vector<std::u16string_view> AllItems(std::u16string_view list) {
  // A list "a||b|" gives a, empty, b, empty; an empty list gives one empty item.
  std::vector<std::u16string_view> items;
  size_t start = 0;
  while (true) {
    const size_t bar = list.find(u'|', start);
    items.push_back(list.substr(start, bar == std::u16string_view::npos ? bar : bar - start));
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
  return items;
}

// The inverse of AllItems: joining its output gives the same list back.
std::u16string Join(const std::vector<std::u16string>& items) {
  std::u16string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(u'|');
    out += items[i];
  }
  return out;
}

struct Definition {
  std::u16string_view name;
  std::u16string value;
};

// Replaces every occurrence of each name by its value, in definition order, within the
// capacity of a fixed buffer; false when a value had to be cut.
bool Substitute(std::u16string& text, size_t capacity, const std::vector<Definition>& definitions) {
  bool complete = true;
  for (const Definition& definition : definitions) {
    if (definition.name.empty()) continue;  // would match everywhere, for ever
    for (size_t at = text.find(definition.name); at != std::u16string::npos;
         at = text.find(definition.name)) {
      // Room left for the value so the text stays within capacity - 1 characters: capacity 10 and
      // text "ab" plus a 4-character name (size 6) give 10 - 6 - 1 + 4 = 7, so a 9-character value
      // keeps 7 and the text ends at 9 characters.
      const long long room = static_cast<long long>(capacity) -
                             static_cast<long long>(text.size()) - 1 +
                             static_cast<long long>(definition.name.size());
      size_t keep = definition.value.size();
      if (room < static_cast<long long>(keep)) {
        keep = room > 0 ? static_cast<size_t>(room) : 0;
        complete = false;
      }
      text.replace(at, definition.name.size(), definition.value, 0, keep);
    }
  }
  return complete;
}

void AppendEntry(std::u16string& list, std::u16string_view entry) {
  // Entries are joined by newlines while substituting; ExpandDriveTokens turns every newline into
  // "|" afterwards.
  if (!list.empty()) list.push_back(u'\n');
  list += entry;
}

}  // namespace

bool ExpandDriveTokens(std::u16string& text, size_t capacity, const TargetSystem& system) {
  std::u16string removable, removableBoot, fixed, fixedBoot, remote, all, allBoot;
  for (const DriveRoot& drive : system.Drives()) {
    const std::u16string boot = drive.root + kBootSuffix;
    switch (drive.kind) {
      // Removable and CD drives share one class; remote drives get no boot entry, and kinds not
      // named here appear only in the two All lists.
      case DriveKind::Removable:
      case DriveKind::CdRom:
        AppendEntry(removable, drive.root);
        AppendEntry(removableBoot, boot);
        break;
      case DriveKind::Fixed:
        AppendEntry(fixed, drive.root);
        AppendEntry(fixedBoot, boot);
        break;
      case DriveKind::Remote:
        AppendEntry(remote, drive.root);
        break;
      default:
        break;
    }
    AppendEntry(all, drive.root);
    if (drive.kind != DriveKind::Remote) AppendEntry(allBoot, boot);
  }

  // Only the tokens the text holds; "${DriveAll}" does not occur inside the longer tokens, so
  // each name matches only itself.
  std::vector<Definition> definitions;
  const std::pair<std::u16string_view, std::u16string*> classes[] = {
      {kDriveRemovableToken, &removable}, {kDriveRemovableBootToken, &removableBoot},
      {kDriveFixedToken, &fixed},         {kDriveFixedBootToken, &fixedBoot},
      {kDriveRemoteToken, &remote},       {kDriveAllToken, &all},
      {kDriveAllBootToken, &allBoot},
  };
  for (const auto& [token, value] : classes) {
    // Each buffer is moved out, as each is paired with exactly one token.
    if (Contains(text, token)) definitions.push_back({token, std::move(*value)});
  }

  const bool complete = Substitute(text, capacity, definitions);
  // Also turns any newline already in the text into "|".
  std::replace(text.begin(), text.end(), u'\n', u'|');
  return complete;
}

std::u16string ExpandTargets(std::u16string_view list, const TargetSystem& system) {
  // Only the part before the first NUL counts; without one the whole view is kept.
  list = list.substr(0, list.find(u'\0'));
  // Each attempt starts over from the original list with twice the capacity: a 300-character list
  // tries 301, then 602, then 1204, until nothing was cut.
  size_t capacity = std::max(list.size() + 1, kExpandInitialCapacity);
  while (true) {
    std::u16string text(list);
    if (ExpandDriveTokens(text, capacity, system)) return text;
    capacity *= 2;
  }
}

namespace {

// Both directions of the compact form walk the items alike: a folder's trailing "\" is kept
// aside, and `rewrite` decides an item with a parent part from that part and the last parent.
template <typename Rewrite>
std::u16string RewriteItems(std::u16string_view list, Rewrite rewrite) {
  std::vector<std::u16string> out;
  std::u16string parent;
  for (std::u16string_view item : AllItems(list)) {
    const bool folder = !item.empty() && item.back() == u'\\';
    if (folder) item.remove_suffix(1);
    std::u16string rewritten(item);
    const size_t slash = item.rfind(u'\\');
    // Items without a backslash, empty ones included, stay as written and leave the remembered
    // parent unchanged.
    if (slash != std::u16string_view::npos)
      rewritten = rewrite(item.substr(0, slash), item.substr(slash), parent);
    if (folder) rewritten.push_back(u'\\');
    out.push_back(std::move(rewritten));
  }
  return Join(out);
}

}  // namespace

std::u16string CompactTargets(std::u16string_view list) {
  return RewriteItems(list, [](std::u16string_view itemParent, std::u16string_view name, std::u16string& parent) {
    // C:\a\x|C:\A\y compacts to C:\a\x|~\y; a match keeps the parent as first spelled, so
    // uncompacting gives C:\a\y.
    if (!parent.empty() && EqualsIgnoringCase(parent, itemParent)) return u"~" + std::u16string(name);
    parent = itemParent;
    return std::u16string(itemParent) + std::u16string(name);
  });
}

std::u16string UncompactTargets(std::u16string_view list) {
  return RewriteItems(list, [](std::u16string_view itemParent, std::u16string_view name, std::u16string& parent) {
    // Items written with "~" leave the parent unchanged, so a run of them all take the same one.
    if (itemParent == u"~") {
      // Before any parent is known, "~" has nothing to stand for and stays.
      return parent.empty() ? std::u16string(itemParent) + std::u16string(name) : parent + std::u16string(name);
    }
    parent = itemParent;
    return std::u16string(itemParent) + std::u16string(name);
  });
}

std::u16string TargetsForScan(std::u16string_view pageList, const TargetSystem& system) {
  return UncompactTargets(ExpandTargets(pageList, system));
}

TargetList::TargetList(std::vector<std::u16string> items) {
  // Empty items are dropped.
  for (std::u16string& item : items)
    if (!item.empty()) items_.push_back(std::move(item));
}

TargetList TargetList::FromText(std::u16string_view text) { return TargetList(SplitTargets(text)); }

TargetList TargetListForScan(std::u16string_view pageList, const TargetSystem& system) {
  return TargetList::FromText(TargetsForScan(pageList, system));
}

TargetList TargetListForScan(const TargetList& items, const TargetSystem& system) {
  // Expansion and compact items work on the list's text form: "~\" stands for the parent of the
  // item before it.
  std::u16string text;
  for (const std::u16string& item : items.items()) {
    if (!text.empty()) text += u'|';
    text += item;
  }
  return TargetListForScan(std::u16string_view(text), system);
}

bool TargetListContains(std::u16string_view list, std::u16string_view item) {
  // Only the first 260 characters of each side are compared, ignoring case; "~" items are compared
  // as written, not expanded.
  item = item.substr(0, kItemCompareChars);
  for (std::u16string_view candidate : AllItems(list)) {
    if (EqualsIgnoringCase(candidate.substr(0, kItemCompareChars), item)) return true;
  }
  return false;
}

std::vector<std::u16string> SplitTargets(std::u16string_view list) {
  std::vector<std::u16string> items;
  for (std::u16string_view item : AllItems(list)) {
    if (!item.empty()) items.emplace_back(item);
  }
  return items;
}

bool IsSingleObjectTarget(std::u16string_view item, const TargetSystem& system) {
  // A startup token or boot suffix anywhere in the item, or a memory token at its start, counts
  // without asking the system.
  if (Contains(item, kStartupToken) || Contains(item, kBootSuffix)) return true;
  if (item.starts_with(kMemoryToken)) return true;
  return system.IsExistingNonFolder(item);
}

std::u16string TargetDisplayName(std::u16string_view item, const TargetTexts& texts) {
  if (item == kMemoryToken) return texts.operatingMemory;
  if (item == kStartupToken) return texts.autostartLocations;
  // The fixed-drive class is shown as the entry TextToken picks with index 1 from driveClasses,
  // split at "|".
  if (item == kDriveFixedToken) return TextToken(texts.driveClasses, 1, u'|');
  const size_t boot = item.find(kBootSuffix);
  // A boot suffix at the very start is left as written.
  if (boot != std::u16string_view::npos && boot > 0) {
    return std::u16string(item.substr(0, boot)) + u"Boot sector";
  }
  return std::u16string(item);
}

bool MemoryRemovedAfterChange(std::u16string_view oldList, std::u16string_view newList,
                              bool removedBefore) {
  const auto holdsMemory = [](std::u16string_view list) {
    for (std::u16string_view item : AllItems(list)) {
      if (item == kMemoryToken) return true;
    }
    return false;
  };
  const bool before = holdsMemory(oldList);
  const bool after = holdsMemory(newList);
  // Dropping the memory item sets the flag, adding it clears it, and otherwise the earlier value
  // holds.
  if (before && !after) return true;
  if (!before && after) return false;
  return removedBefore;
}

std::u16string TargetsDisplayText(std::u16string_view list, bool showMemory, bool memoryRemoved,
                                  const TextWidth& width, const TargetTexts& texts) {
  const int baseWidth = width(texts.currentTargets);
  std::u16string names;
  // Uncompacted first so "~" items are shown with their full path.
  for (const std::u16string& item : SplitTargets(UncompactTargets(list))) {
    // The memory item is left out when showMemory is false or memoryRemoved is set.
    if (item == kMemoryToken && (!showMemory || memoryRemoved)) continue;
    std::u16string name = TargetDisplayName(item, texts);
    const std::u16string joined = names.empty() ? std::u16string() : names + u", ";
    // The first name that would overflow is trimmed one character at a time until the line fits,
    // then " ..." ends the list and no later names are tried.
    if (baseWidth + width(joined + name) > kTargetsDisplayMaxWidth) {
      while (!name.empty() && baseWidth + width(joined + name) > kTargetsDisplayMaxWidth) {
        name.pop_back();
      }
      // A name cut away entirely takes its separator with it: the line must still fit.
      names = (name.empty() ? names : joined + name) + u" ...";
      break;
    }
    names = joined + name;
  }

  std::u16string text = texts.currentTargets;
  const size_t slot = text.find(u"%s");
  // Without "%s" in the template it is returned unchanged and no names are shown.
  if (slot != std::u16string::npos) text.replace(slot, 2, u" <I> " + names + u" </I>  ");
  return text;
}

}  // namespace qws
