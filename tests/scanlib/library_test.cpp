// The scanning library through its exported functions only, loaded by file name as the engine
// bridge loads it: scans, cleaning, quarantine, folder scans, updates against qws-server.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "base/scoped_handle.h"
#include "scanlib/include/qlxs_api.h"
#include "tests/scanlib/container_writers.h"
#include "tests/scanlib/test_samples.h"
#include "tests/support/win_test_support.h"

namespace qws::test {
namespace {

// X-macro naming each export of the interface table once. Library expands it twice: once to
// declare a typed pointer per name and once to bind that pointer by name. A name added here
// therefore gets both a field and a binding. The list holds 44 names, which is the count the first
// test expects in `bound`.
#define QLXS_EXPORTS(X)                                                                           \
  X(qlxs_scanner_update) X(qlxs_scanner_set_update_callbacks) X(qlxs_get_last_error)               \
  X(qlxs_get_api_version_string) X(qlxs_scan_setup_create) X(qlxs_scan_setup_set_clean_mode)       \
  X(qlxs_scanner_create) X(qlxs_scanner_reload) X(qlxs_scanner_info_list_count)                    \
  X(qlxs_scanner_info_list_item) X(qlxs_global_setup_create) X(qlxs_scan_mode_create) X(qlxs_scan) \
  X(qlxs_scan_directory) X(qlxs_scan_log_list_item) X(qlxs_scan_log_list_count)                    \
  X(qlxs_scan_log_list_destroy) X(qlxs_scan_setup_set_default) X(qlxs_scan_setup_compile)          \
  X(qlxs_scan_setup_set_sfx) X(qlxs_scan_setup_set_rtp) X(qlxs_scan_setup_set_archives)            \
  X(qlxs_scan_setup_set_app_unwanted) X(qlxs_scan_setup_set_app_unsafe)                            \
  X(qlxs_scan_setup_set_app_suspicious) X(qlxs_scanner_destroy) X(qlxs_global_setup_destroy)       \
  X(qlxs_scan_setup_destroy) X(qlxs_scan_mode_destroy) X(qlxs_quarantine_log_evaluate)             \
  X(qlxs_quarantine_log_list_destroy) X(qlxs_quarantine_log_list_count)                            \
  X(qlxs_quarantine_log_list_item) X(qlxs_quarantine_restore) X(qlxs_quarantine_delete)            \
  X(qlxs_scan_result_destroy) X(qlxs_ferry_setup_create) X(qlxs_ferry_create)                      \
  X(qlxs_ferry_setup_set) X(qlxs_ferry_start_send_thread) X(qlxs_ferry_add_object)                 \
  X(qlxs_ferry_send) X(qlxs_ferry_destroy) X(qlxs_set_language)

// The library loaded from the build folder, every export bound by name; `bound` counts those of
// the interface table, the optional ones beyond it are bound beside them.
struct Library {
  // Owns the loaded module. When LoadLibraryW fails it holds nothing, the constructor returns
  // early, and every pointer stays null.
  ScopedModule module;
// Each field has the exact type of the function declared in qlxs_api.h and starts null, so an
// export that does not resolve stays null rather than dangling.
#define QLXS_FIELD(name) decltype(&::name) name = nullptr;
  // One pointer per interface name, followed by the two optional exports that are declared and
  // bound outside the table.
  QLXS_EXPORTS(QLXS_FIELD)
  QLXS_FIELD(qlxs_scanner_abort)
  QLXS_FIELD(qlxs_scan_setup_set_threads)
#undef QLXS_FIELD
  int bound = 0;

  // The file is looked up in the build folder, not on the search path. On a failed load the early
  // return leaves `bound` at 0.
  explicit Library(const wchar_t* file) : module(LoadLibraryW((BinFolder() + L"\\" + file).c_str())) {
    if (!module) return;
// Each name is resolved by its own string through GetProcAddress. The cast goes through void* to
// reach the typed pointer. `bound` gains one for each name that resolves, so an absent export
// lowers the count instead of failing the load.
#define QLXS_BIND(name)                                                                       \
  name = reinterpret_cast<decltype(name)>(reinterpret_cast<void*>(GetProcAddress(module.get(), #name))); \
  bound += name != nullptr;
    // Expands the bind for the 44 table names. The two optional ones follow separately, so they
    // never add to `bound`.
    QLXS_EXPORTS(QLXS_BIND)
#undef QLXS_BIND
    qlxs_scanner_abort = reinterpret_cast<decltype(qlxs_scanner_abort)>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "qlxs_scanner_abort")));
    // Bound like qlxs_scanner_abort. The parallel and stop tests call it through this pointer
    // without a null check.
    qlxs_scan_setup_set_threads = reinterpret_cast<decltype(qlxs_scan_setup_set_threads)>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "qlxs_scan_setup_set_threads")));
  }
};

// Function-local static: the library is loaded on the first call and then shared by every test and
// helper in this program. Only the `_a` variant is used this way; the plain one is loaded
// separately where it is tested.
Library& Lib() {
  static Library library(L"qlxs_apiW_a.dll");
  return library;
}

// Maps a host path onto the Z: drive and turns every '/' into '\\'. For example "/tmp/fix" becomes
// "Z:\\tmp\\fix". Each byte is widened on its own, so non-ASCII bytes are not decoded as UTF-8.
std::wstring UnixToWine(const std::string& path) {
  std::wstring out = L"Z:";
  for (char c : path) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}

// Copies only the plain files of one folder level; subfolders are skipped. The ASSERTs return from
// this helper alone, and the calling test goes on. CopyFileW with FALSE overwrites a file already
// at the target.
void CopyFolder(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW((from + L"\\*").c_str(), &found));
  ASSERT_TRUE(find.is_valid()) << "no module set in " << std::string(from.begin(), from.end());
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // A failure to copy any file stops the copy at that file.
      ASSERT_TRUE(CopyFileW((from + L"\\" + found.cFileName).c_str(), (to + L"\\" + found.cFileName).c_str(), FALSE));
    }
  } while (FindNextFileW(find.get(), &found));
}

// Points at QWS_HOST_BUILD_DIR/modules/<set>, for example the "dev" or "stale" set, as a Z: path.
std::wstring HostModules(const char* set) { return UnixToWine(std::string(QWS_HOST_BUILD_DIR "/modules/") + set); }

// wcsncpy writes at most units-1 characters and pads shorter text with zeros. When the text fills
// the field, the last unit is left as it was, so termination depends on what the field held
// before.
void Put(wchar_t* field, size_t units, const std::wstring& text) { wcsncpy(field, text.c_str(), units - 1); }

// Owning copies of one log item's four strings.
struct LogItem {
  std::wstring object, result, action, extra;
};

// Copies every item out of the list so the strings outlive qlxs_scan_log_list_destroy, which Scan
// calls right after. The count is asked again on each pass of the loop.
std::vector<LogItem> Items(const qlxs_scan_log_list* log) {
  std::vector<LogItem> items;
  for (uint32_t i = 0; i < Lib().qlxs_scan_log_list_count(log); ++i) {
    const qlxs_scan_log_item* item = Lib().qlxs_scan_log_list_item(log, i);
    // item's fields are converted to std::wstring here, which is what lets the copies survive the
    // list.
    items.push_back({item->object, item->result, item->action, item->extra});
  }
  return items;
}

// A scanner on a fresh base folder; with a module set copied into its modules folder.
class Scanner {
 public:
  // `base_` is constructed before this body runs, so its path is ready for the four folders. All
  // four point below the temporary base, so scanners never share a quarantine or modules folder.
  // The module set is copied before qlxs_scanner_create. With `modules` null no Modules folder is
  // made, and the abort test relies on that.
  explicit Scanner(const char* modules = "dev", const std::wstring& update_url = L"") {
    auto& lib = Lib();
    setup_ = lib.qlxs_global_setup_create();
    Put(setup_->base_folder, QLXS_FOLDER_CHARS, base_.path());
    Put(setup_->modules_folder, QLXS_FOLDER_CHARS, base_.path() + L"\\Modules\\");
    Put(setup_->quarantine_folder, QLXS_FOLDER_CHARS, base_.path() + L"\\Quarantine\\");
    Put(setup_->ferry_cache_folder, QLXS_FOLDER_CHARS, base_.path() + L"\\Ferry_Cache\\");
    Put(setup_->update_url, QLXS_URL_CHARS, update_url);
    // Without a set, reload later fails with QLXS_E_NO_MODULES, as the first test checks.
    if (modules) CopyFolder(HostModules(modules), base_.path() + L"\\Modules");
    scanner_ = lib.qlxs_scanner_create(setup_, QLXS_SCANNER_VERSION);
  }
  // Tears down in reverse dependency order. The per-scan setup and the ferry go first, then the
  // scanner, and last the global setup it was created from.
  ~Scanner() {
    auto& lib = Lib();
    if (setup_for_scan_) lib.qlxs_scan_setup_destroy(setup_for_scan_);
    lib.qlxs_ferry_send(scanner_);
    lib.qlxs_ferry_destroy(scanner_);
    lib.qlxs_scanner_destroy(scanner_);
    lib.qlxs_global_setup_destroy(setup_);
  }
  qlxs_scanner* get() const { return scanner_; }
  const std::wstring& base() const { return base_.path(); }
  std::wstring operator/(const std::wstring& name) const { return base_ / name; }

  // Queries the modules entry of the scanner's info. A failed query gives 0xFFFFFFFF. A scanner
  // with no modules still answers, with build 0.
  uint32_t Build() {
    qlxs_scanner_info info{};
    return Lib().qlxs_scanner_info_list_item(scanner_, QLXS_INFO_MODULES, &info) == 0 ? info.build : 0xFFFFFFFF;
  }

  // Replaces any earlier scan setup, destroying it first. A pointer returned by an earlier call is
  // invalid after the next one, and Scan without a setup calls this itself. Unsafe and suspicious
  // applications stay off, real-time protection is on and the clean mode is clean. Compile comes
  // after every setter.
  qlxs_scan_setup* Setup(bool unwanted = false, bool archives = true, bool sfx = true) {
    auto& lib = Lib();
    if (setup_for_scan_) lib.qlxs_scan_setup_destroy(setup_for_scan_);
    setup_for_scan_ = lib.qlxs_scan_setup_create(scanner_);
    lib.qlxs_scan_setup_set_default(setup_for_scan_, QLXS_SETUP_DEFAULT);
    lib.qlxs_scan_setup_set_app_unwanted(setup_for_scan_, unwanted);
    lib.qlxs_scan_setup_set_app_unsafe(setup_for_scan_, 0);
    lib.qlxs_scan_setup_set_archives(setup_for_scan_, archives);
    lib.qlxs_scan_setup_set_rtp(setup_for_scan_, 1);
    lib.qlxs_scan_setup_set_sfx(setup_for_scan_, sfx);
    lib.qlxs_scan_setup_set_app_suspicious(setup_for_scan_, 0);
    lib.qlxs_scan_setup_set_clean_mode(setup_for_scan_, QLXS_CLEAN_MODE_CLEAN);
    lib.qlxs_scan_setup_compile(setup_for_scan_);
    return setup_for_scan_;
  }

  // What one qlxs_scan reports. If the library returns no result object, the counts and flags stay
  // zero, and the log items are still read.
  struct Outcome {
    int32_t infected = 0, cleaned = 0;
    uint32_t flags = 0;
    std::vector<LogItem> items;
  };
  // One object in log-only (clean = false) or clean mode.
  Outcome Scan(const std::wstring& path, bool clean, qlxs_scan_setup* setup = nullptr) {
    // `clean` and `log_clean` are always set opposite: a log-only scan asks for what would be
    // cleaned instead of cleaning. The path is passed as both of the first two arguments.
    auto& lib = Lib();
    qlxs_scan_mode* mode = lib.qlxs_scan_mode_create();
    mode->clean = clean;
    mode->log_clean = !clean;
    qlxs_scan_result* result = nullptr;
    qlxs_scan_log_list* log = nullptr;
    // A null setup builds a fresh default one through Setup(), which also drops any setup made
    // before.
    lib.qlxs_scan(path.c_str(), path.c_str(), setup ? setup : Setup(), mode, &result, &log);
    Outcome outcome;
    // With a null result the counts and flags keep their zero defaults.
    if (result) outcome = {result->infected, result->cleaned, result->flags, {}};
    // The log is read before its list is destroyed two lines below.
    outcome.items = Items(log);
    lib.qlxs_scan_result_destroy(result);
    lib.qlxs_scan_log_list_destroy(log);
    lib.qlxs_scan_mode_destroy(mode);
    return outcome;
  }

 private:
  TempFolder base_;
  qlxs_global_setup* setup_ = nullptr;
  qlxs_scanner* scanner_ = nullptr;
  qlxs_scan_setup* setup_for_scan_ = nullptr;
};

// Both variants must bind all 44 table exports and both optional ones. The plain variant is then
// shown to refuse the memory target in both scan entry points.
TEST(Library, ExportsAllFunctionsAndLoadsTheModules) {
  for (const wchar_t* file : {L"qlxs_apiW.dll", L"qlxs_apiW_a.dll"}) {
    Library library(file);
    EXPECT_EQ(library.bound, 44) << "in " << std::string(file, file + wcslen(file));
    EXPECT_NE(library.qlxs_scanner_abort, nullptr) << "in " << std::string(file, file + wcslen(file));
    EXPECT_NE(library.qlxs_scan_setup_set_threads, nullptr) << "in " << std::string(file, file + wcslen(file));
  }
  {
    // The plain variant has neither the memory scan nor the library's folder walk.
    Library plain(L"qlxs_apiW.dll");
    qlxs_scan_mode* memory = plain.qlxs_scan_mode_create();
    memory->targets = QLXS_TARGETS_MEMORY;
    qlxs_scan_result* result = nullptr;
    qlxs_scan_log_list* log = nullptr;
    // With the memory target, the plain variant fails qlxs_scan at once with -1, even with empty
    // paths and no setup.
    EXPECT_EQ(plain.qlxs_scan(L"", L"", nullptr, memory, &result, &log), -1);
    EXPECT_EQ(plain.qlxs_get_last_error(), QLXS_E_NOT_SUPPORTED);
    qlxs_scan_dir_callbacks callbacks{5, 0x7FFFFFFF, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The folder scan reports this refusal through a 0 return and the last error, unlike
    // qlxs_scan's -1.
    EXPECT_EQ(plain.qlxs_scan_directory(L"C:\\", &callbacks, nullptr, memory, &result, nullptr), 0);
    EXPECT_EQ(plain.qlxs_get_last_error(), QLXS_E_NOT_SUPPORTED);
    plain.qlxs_scan_mode_destroy(memory);
  }
  // A default scanner gets the "dev" set. It must reload, report the dev set's build, and carry
  // "antistealth" in the API version string.
  Scanner scanner;
  ASSERT_NE(scanner.get(), nullptr);
  EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  EXPECT_EQ(scanner.Build(), 22990u);
  EXPECT_NE(std::wstring(Lib().qlxs_get_api_version_string()).find(L"antistealth"), std::wstring::npos);

  // No module set at all: reload fails with QLXS_E_NO_MODULES and the build query answers 0.
  Scanner empty(nullptr);
  EXPECT_EQ(Lib().qlxs_scanner_reload(empty.get()), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_NO_MODULES);
  EXPECT_EQ(empty.Build(), 0u);
}

// Walks one file through detection, cleaning, quarantine and restore. It checks that a log-only
// scan leaves the file in place and that restore refuses to overwrite.
TEST(Library, EicarInLogOnlyModeThenCleanedQuarantinedAndRestored) {
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::wstring file = scanner / L"eicar.com";
  WriteFileBytes(file, Eicar());

  // A log-only scan reports the threat but cleans nothing, and the file stays.
  Scanner::Outcome found = scanner.Scan(file, false);
  EXPECT_EQ(found.infected, 1);
  EXPECT_EQ(found.cleaned, 0);
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].object, file);
  EXPECT_EQ(found.items[0].result, L"Eicar-Test-Signature");
  EXPECT_TRUE(FileExists(file));

  WriteFileBytes(scanner / L"clean.txt", "nothing to see");
  Scanner::Outcome clean = scanner.Scan(scanner / L"clean.txt", false);
  EXPECT_EQ(clean.infected, 0);
  ASSERT_EQ(clean.items.size(), 1u);
  // Only the first five characters are compared, so both "is OK" and a longer "is OK (...)" result
  // pass.
  EXPECT_EQ(clean.items[0].result.substr(0, 5), L"is OK");

  // Clean mode deletes the file and records it as one quarantine item, which the evaluation below
  // finds.
  Scanner::Outcome cleaned = scanner.Scan(file, true);
  EXPECT_EQ(cleaned.infected, 1);
  EXPECT_EQ(cleaned.cleaned, 1);
  ASSERT_FALSE(cleaned.items.empty());
  EXPECT_EQ(cleaned.items[0].action, L"cleaned by deleting");
  EXPECT_FALSE(FileExists(file));

  auto& lib = Lib();
  qlxs_quarantine_log_list* list = nullptr;
  ASSERT_EQ(lib.qlxs_quarantine_log_evaluate(scanner.get(), &list), 0);
  ASSERT_EQ(lib.qlxs_quarantine_log_list_count(list), 1u);
  const qlxs_quarantine_item* item = lib.qlxs_quarantine_log_list_item(list, 0);
  EXPECT_EQ(std::wstring(item->former_path), file);
  EXPECT_EQ(std::wstring(item->threat_name), L"Eicar-Test-Signature");
  // The item's id is copied out in two 32-bit halves because `item` points into the list destroyed
  // next. Restore and delete take the halves.
  const uint32_t low = item->id_low, high = item->id_high;
  lib.qlxs_quarantine_log_list_destroy(list);
  // The quarantine holds no readable copy of the threat.
  EXPECT_EQ(scanner.Scan(scanner / L"Quarantine", false).infected, 0);

  // A different file at the former path is never overwritten, and the item stays.
  WriteFileBytes(file, "a new file with the same name");
  // Restore refuses while a different file sits at the former path: it returns -1, sets
  // QLXS_E_QUARANTINE_OCCUPIED and leaves that file's bytes alone.
  EXPECT_EQ(lib.qlxs_quarantine_restore(scanner.get(), low, high, file.c_str()), -1);
  EXPECT_EQ(lib.qlxs_get_last_error(), QLXS_E_QUARANTINE_OCCUPIED);
  EXPECT_EQ(ReadFileBytes(file), "a new file with the same name");
  ASSERT_TRUE(DeleteFileW(file.c_str()));

  // With the path free, restore writes back the original bytes. The quarantine item remains until
  // it is deleted.
  ASSERT_EQ(lib.qlxs_quarantine_restore(scanner.get(), low, high, file.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(file), Eicar());
  // After deletion the list is empty, and restoring the same id fails with
  // QLXS_E_QUARANTINE_NOT_FOUND.
  EXPECT_EQ(lib.qlxs_quarantine_delete(scanner.get(), low, high), 0);
  ASSERT_EQ(lib.qlxs_quarantine_log_evaluate(scanner.get(), &list), 0);
  EXPECT_EQ(lib.qlxs_quarantine_log_list_count(list), 0u);
  lib.qlxs_quarantine_log_list_destroy(list);
  EXPECT_EQ(lib.qlxs_quarantine_restore(scanner.get(), low, high, file.c_str()), -1);
  EXPECT_EQ(lib.qlxs_get_last_error(), QLXS_E_QUARANTINE_NOT_FOUND);
}

// Two cleaned files leave two .qit items. One item loses its last byte and a junk .qit is added.
// The evaluation still succeeds and lists only the intact item.
TEST(Library, DamagedQuarantineItemsAreSkipped) {
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  for (const wchar_t* name : {L"a.com", L"b.com"}) {
    WriteFileBytes(scanner / name, Eicar());
    // Each file must be cleaned so that each leaves its own item.
    ASSERT_EQ(scanner.Scan(scanner / name, true).cleaned, 1);
  }
  WIN32_FIND_DATAW found;
  // The first .qit the search yields is the one truncated; either item serves.
  ScopedFindHandle find(FindFirstFileW((scanner / L"Quarantine\\*.qit").c_str(), &found));
  ASSERT_TRUE(find.is_valid());
  const std::wstring damaged = scanner / (L"Quarantine\\" + std::wstring(found.cFileName));
  std::string bytes = ReadFileBytes(damaged);
  // Rewrites the file one byte shorter. This is enough for the evaluation to drop it.
  WriteFileBytes(damaged, bytes.substr(0, bytes.size() - 1));
  WriteFileBytes(scanner / L"Quarantine\\junk.qit", "not an item");
  qlxs_quarantine_log_list* list = nullptr;
  ASSERT_EQ(Lib().qlxs_quarantine_log_evaluate(scanner.get(), &list), 0);
  EXPECT_EQ(Lib().qlxs_quarantine_log_list_count(list), 1u);
  Lib().qlxs_quarantine_log_list_destroy(list);
}

// Unwanted applications count only when switched on. A nested archive names the threat by its
// member path, and archive cleaning and limits are checked.
TEST(Library, UnwantedOnlyWhenSwitchedOnAndArchivesNamedByMember) {
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::wstring pua = scanner / L"toolbar.exe";
  WriteFileBytes(pua, UnwantedSample());
  // The first Setup argument is the unwanted switch: off gives no detection, on gives the PUA
  // name.
  EXPECT_EQ(scanner.Scan(pua, false, scanner.Setup(false)).infected, 0);
  Scanner::Outcome on = scanner.Scan(pua, false, scanner.Setup(true));
  EXPECT_EQ(on.infected, 1);
  ASSERT_FALSE(on.items.empty());
  EXPECT_EQ(on.items[0].result, L"PUA.Qws.TestSample-Unwanted");

  const std::wstring zip = scanner / L"outer.zip";
  // outer.zip holds a clean text file and inner.zip, which holds the EICAR file.
  WriteFileBytes(zip, MakeZip({{"notes.txt", "hi"}, {"inner.zip", MakeZip({{"eicar.com", Eicar()}}, true)}}, true));
  // With archives switched off (second Setup argument), nothing inside the zip is seen.
  EXPECT_EQ(scanner.Scan(zip, false, scanner.Setup(false, false)).infected, 0);
  Scanner::Outcome nested = scanner.Scan(zip, false);
  EXPECT_EQ(nested.infected, 1);
  ASSERT_EQ(nested.items.size(), 2u);
  EXPECT_EQ(nested.items[0].object, zip);
  EXPECT_EQ(nested.items[1].object, zip + L" \u00BB inner.zip \u00BB eicar.com");
  EXPECT_EQ(nested.items[1].result, L"Eicar-Test-Signature");
  // Cleaning a threat inside an archive removes the archive.
  EXPECT_EQ(scanner.Scan(zip, true).cleaned, 1);
  EXPECT_FALSE(FileExists(zip));

  const std::wstring bomb = scanner / L"bomb.zip";
  // 16 << 20 is 16,777,216 zero bytes. They compress far past the 100:1 ratio named in `extra`, so
  // the file is logged as not scanned completely and not infected.
  WriteFileBytes(bomb, MakeZip({{"zeros.bin", std::string(16 << 20, '\0')}}, true));
  Scanner::Outcome stopped = scanner.Scan(bomb, false);
  EXPECT_EQ(stopped.infected, 0);
  ASSERT_EQ(stopped.items.size(), 1u);
  EXPECT_EQ(stopped.items[0].object, bomb);
  EXPECT_EQ(stopped.items[0].result, L"is OK (not scanned completely)");
  EXPECT_EQ(stopped.items[0].extra, L"limit: the compression ratio limit (100:1)");

  // An encrypted member and a file that cannot be opened are named with their reasons.
  const std::wstring locked = scanner / L"locked.zip";
  // A one-byte member written as encrypted. The member is logged with its reason, and the
  // archive's own item is still plain "is OK".
  WriteFileBytes(locked, MakeZip({{"secret.exe", "x"}}, false, 0x0001));
  Scanner::Outcome encrypted = scanner.Scan(locked, false);
  ASSERT_EQ(encrypted.items.size(), 2u);
  EXPECT_EQ(encrypted.items[0].object, locked + L" \u00BB secret.exe");
  EXPECT_EQ(encrypted.items[0].extra, L"encrypted: traditional PKWARE encryption");
  EXPECT_EQ(encrypted.items[1].result, L"is OK") << "the archive itself was read whole";
  // A path that does not exist is not an error of the scan: it yields one item, "not scanned
  // completely", whose extra starts with the unreadable reason.
  Scanner::Outcome missing = scanner.Scan(scanner / L"missing.exe", false);
  ASSERT_EQ(missing.items.size(), 1u);
  EXPECT_EQ(missing.items[0].result, L"is OK (not scanned completely)");
  // rfind(prefix, 0) == 0 checks only that `extra` begins with the text; a detail may follow it.
  EXPECT_EQ(missing.items[0].extra.rfind(L"unreadable: could not be opened", 0), 0u) << missing.items[0].extra;
}

// Containers of every kind through the exports: the threat named by its member path, the
// outer file cleaned; encrypted members and bombs named as not scanned completely.
TEST(Library, ContainersOfEveryKindAreNamedByMemberAndIncompleteOnesByReason) {
  // The fixtures come from QWS_CONTAINER_FIXTURES. The assert on one of them stops the test early
  // when they were not made.
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::string fixtures = QWS_CONTAINER_FIXTURES;
  ASSERT_TRUE(FileExists(UnixToWine(fixtures + "/eicar.com.7z"))) << "run through CTest: the fixtures are made first";
  const std::wstring kResultIncomplete = L"is OK (not scanned completely)";
  // Widens byte by byte, which suffices for the ASCII fixture names.
  auto wide = [](const std::string& name) { return std::wstring(name.begin(), name.end()); };
  const struct {
    const char* file;
    const wchar_t* member;
  } found[] = {
      {"eicar.com.7z", L"eicar.com"},
      {"eicar.com.nested.7z", L"inner.zip \u00BB eicar.com"},
      {"eicar.com.tar.gz", L"eicar.com.tar \u00BB eicar.com"},
      {"eicar.com.mszip.cab", L"eicar.com"},
      {"eicar.com.iso", L"eicar.com"},
      {"eicar.com.xz", L"eicar.com"},
      {"eicar.com.zst", L"eicar.com"},
      {"eicar.com_", L"eicar.com"},
  };
  for (const auto& c : found) {
    const std::wstring copy = scanner / wide(c.file);
    ASSERT_TRUE(CopyFileW(UnixToWine(fixtures + "/" + c.file).c_str(), copy.c_str(), FALSE)) << c.file;
    Scanner::Outcome outcome = scanner.Scan(copy, false);
    EXPECT_EQ(outcome.infected, 1) << c.file;
    ASSERT_EQ(outcome.items.size(), 2u) << c.file;
    EXPECT_EQ(outcome.items[0].object, copy);
    EXPECT_EQ(outcome.items[1].object, copy + L" \u00BB " + c.member);
    EXPECT_EQ(outcome.items[1].result, L"Eicar-Test-Signature");
  }
  // Cleaning the threat in a member cleans the outer file.
  const std::wstring seven = scanner / L"eicar.com.7z";
  // Cleaning the 7z deletes the outer file, as with the zip in the test above.
  EXPECT_EQ(scanner.Scan(seven, true).cleaned, 1);
  EXPECT_FALSE(FileExists(seven));

  // Each incomplete case gives no infection and a first item for the named object with the
  // incomplete result and the exact reason.
  const struct {
    const char* file;
    const wchar_t* object;  // after the file's own path; empty: the file itself
    const wchar_t* extra;
  } incomplete[] = {
      {"eicar.com.encrypted.7z", L" \u00BB eicar.com", L"encrypted"},
      {"eicar.com.encrypted.zip", L" \u00BB eicar.com", L"encrypted: traditional PKWARE encryption"},
      {"bombs/zeros.xz", L"", L"limit: the compression ratio limit (100:1)"},
      {"bombs/nested.zip", L" \u00BB lib0.zip \u00BB book0.zip \u00BB chapter0.zip \u00BB doc0.zip \u00BB page0.zip",
       L"limit: the nesting depth limit (5)"},
  };
  // Bombs live in a subfolder of the fixtures but are copied flat into the base.
  for (const auto& c : incomplete) {
    const std::string file = c.file;
    // Keeps the last path segment, so "bombs/zeros.xz" becomes "zeros.xz". With no '/', rfind
    // gives npos, npos + 1 wraps to 0, and the whole name is kept.
    const std::wstring copy = scanner / wide(file.substr(file.rfind('/') + 1));
    ASSERT_TRUE(CopyFileW(UnixToWine(fixtures + "/" + file).c_str(), copy.c_str(), FALSE)) << c.file;
    Scanner::Outcome outcome = scanner.Scan(copy, false);
    EXPECT_EQ(outcome.infected, 0) << c.file;
    ASSERT_FALSE(outcome.items.empty()) << c.file;
    EXPECT_EQ(outcome.items[0].object, copy + c.object) << c.file;
    EXPECT_EQ(outcome.items[0].result, kResultIncomplete) << c.file;
    EXPECT_EQ(outcome.items[0].extra, c.extra) << c.file;
  }
}

// A RAR whose data declares a PPMd model of 256 MiB: libarchive allocates what a block asks
// for in the middle of the data, where no check of ours looks first. The library's allocator
// refuses it, and the member is named as stopped by that limit.
TEST(Library, AContainerLibrarysAllocationOverTheBoundIsALimit) {
  // The member must be named with the allocation limit, and a model under the bound must lead to a
  // damage report instead.
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::wstring file = scanner / L"model.rar";
  // The second argument is the model size the data declares, in MiB (256 here, 8 below).
  WriteFileBytes(file, test::MakeRar4PpmdDeclaring("a.bin", 256));
  Scanner::Outcome outcome = scanner.Scan(file, false);
  auto listed = [&outcome] {
    std::wstring all;
    for (const LogItem& item : outcome.items) all += item.object + L" | " + item.result + L" | " + item.extra + L"\n";
    std::string text;
    for (wchar_t c : all) text.push_back(c < 128 ? static_cast<char>(c) : '?');
    return text;
  };
  EXPECT_EQ(outcome.infected, 0);
  // The member's item, then the file's own.
  ASSERT_EQ(outcome.items.size(), 2u) << listed();
  EXPECT_EQ(outcome.items[0].object, file + L" \u00BB a.bin");
  EXPECT_EQ(outcome.items[0].result, L"is OK (not scanned completely)");
  // The reason names both the asked size and the bound.
  EXPECT_EQ(outcome.items[0].extra, L"limit: an allocation of 256 MiB (over the 64 MiB limit)");
  // A model within the bound is allocated: the same data then fails as damage.
  WriteFileBytes(file, test::MakeRar4PpmdDeclaring("a.bin", 8));
  outcome = scanner.Scan(file, false);
  ASSERT_EQ(outcome.items.size(), 2u) << listed();
  EXPECT_EQ(outcome.items[0].extra.rfind(L"damaged", 0), 0u) << std::string(outcome.items[0].extra.begin(), outcome.items[0].extra.end());
}

// Executables are opened with the self-extracting switch on, and left closed with it off.
TEST(Library, SelfExtractingSwitchOpensExecutables) {
  // Each self-extracting executable must give two items with the switch on and a single "is OK"
  // with it off.
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::string fixtures = std::string(QWS_CONTAINER_FIXTURES) + "/exe/";
  // Pairs of fixture file name and the member path the library gives inside it.
  for (const auto& [file, member] : {std::pair{"eicar.txt.sfx.zip.exe", L"eicar.txt"},
                                     std::pair{"eicar.txt.nsis-solid-lzma.exe", L"[NSIS] file 1"}}) {
    const std::wstring copy = scanner / std::wstring(file, file + std::strlen(file));
    ASSERT_TRUE(CopyFileW(UnixToWine(fixtures + file).c_str(), copy.c_str(), FALSE)) << file;
    // Setup(false, true, true): unwanted off, archives on, self-extracting on. The scan below
    // differs only in the third argument.
    Scanner::Outcome on = scanner.Scan(copy, false, scanner.Setup(false, true, true));
    EXPECT_EQ(on.infected, 1) << file;
    ASSERT_EQ(on.items.size(), 2u) << file;
    EXPECT_EQ(on.items[1].object, copy + L" \u00BB " + member);
    Scanner::Outcome off = scanner.Scan(copy, false, scanner.Setup(false, true, false));
    EXPECT_EQ(off.infected, 0) << file;
    ASSERT_EQ(off.items.size(), 1u) << file;
    EXPECT_EQ(off.items[0].result, L"is OK") << file;
  }
}

// Records what the folder-scan callbacks receive through their context pointer. A `stop_after` of
// -1 never asks to stop.
struct FolderEvents {
  std::vector<std::wstring> notified;
  std::vector<int32_t> progress;
  std::vector<std::pair<int32_t, std::wstring>> logged;  // event, object
  int stop_queries = 0;
  int stop_after = -1;  // files before the stop query says stop
};

// Only file notifications are kept; `text` is copied into a std::wstring.
void QLXS_CALL OnNotify(int32_t kind, const qlxs_char* text, void* context) {
  if (kind == QLXS_NOTIFY_FILE) static_cast<FolderEvents*>(context)->notified.push_back(text);
}
void QLXS_CALL OnProgress(int32_t percent, void* context) { static_cast<FolderEvents*>(context)->progress.push_back(percent); }
// Counts every stop query. Once at least `stop_after` files are logged it answers nonzero. With
// `stop_after` 1, every query after the first logged file says stop.
int32_t QLXS_CALL OnStop(void* context) {
  auto* events = static_cast<FolderEvents*>(context);
  ++events->stop_queries;
  return events->stop_after >= 0 && static_cast<int>(events->logged.size()) >= events->stop_after;
}
// Records the event and the first item's object, or an empty string for an empty list. It always
// returns 1; the last argument is unused.
int32_t QLXS_CALL OnLog(const qlxs_scan_log_list* log, void* context, int32_t event, int32_t) {
  const auto items = Items(log);
  static_cast<FolderEvents*>(context)->logged.emplace_back(event, items.empty() ? L"" : items[0].object);
  return 1;
}

// A three-file tree (two clean files at the root, EICAR in sub) scanned once to the end and once
// with a stop after the first logged file.
TEST(Library, FolderScansCallEveryCallbackAndStopWhenAsked) {
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  const std::wstring folder = scanner / L"tree";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
  WriteFileBytes(folder + L"\\a.txt", "clean");
  WriteFileBytes(folder + L"\\b.txt", "clean too");
  WriteFileBytes(folder + L"\\sub\\eicar.com", Eicar());

  for (int stop_after : {-1, 1}) {
    FolderEvents events;
    events.stop_after = stop_after;
    // The context pointer handed to every callback is this pass's FolderEvents.
    qlxs_scan_dir_callbacks callbacks{5, 0x7FFFFFFF, OnNotify, OnProgress, OnStop, OnLog, &events};
    qlxs_scan_mode* mode = Lib().qlxs_scan_mode_create();
    mode->clean = 0;
    qlxs_scan_result* result = nullptr;
    void* other = nullptr;
    qlxs_scan_setup* setup = scanner.Setup();
    // With one thread no second file is under way when the stop is asked, so exactly one file is
    // logged.
    Lib().qlxs_scan_setup_set_threads(setup, 1);  // the stop comes exactly after one file
    // Success here is a nonzero return, on the full pass and on the stopped one.
    EXPECT_NE(Lib().qlxs_scan_directory(folder.c_str(), &callbacks, setup, mode, &result, &other), 0);
    Lib().qlxs_scan_mode_destroy(mode);
    ASSERT_NE(result, nullptr);
    // Full pass: every file notified and logged, the root files before sub, EICAR last as
    // infected. Progress rises to 100. The stop is asked at least once per file.
    if (stop_after < 0) {
      EXPECT_EQ(events.notified.size(), 3u);
      ASSERT_EQ(events.logged.size(), 3u);
      EXPECT_EQ(events.logged[2].first, QLXS_EVENT_INFECTED);
      EXPECT_EQ(events.logged[2].second, folder + L"\\sub\\eicar.com");
      EXPECT_EQ(events.logged[0].first, QLXS_EVENT_CLEAN);
      ASSERT_FALSE(events.progress.empty());
      EXPECT_EQ(events.progress.back(), 100);
      EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end()));
      EXPECT_EQ(result->infected, 1);
      EXPECT_GE(events.stop_queries, 3);
    } else {
      EXPECT_EQ(events.logged.size(), 1u);
      EXPECT_EQ(result->infected, 0);
    }
    Lib().qlxs_scan_result_destroy(result);
  }
}

// Several scans at once change nothing the caller sees: the same callbacks in the walk's order,
// the same result, and every cleaned file in a quarantine item of its own.
TEST(Library, FolderScansInParallelReportInTheWalksOrder) {
  // What one tree scan yields, with the result's counts copied out before the result is destroyed.
  struct Run {
    FolderEvents events;
    int32_t infected = 0, threats = 0, cleaned = 0, objects = 0;
    uint32_t quarantined = 0;
  };
  // Builds 4 subfolders of 30 files, 120 in all. Files with i % 7 == 3 (i = 3, 10, 17, 24) are
  // EICAR, giving 4 per folder and 16 threats. The rest are 1000 + 97 * i bytes of one letter.
  // Each call makes its own Scanner and base folder.
  auto scan_tree = [](uint32_t threads, bool clean, int stop_after) {
    Scanner scanner;
    EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
    const std::wstring folder = scanner / L"tree";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int sub = 0; sub < 4; ++sub) {
      const std::wstring inner = folder + L"\\sub" + std::to_wstring(sub);
      CreateDirectoryW(inner.c_str(), nullptr);
      for (int i = 0; i < 30; ++i) {
        const std::wstring name = inner + L"\\f" + std::to_wstring(i) + L".bin";
        WriteFileBytes(name, i % 7 == 3 ? Eicar() : std::string(1000 + 97 * i, static_cast<char>('a' + i % 26)));
      }
    }
    Run run;
    run.events.stop_after = stop_after;
    qlxs_scan_dir_callbacks callbacks{5, 0x7FFFFFFF, OnNotify, OnProgress, OnStop, OnLog, &run.events};
    qlxs_scan_mode* mode = Lib().qlxs_scan_mode_create();
    mode->clean = clean;
    qlxs_scan_setup* setup = scanner.Setup();
    // The only difference between the runs compared below is this thread count.
    Lib().qlxs_scan_setup_set_threads(setup, threads);
    qlxs_scan_result* result = nullptr;
    EXPECT_NE(Lib().qlxs_scan_directory(folder.c_str(), &callbacks, setup, mode, &result, nullptr), 0);
    Lib().qlxs_scan_mode_destroy(mode);
    if (result) {
      run.infected = result->infected;
      run.threats = static_cast<int32_t>(result->threats_found);
      run.cleaned = static_cast<int32_t>(result->threats_cleaned);
      run.objects = static_cast<int32_t>(result->objects_scanned);
      Lib().qlxs_scan_result_destroy(result);
    }
    qlxs_quarantine_log_list* list = nullptr;
    // Counts quarantine items only when the evaluation succeeds; otherwise `quarantined` stays 0.
    if (Lib().qlxs_quarantine_log_evaluate(scanner.get(), &list) == 0) {
      run.quarantined = Lib().qlxs_quarantine_log_list_count(list);
      Lib().qlxs_quarantine_log_list_destroy(list);
    }
    // The tree's root differs from run to run: objects are compared below it.
    for (auto& [event, object] : run.events.logged) object = object.substr(folder.size());
    for (std::wstring& object : run.events.notified) object = object.substr(folder.size());
    return run;
  };

  // For log-only and clean mode, four threads must give one thread's callbacks in the same order.
  // Progress must rise to 100, with 16 threats and, when cleaning, 16 cleaned files in 16 separate
  // quarantine items.
  for (bool clean : {false, true}) {
    const Run one = scan_tree(1, clean, -1);
    const Run four = scan_tree(4, clean, -1);
    ASSERT_EQ(one.events.logged.size(), 120u);
    // Comparing the pairs checks event kinds and objects together, in order.
    EXPECT_EQ(four.events.logged, one.events.logged) << "clean " << clean;
    EXPECT_EQ(four.events.notified, one.events.notified) << "clean " << clean;
    EXPECT_TRUE(std::is_sorted(four.events.progress.begin(), four.events.progress.end()));
    EXPECT_EQ(four.events.progress.back(), 100);
    EXPECT_EQ(four.threats, 16);
    EXPECT_EQ(four.objects, one.objects);
    EXPECT_EQ(four.cleaned, clean ? 16 : 0);
    EXPECT_EQ(four.quarantined, clean ? 16u : 0u) << "one item per cleaned file";
  }
  // A stop ends the scan after the files already under way: what was reported is the walk's
  // beginning, in order.
  const Run all = scan_tree(1, false, -1);
  // Four threads, with the stop asked once 10 files are logged. Files already under way may still
  // be logged, so at least 10 and fewer than 120 appear. They must be the one-thread walk's first
  // entries.
  const Run stopped = scan_tree(4, false, 10);
  ASSERT_GE(stopped.events.logged.size(), 10u);
  ASSERT_LT(stopped.events.logged.size(), 120u);
  // `all` has 120 entries, more than `stopped`, so std::equal reads within both.
  EXPECT_TRUE(std::equal(stopped.events.logged.begin(), stopped.events.logged.end(), all.events.logged.begin()));
}

// The boot object is scanned like a path and logged under its own name, clean. A memory scan needs
// no path and lists the running images.
TEST(Library, SpecialObjects) {
  Scanner scanner;
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  Scanner::Outcome boot = scanner.Scan(L"C:\\${Boot}", false);
  ASSERT_EQ(boot.items.size(), 1u);
  EXPECT_EQ(boot.items[0].object, L"C:\\${Boot}");
  EXPECT_EQ(boot.infected, 0);

  auto& lib = Lib();
  qlxs_scan_mode* memory = lib.qlxs_scan_mode_create();
  memory->targets = QLXS_TARGETS_MEMORY;
  qlxs_scan_result* result = nullptr;
  qlxs_scan_log_list* log = nullptr;
  // Empty paths with the memory target succeed on this variant, unlike the plain one in the first
  // test.
  ASSERT_EQ(lib.qlxs_scan(L"", L"", scanner.Setup(), memory, &result, &log), 0);
  // This test program is running, so its own image file is among the objects.
  wchar_t self[MAX_PATH];
  // The test program's own path is truncated at MAX_PATH characters.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  bool seen = false;
  // The comparison ignores case, since the library may spell the path differently.
  for (const LogItem& item : Items(log)) seen = seen || _wcsicmp(item.object.c_str(), self) == 0;
  EXPECT_TRUE(seen);
  lib.qlxs_scan_result_destroy(result);
  lib.qlxs_scan_log_list_destroy(log);
  lib.qlxs_scan_mode_destroy(memory);
}

// ---- Updates against qws-server -------------------------------------------------------

std::wstring ServerUrl(const std::wstring& prefix = L"") {
  // The port file is named by QWS_TEST_SERVER_PORT_FILE. Without that variable the URL is empty,
  // and the fixture's SetUp fails on it.
  const char* port_file = getenv("QWS_TEST_SERVER_PORT_FILE");
  if (!port_file) return L"";
  const std::string port = ReadFileBytes(UnixToWine(port_file));
  return L"http://127.0.0.1:" + std::to_wstring(atoi(port.c_str())) + prefix + L"/download/engineqws3/";
}

// Shared by all update tests, since the update callbacks take no context. Events keep their kind,
// and amounts are stored under the negated kind, so both fall in one ordered list.
std::vector<std::pair<int32_t, uint32_t>> g_progress;  // kind (or -kind for amounts), value
void QLXS_CALL OnUpdateEvent(uint32_t value, int32_t kind) { g_progress.emplace_back(kind, value); }
void QLXS_CALL OnUpdateAmount(uint32_t kind, uint32_t amount) {
  g_progress.emplace_back(-static_cast<int32_t>(kind), amount);
}
// Module notices are ignored.
void QLXS_CALL OnUpdateModule(uint32_t) {}

// Installs the recording callbacks and clears the shared list and `flags` before every update.
// What is left afterwards belongs to this call alone.
int32_t RunUpdate(Scanner& scanner, uint32_t& flags) {
  Lib().qlxs_scanner_set_update_callbacks(scanner.get(), OnUpdateEvent, OnUpdateAmount, OnUpdateModule);
  g_progress.clear();
  flags = 0;
  return Lib().qlxs_scanner_update(scanner.get(), 1, &flags);
}

// Every update test needs the server fixture. A failed SetUp keeps the test body from running.
class LibraryUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ServerUrl().empty()) GTEST_FAIL() << "the qws_server fixture is missing: run this test through CTest";
  }
};

// A first update into an empty base stores a full set that reloads and detects. The second update
// reports QLXS_E_UP_TO_DATE with no flags.
TEST_F(LibraryUpdate, FirstStoresModulesSecondIsCurrentWithProgressInOrder) {
  Scanner scanner(nullptr, ServerUrl());
  uint32_t flags = 0;
  ASSERT_EQ(RunUpdate(scanner, flags), 0) << std::hex << Lib().qlxs_get_last_error();
  EXPECT_EQ(flags & QLXS_UPDATE_STORED_NEW_MODULES, 1u);
  EXPECT_TRUE(FileExists(scanner / L"Modules\\manifest.txt"));
  ASSERT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  EXPECT_EQ(scanner.Build(), 22990u);

  // kind 1 with a total, its amounts adding up, a second pass the same way, kind 2, steps.
  std::vector<int32_t> kinds;
  uint64_t total = 0, done = 0;
  // Collapses runs of equal kinds into `kinds`. Each download event opens a pass with its total,
  // after checking the previous pass's amounts added up. For example, an event of 500 followed by
  // amounts of 200 and 300 leaves done == total when the next pass opens.
  for (const auto& [kind, value] : g_progress) {
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    if (kind == QLXS_UPDATE_KIND_DOWNLOAD) {
      EXPECT_EQ(done, total);
      total = value;
      done = 0;
    }
    if (kind == -QLXS_UPDATE_KIND_DOWNLOAD) done += value;
  }
  // Checks the last pass, which no later event closes.
  EXPECT_EQ(done, total);
  EXPECT_GT(total, 0u);
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, -1, 1, -1, 2, -2}));

  WriteFileBytes(scanner / L"eicar.com", Eicar());
  EXPECT_EQ(scanner.Scan(scanner / L"eicar.com", false).infected, 1);

  // Nothing newer on the server: the call fails with QLXS_E_UP_TO_DATE and sets no flag.
  EXPECT_EQ(RunUpdate(scanner, flags), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_UP_TO_DATE);
  EXPECT_EQ(flags, 0u);
}

// Nothing listens on port 1 of loopback, and the server's unreachable fault is tried as well.
// Either must end with -1 and a code from the accepted connection ranges.
TEST_F(LibraryUpdate, UnreachableServerGivesAConnectionCode) {
  for (const std::wstring& url : {std::wstring(L"http://127.0.0.1:1/download/engineqws3/"), ServerUrl(L"/fault/unreachable")}) {
    Scanner scanner(nullptr, url);
    uint32_t flags = 0;
    EXPECT_EQ(RunUpdate(scanner, flags), -1);
    const uint32_t code = Lib().qlxs_get_last_error();
    const bool connection = (code >= 0x9203 && code <= 0x9205) || (code >= 0xA001 && code <= 0xA003) ||
                            (code >= 0xA010 && code <= 0xA012) || (code >= 0xA101 && code <= 0xA105) || code == 0xB103;
    EXPECT_TRUE(connection) << std::hex << code;
    EXPECT_EQ(flags, 0u);
  }
}

// Each fault must leave the "stale" set loadable with its own build. The truncated case accepts
// any error code.
TEST_F(LibraryUpdate, RefusedDownloadsKeepTheEarlierModules) {
  struct Case {
    const wchar_t* fault;
    uint32_t code;
  };
  for (const Case& c : {Case{L"badsig", QLXS_E_MANIFEST_SIGNATURE}, Case{L"baddigest", QLXS_E_MODULE_DIGEST},
                        Case{L"truncated", 0}}) {
    Scanner scanner("stale", ServerUrl(std::wstring(L"/fault/") + c.fault));
    uint32_t flags = 0;
    EXPECT_EQ(RunUpdate(scanner, flags), -1) << c.fault;
    if (c.code) {
      EXPECT_EQ(Lib().qlxs_get_last_error(), c.code) << c.fault;
    }
    EXPECT_EQ(flags, 0u);
    // Reload after the refusal shows that the modules folder still holds the earlier set.
    EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0) << c.fault;
    EXPECT_EQ(scanner.Build(), 22900u) << c.fault;
  }
  // An older set than the stored one is refused as well.
  Scanner current("dev", ServerUrl(L"/fault/stale"));
  uint32_t flags = 0;
  EXPECT_EQ(RunUpdate(current, flags), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_MANIFEST_OLDER);
}

// Flipping the low bit of the middle byte of one stored module makes reload fail with
// QLXS_E_MODULES_DAMAGED. The update then refuses with the same code, even against the working
// server.
TEST_F(LibraryUpdate, DamagedStoredModulesGive9105) {
  Scanner scanner("dev", ServerUrl());
  const std::wstring module = scanner / L"Modules\\eicar.ndb";
  std::string bytes = ReadFileBytes(module);
  bytes[bytes.size() / 2] ^= 1;
  WriteFileBytes(module, bytes);
  EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_MODULES_DAMAGED);
  uint32_t flags = 0;
  EXPECT_EQ(RunUpdate(scanner, flags), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_MODULES_DAMAGED);
}

// ---- Aborting an update ---------------------------------------------------------------

// The files of a folder with their contents.
std::map<std::wstring, std::string> FolderFiles(const std::wstring& folder) {
  // Maps each plain file name of one folder level to its bytes. A folder that does not exist gives
  // an empty map.
  std::map<std::wstring, std::string> files;
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find.is_valid()) return files;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      files[found.cFileName] = ReadFileBytes(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(find.get(), &found));
  return files;
}

// The update callbacks carry no context, so what the abort tests learn from them is global. Every
// download pass that begins sets `pass_began`; pass number `abort_in_pass` calls the abort from
// inside its callback, on the update's own thread.
struct AbortProbe {
  // Auto-reset event: each wait consumes one signal from a pass start.
  ScopedHandle pass_began{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // Needed only when `abort_in_pass` asks for an abort from inside the callback.
  qlxs_scanner* scanner = nullptr;
  // Passes count from 1, so the default 0 never matches and the callback never aborts.
  int abort_in_pass = 0;
  // Atomic because the update thread increments it while the test thread reads it.
  std::atomic<int> passes{0};
};
// Must point at a live probe whenever OnProbeEvent can run; each test resets it when done.
AbortProbe* g_probe = nullptr;

// Records the event as OnUpdateEvent does, then acts on download events only. The abort, when
// asked for, runs before the signal, so a waiter wakes after it.
void QLXS_CALL OnProbeEvent(uint32_t value, int32_t kind) {
  OnUpdateEvent(value, kind);
  if (kind != QLXS_UPDATE_KIND_DOWNLOAD) return;
  if (++g_probe->passes == g_probe->abort_in_pass) Lib().qlxs_scanner_abort(g_probe->scanner);
  SetEvent(g_probe->pass_began.get());
}

// Consecutive kinds of g_progress once each: 1 for a pass begun, -1 for its bytes.
std::vector<int32_t> ProgressKinds() {
  // Same collapse of consecutive kinds as the check in the first update test.
  std::vector<int32_t> kinds;
  for (const auto& [kind, value] : g_progress)
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  return kinds;
}

// qlxs_scanner_update on a thread of its own, with the outcome as that thread saw it.
class UpdateThread {
 public:
  // Runs the update and reads the last error on this thread, before signalling. The fields are
  // written before the event is set and read after it is waited on.
  explicit UpdateThread(qlxs_scanner* scanner)
      : thread_([this, scanner] {
          result_ = Lib().qlxs_scanner_update(scanner, 1, &flags_);
          error_ = Lib().qlxs_get_last_error();
          SetEvent(returned_.get());
        }) {}
  // An update that the abort failed to end returns when the server breaks off.
  ~UpdateThread() { thread_.join(); }
  // Manual-reset, so once set every later wait sees it at once.
  bool Returned(DWORD within_ms) const { return WaitForSingleObject(returned_.get(), within_ms) == WAIT_OBJECT_0; }
  int32_t result() const { return result_; }
  uint32_t error() const { return error_; }
  uint32_t flags() const { return flags_; }

 private:
  ScopedHandle returned_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  int32_t result_ = 0;
  uint32_t error_ = 0, flags_ = 0;
  std::thread thread_;  // last: it starts once the rest is in place
};

// The hang fault holds the update inside the manifest download. An abort from the test thread must
// end it within 5 seconds with QLXS_E_ABORTED. The modules folder must be unchanged, with no
// staging folders left behind.
TEST_F(LibraryUpdate, AbortFromAnotherThreadEndsAnUpdateTheServerHolds) {
  // The abort is an optional export, absent from `bound`.
  ASSERT_NE(Lib().qlxs_scanner_abort, nullptr);
  // The server sends the manifest's headers and then nothing for half a minute.
  Scanner scanner("stale", ServerUrl(L"/fault/hang"));
  const auto before = FolderFiles(scanner / L"Modules");
  ASSERT_FALSE(before.empty());
  AbortProbe probe;
  g_probe = &probe;
  // Here the probe only signals: `abort_in_pass` is 0, so the abort comes from the test thread
  // below.
  Lib().qlxs_scanner_set_update_callbacks(scanner.get(), OnProbeEvent, OnUpdateAmount, OnUpdateModule);
  g_progress.clear();
  {
    UpdateThread update(scanner.get());
    // Up to 30 seconds for the first pass to begin.
    ASSERT_EQ(WaitForSingleObject(probe.pass_began.get(), 30000), WAIT_OBJECT_0) << "no download pass began";
    EXPECT_EQ(Lib().qlxs_scanner_abort(scanner.get()), 0);
    ASSERT_TRUE(update.Returned(5000)) << "the update went on after the abort";
    EXPECT_EQ(update.result(), -1);
    EXPECT_EQ(update.error(), QLXS_E_ABORTED) << std::hex << update.error();
    EXPECT_EQ(update.flags(), 0u);
  }
  // Contents and names are both compared with those taken before the update.
  EXPECT_EQ(FolderFiles(scanner / L"Modules"), before);
  EXPECT_FALSE(FolderExists(scanner / L"Modules.new"));
  EXPECT_FALSE(FolderExists(scanner / L"Modules.old"));

  // The scanner stays aborted for updates: the next one returns at once, with no pass begun.
  uint32_t flags = 0;
  // The aborted mark is not cleared by the failed update, so this call fails at once. `passes`
  // staying at 1 shows no second pass began.
  EXPECT_EQ(Lib().qlxs_scanner_update(scanner.get(), 1, &flags), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_ABORTED);
  EXPECT_EQ(probe.passes, 1);
  EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
  EXPECT_EQ(scanner.Build(), 22900u);
  g_probe = nullptr;
}

// An abort inside the second pass's callback, and an abort before any update, must both leave the
// modules as they were. A null scanner is refused with QLXS_E_INVALID_ARGUMENT.
TEST_F(LibraryUpdate, AbortBetweenDownloadsOrBeforeTheUpdateStoresNothing) {
  ASSERT_NE(Lib().qlxs_scanner_abort, nullptr);
  {
    // Aborted as the module pass begins: the manifest is in, no module may be fetched, and the
    // staging folder made for them goes again.
    Scanner scanner("stale", ServerUrl());
    const auto before = FolderFiles(scanner / L"Modules");
    AbortProbe probe;
    probe.scanner = scanner.get();
    // Pass 2 is the module download, begun after the manifest pass.
    probe.abort_in_pass = 2;
    g_probe = &probe;
    Lib().qlxs_scanner_set_update_callbacks(scanner.get(), OnProbeEvent, OnUpdateAmount, OnUpdateModule);
    g_progress.clear();
    uint32_t flags = 0;
    EXPECT_EQ(Lib().qlxs_scanner_update(scanner.get(), 1, &flags), -1);
    EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_ABORTED);
    EXPECT_EQ(flags, 0u);
    // Manifest pass begun with its bytes, then the module pass begun, and nothing after.
    EXPECT_EQ(ProgressKinds(), (std::vector<int32_t>{1, -1, 1}));
    EXPECT_EQ(FolderFiles(scanner / L"Modules"), before);
    EXPECT_FALSE(FolderExists(scanner / L"Modules.new"));
    EXPECT_EQ(Lib().qlxs_scanner_reload(scanner.get()), 0);
    EXPECT_EQ(scanner.Build(), 22900u);
    g_probe = nullptr;
  }
  {
    // With no update running, the abort marks the scanner: its update makes no request at all.
    Scanner scanner(nullptr, ServerUrl());
    // The abort succeeds with no update running and marks the scanner.
    EXPECT_EQ(Lib().qlxs_scanner_abort(scanner.get()), 0);
    uint32_t flags = 0;
    EXPECT_EQ(RunUpdate(scanner, flags), -1);
    EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_ABORTED);
    // No callback ran, and no Modules folder was created, since this scanner had none.
    EXPECT_TRUE(g_progress.empty());
    EXPECT_FALSE(FolderExists(scanner / L"Modules"));
  }
  // A null scanner fails with -1 and sets the last error.
  EXPECT_EQ(Lib().qlxs_scanner_abort(nullptr), -1);
  EXPECT_EQ(Lib().qlxs_get_last_error(), QLXS_E_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qws::test
