// A scanning library for the bridge's tests: the same exports, with behaviour set by the test
// (qlxs_script_set) and every call written to a call log (qlxs_script_calls). A program the test
// starts takes its script from the environment ("QLXS_SCRIPT=key=value;key=value") and writes
// its call log, line by line, to the file "QLXS_SCRIPT_LOG" names, beginning with "loaded;"
// as the library is loaded.
#define QLXS_BUILDING_LIBRARY
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scanlib/include/qlxs_api.h"

namespace {

// Guards the script and the call log, and qlxs_script_reset takes it while it clears the
// quarantine.
std::mutex g_lock;
// Script values by key. Keys ending in ".n" address the n-th update or reload call, counted from
// 0.
std::map<std::string, long long> g_script;
// The call log: each entry is a name followed by ';'.
std::string g_calls;
// Thread-local, so qlxs_get_last_error returns the code the same thread's last failing call set.
thread_local uint32_t g_lastError = 0;
// The update callbacks that qlxs_scanner_set_update_callbacks stores. qlxs_scanner_update calls
// them when the script asks for progress.
qlxs_update_event_callback g_event = nullptr;
qlxs_update_amount_callback g_amount = nullptr;
// Call numbers that select each call's ".n" keys. Reset sets both back to 0.
int g_updateCall = 0;
int g_reloadCall = 0;
// A copy of the setup given to the last qlxs_scanner_create call, kept so a test can inspect it.
qlxs_global_setup g_lastSetup;
// Empty when no log file was named. In that case the call log stays in memory only.
std::wstring g_logFile;

// The script and log file a started program was given; read once, before the first call.
void ReadEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    char script[4096] = "";
    // GetEnvironmentVariableA returns 0 when the variable is unset, and a size of at least the
    // buffer's when the value does not fit. Only a value that fits is parsed.
    if (GetEnvironmentVariableA("QLXS_SCRIPT", script, sizeof(script)) < sizeof(script)) {
      std::string text = script;
      // For example "a=1;b.0=30" gives a=1 and b.0=30. Entries without '=' are skipped, and atoll
      // turns a non-numeric value into 0.
      for (size_t start = 0; start < text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) g_script[entry.substr(0, equals)] = std::atoll(entry.c_str() + equals + 1);
        start = end + 1;
      }
    }
    wchar_t file[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", file, MAX_PATH) < MAX_PATH) g_logFile = file;
  });
}

// Returns the fallback for any key the script does not set.
long long Get(const std::string& key, long long fallback = 0) {
  ReadEnvironment();
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_script.find(key);
  return it == g_script.end() ? fallback : it->second;
}

// Appends to the in-memory log. When a log file is named, it also opens the file, appends the
// entry and closes it on every call, sharing read and write.
void Called(const char* name) {
  ReadEnvironment();
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += name;
  g_calls += ';';
  if (g_logFile.empty()) return;
  HANDLE file = CreateFileW(g_logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(name) + ";";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// The object that scan setups and quarantine lists point at. Its kind is 5 or 9 as created.
struct Object {
  int kind;
};

// A scanner: an abort ends its running update and every later one.
struct Scanner {
  int kind = 7;
  // A manual-reset event, created unset. Once qlxs_scanner_abort sets it, every later wait on it
  // returns at once.
  HANDLE aborted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Scanner() { CloseHandle(aborted); }
};

// Waits `key` milliseconds when the script asks for it; false when an abort ended the wait.
bool Pause(const std::string& key, HANDLE aborted = nullptr, const char* slept = nullptr) {
  const long long pause = Get(key, 0);
  if (pause <= 0) return true;
  if (aborted && WaitForSingleObject(aborted, static_cast<DWORD>(pause)) == WAIT_OBJECT_0) return false;
  if (!aborted) Sleep(static_cast<DWORD>(pause));
  if (slept) Called(slept);
  return true;
}

struct QuarantineFixture {
  std::wstring path, threat;
  qlxs_quarantine_item item{};
  int restoreResult = 0;
};
std::vector<QuarantineFixture> g_quarantine;

// Scans: a file whose name contains "infected" holds "Test.Threat"; one whose name contains
// "restart" also asks for a restart; cleaning deletes the file as the real library does.
struct LogList {
  // Four strings per item. The items point into these strings, so Seal must run after the last
  // Add.
  std::vector<std::wstring> texts;  // name, result, action, extra per item
  std::vector<qlxs_scan_log_item> items;
  void Add(const std::wstring& name, const std::wstring& result, const std::wstring& action) {
    texts.insert(texts.end(), {name, result, action, L""});
  }
  void Seal() {
    items.resize(texts.size() / 4);
    for (size_t i = 0; i < items.size(); ++i)
      items[i] = {texts[i * 4].c_str(), texts[i * 4 + 1].c_str(), texts[i * 4 + 2].c_str(), texts[i * 4 + 3].c_str()};
  }
};

// An empty path, used for the memory or startup item, counts as one clean object named
// "${Special}". A missing file gives a zeroed result with nothing scanned. A file counts as
// cleaned only if DeleteFileW succeeds. The caller owns the result and the list.
qlxs_scan_result* ScanOne(const std::wstring& path, bool clean, LogList& log) {
  auto* result = new qlxs_scan_result{};
  result->size = sizeof(*result);
  const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool infected = exists && path.find(L"infected") != std::wstring::npos;
  // An empty path does not exist as a file, but it is not returned here; it goes on to be logged
  // as OK.
  if (!exists && !path.empty()) return result;
  result->objects_scanned = 1;
  if (!infected) {
    log.Add(path.empty() ? L"${Special}" : path, L"is OK", L"");
    return result;
  }
  result->infected = 1;
  result->threats_found = 1;
  if (path.find(L"restart") != std::wstring::npos) result->flags |= QLXS_RESULT_RESTART_REQUIRED;
  if (clean && DeleteFileW(path.c_str())) {
    result->cleaned = 1;
    result->threats_cleaned = 1;
    log.Add(path, L"Test.Threat", L"cleaned by deleting");
  } else {
    log.Add(path, L"Test.Threat", L"");
  }
  return result;
}

// The folder must end in a backslash, because "*" is appended directly. The walk goes depth-first
// into every entry marked as a directory, and every other entry is listed as a file.
void Walk(const std::wstring& folder, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Walk(folder + name + L"\\", files);
    else files.push_back(folder + name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

extern "C" {

// A started program that loads the library at all says so in the call log file ("loaded;"),
// before any call: a test can tell a library that was never loaded from one never called.
// Only the system's own functions here, under the loader's lock.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Only process attach writes the "loaded;" mark. Every other reason succeeds untouched.
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // "load_fails=1" in the script makes the load itself fail. Read here without the script's
  // parser, which takes a lock that the loader's lock must not nest.
  char script[512] = "";
  const DWORD scriptLength = GetEnvironmentVariableA("QLXS_SCRIPT", script, sizeof(script));
  // A length of 0 means the variable is unset. A length of at least the buffer size means the
  // value did not fit. In both cases the load goes on.
  if (scriptLength > 0 && scriptLength < sizeof(script) && std::strstr(script, "load_fails=1")) return FALSE;
  wchar_t file[MAX_PATH] = L"";
  const DWORD length = GetEnvironmentVariableW(L"QLXS_SCRIPT_LOG", file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  HANDLE log = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return TRUE;
  const char loaded[] = "loaded;";
  DWORD written = 0;
  WriteFile(log, loaded, sizeof(loaded) - 1, &written, nullptr);
  CloseHandle(log);
  return TRUE;
}

__declspec(dllexport) void qlxs_script_set(const char* key, long long value) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_script[key] = value;
}
// Clears the script, the call log, the quarantine and both call counters. The stored callbacks and
// the last setup are kept.
__declspec(dllexport) void qlxs_script_reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_script.clear();
  g_calls.clear();
  g_quarantine.clear();
  g_updateCall = g_reloadCall = 0;
}
// Copies the call log into `out` (a test reads it while the library's caller adds to it); the
// log's length, which may exceed `capacity`.
__declspec(dllexport) size_t qlxs_script_calls(char* out, size_t capacity) {
  // Copies at most capacity-1 bytes and terminates them. For example, capacity 4 with the log
  // "reload;" gives "rel" and returns 7, so the caller can retry with a larger buffer.
  std::lock_guard<std::mutex> lock(g_lock);
  if (out && capacity > 0) {
    const size_t copied = std::min(capacity - 1, g_calls.size());
    memcpy(out, g_calls.data(), copied);
    out[copied] = '\0';
  }
  return g_calls.size();
}
// An item of the scripted quarantine; a null path stands for an item the list cannot deliver.
__declspec(dllexport) void qlxs_script_add_quarantine(uint32_t id, const wchar_t* path, const wchar_t* threat,
                                                       int restoreResult) {
  QuarantineFixture fixture;
  fixture.path = path ? path : L"";
  fixture.threat = threat ? threat : L"";
  fixture.item.id_low = id;
  // An id_high of 0xFFFFFFFF marks the item that qlxs_quarantine_log_list_item refuses to return.
  fixture.item.id_high = path ? 0 : 0xFFFFFFFFu;
  fixture.restoreResult = restoreResult;
  g_quarantine.push_back(std::move(fixture));
}
__declspec(dllexport) const qlxs_global_setup* qlxs_script_last_setup() { return &g_lastSetup; }

// An abort made earlier, or during this call's scripted sleep, logs "update aborted", sets error
// 0xD004 and returns -1. Otherwise the flags, the error and the result come from this call's ".n"
// keys.
int32_t QLXS_CALL qlxs_scanner_update(qlxs_scanner* scanner, int32_t, uint32_t* outFlags) {
  Called("update");
  const std::string n = std::to_string(g_updateCall++);
  HANDLE aborted = reinterpret_cast<Scanner*>(scanner)->aborted;
  if (WaitForSingleObject(aborted, 0) == WAIT_OBJECT_0 || !Pause("update_sleep_ms." + n, aborted, "update slept")) {
    Called("update aborted");
    g_lastError = 0xD004;
    return -1;
  }
  // Progress: one pass of "total" bytes in "chunks" pieces, then the finishing steps.
  if (const long long total = Get("progress_total." + n, -1); total >= 0) {
    if (g_event) g_event(static_cast<uint32_t>(total), 1);
    const long long chunks = Get("progress_chunks." + n, 0);
    // With no chunks scripted the loop never runs, so total is never divided by 0.
    for (long long i = 0; i < chunks && g_amount; ++i) g_amount(0, static_cast<uint32_t>(total / chunks));
    if (Get("progress_finish." + n, 1)) {
      if (g_event) g_event(0, 2);
      for (int i = 0; i < 6 && g_amount; ++i) g_amount(0, 1);
    }
  }
  Pause("update_sleep_after_progress_ms." + n, aborted);
  if (outFlags) *outFlags = static_cast<uint32_t>(Get("update_flags." + n, 0));
  g_lastError = static_cast<uint32_t>(Get("update_error." + n, 0));
  return static_cast<int32_t>(Get("update_result." + n, 0));
}
void QLXS_CALL qlxs_scanner_set_update_callbacks(qlxs_scanner*, qlxs_update_event_callback event,
                                                 qlxs_update_amount_callback amount,
                                                 qlxs_update_module_callback) {
  Called("set_update_callbacks");
  g_event = event;
  g_amount = amount;
}
uint32_t QLXS_CALL qlxs_get_last_error(void) { return g_lastError; }
const qlxs_char* QLXS_CALL qlxs_get_api_version_string(void) {
  Called("version");
  return L"scripted 1.0";
}
qlxs_scan_setup* QLXS_CALL qlxs_scan_setup_create(qlxs_scanner*) {
  Called("scan_setup_create");
  return reinterpret_cast<qlxs_scan_setup*>(new Object{5});
}
void QLXS_CALL qlxs_scan_setup_set_clean_mode(qlxs_scan_setup*, int32_t) { Called("set_clean_mode"); }
// Records the setup first, then fails when the script asks for it or the version differs from
// QLXS_SCANNER_VERSION.
qlxs_scanner* QLXS_CALL qlxs_scanner_create(const qlxs_global_setup* setup, uint32_t version) {
  Called("scanner_create");
  if (setup) g_lastSetup = *setup;
  if (Get("scanner_create_fails") || version != QLXS_SCANNER_VERSION) {
    g_lastError = 0x9106;
    return nullptr;
  }
  return reinterpret_cast<qlxs_scanner*>(new Scanner);
}
// "reload" is logged before the scripted sleep and "reload slept" after it, so a test can tell a
// reload that is under way from one that has finished.
int32_t QLXS_CALL qlxs_scanner_reload(qlxs_scanner*) {
  Called("reload");
  const std::string n = std::to_string(g_reloadCall++);
  Pause("reload_sleep_ms." + n, nullptr, "reload slept");
  return static_cast<int32_t>(Get("reload_result." + n, 0));
}
#ifndef SCRIPTED_WITHOUT_INFO
// Three info items. Only index 2 fills in a build.
uint32_t QLXS_CALL qlxs_scanner_info_list_count(void) {
  Called("info_count");
  return 3;
}
int32_t QLXS_CALL qlxs_scanner_info_list_item(qlxs_scanner*, uint32_t index, qlxs_scanner_info* info) {
  Called("info_item");
  if (index != 2 || !info) return -1;
  info->build = static_cast<uint32_t>(Get("build", 23000));
  return 0;
}
#endif
qlxs_global_setup* QLXS_CALL qlxs_global_setup_create(void) {
  Called("global_setup_create");
  return Get("global_setup_fails") ? nullptr : new qlxs_global_setup{};
}
qlxs_scan_mode* QLXS_CALL qlxs_scan_mode_create(void) {
  Called("scan_mode_create");
  return new qlxs_scan_mode{};
}
// The log entry gives the mode and the path length, for example "scan(log:25)" for a 25-character
// path. Two particular targets values rename the entry "memory" or "startup". Every object waits
// scan_sleep_ms, and clean scans also wait clean_sleep_ms.
int32_t QLXS_CALL qlxs_scan(const qlxs_char* object, const qlxs_char*, qlxs_scan_setup*, const qlxs_scan_mode* mode,
                            qlxs_scan_result** result, qlxs_scan_log_list** log) {
  const std::wstring path = object ? object : L"";
  std::string call = mode->clean ? "scan(clean:" : "scan(log:";
  if (mode->targets == 0x00FEFEFF) call = "scan(memory:";
  if (mode->targets == 0x00FEFEFC) call = "scan(startup:";
  Called((call + std::to_string(path.size()) + ")").c_str());
  Pause("scan_sleep_ms");
  if (mode->clean) Pause("clean_sleep_ms", nullptr, "clean slept");
  auto* list = new LogList;
  *result = ScanOne(path, mode->clean != 0, *list);
  list->Seal();
  *log = reinterpret_cast<qlxs_scan_log_list*>(list);
  return 0;
}
// Checks stop before each file, then notifies, scans, logs and reports (i+1)*100/n percent, so 4
// files give 25, 50, 75 and 100. Event 10 marks a file that is infected but not cleaned, and
// action 1 marks a cleaned one. Only the flags are merged into the total result.
int32_t QLXS_CALL qlxs_scan_directory(const qlxs_char* folder, const qlxs_scan_dir_callbacks* callbacks, qlxs_scan_setup*,
                                      const qlxs_scan_mode* mode, qlxs_scan_result** result, void**) {
  Called(mode->clean ? "scan_directory(clean)" : "scan_directory(log)");
  if (callbacks->count != 5 || callbacks->max_depth != 0x7FFFFFFF) Called("scan_directory(bad callbacks)");
  std::vector<std::wstring> files;
  Walk(folder, files);
  auto* total = new qlxs_scan_result{};
  for (size_t i = 0; i < files.size(); ++i) {
    if (callbacks->stop(callbacks->context)) break;
    callbacks->notify(1, files[i].c_str(), callbacks->context);
    // The list lives on the stack, so it is valid only during the log callback.
    LogList list;
    qlxs_scan_result* one = ScanOne(files[i], mode->clean != 0, list);
    list.Seal();
    const int32_t event = one->infected ? (one->cleaned ? 0 : 10) : 0;
    const int32_t action = one->cleaned ? 1 : 0;
    callbacks->log(reinterpret_cast<qlxs_scan_log_list*>(&list), callbacks->context, event, action);
    callbacks->progress(static_cast<int32_t>((i + 1) * 100 / files.size()), callbacks->context);
    total->flags |= one->flags;
    delete one;
  }
  *result = total;
  return 0;
}
// Returns null for a null list and for any index past the end.
const qlxs_scan_log_item* QLXS_CALL qlxs_scan_log_list_item(const qlxs_scan_log_list* log, uint32_t index) {
  const auto* list = reinterpret_cast<const LogList*>(log);
  return list && index < list->items.size() ? &list->items[index] : nullptr;
}
uint32_t QLXS_CALL qlxs_scan_log_list_count(const qlxs_scan_log_list* log) {
  return log ? static_cast<uint32_t>(reinterpret_cast<const LogList*>(log)->items.size()) : 0;
}
void QLXS_CALL qlxs_scan_log_list_destroy(qlxs_scan_log_list* log) { delete reinterpret_cast<LogList*>(log); }
void QLXS_CALL qlxs_scan_setup_set_default(qlxs_scan_setup*, uint32_t) {}
void QLXS_CALL qlxs_scan_setup_compile(qlxs_scan_setup*) {}
void QLXS_CALL qlxs_scan_setup_set_sfx(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scan_setup_set_rtp(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scan_setup_set_archives(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scan_setup_set_app_unwanted(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scan_setup_set_app_unsafe(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scan_setup_set_app_suspicious(qlxs_scan_setup*, int32_t) {}
void QLXS_CALL qlxs_scanner_destroy(qlxs_scanner* scanner) {
  Called("scanner_destroy");
  delete reinterpret_cast<Scanner*>(scanner);
}
void QLXS_CALL qlxs_global_setup_destroy(qlxs_global_setup* setup) {
  Called("global_setup_destroy");
  delete setup;
}
void QLXS_CALL qlxs_scan_setup_destroy(qlxs_scan_setup* setup) {
  Called("scan_setup_destroy");
  delete reinterpret_cast<Object*>(setup);
}
void QLXS_CALL qlxs_scan_mode_destroy(qlxs_scan_mode* mode) {
  Called("scan_mode_destroy");
  delete mode;
}
int32_t QLXS_CALL qlxs_quarantine_log_evaluate(qlxs_scanner*, qlxs_quarantine_log_list** list) {
  Called("quarantine_evaluate");
  if (Get("quarantine_fails")) return -1;
  // The text pointers are set at evaluation, pointing into the fixtures' strings as they stand at
  // that moment.
  for (QuarantineFixture& fixture : g_quarantine) {
    fixture.item.former_path = fixture.path.c_str();
    fixture.item.threat_name = fixture.threat.c_str();
  }
  *list = reinterpret_cast<qlxs_quarantine_log_list*>(new Object{9});
  return 0;
}
void QLXS_CALL qlxs_quarantine_log_list_destroy(qlxs_quarantine_log_list* list) {
  Called("quarantine_destroy");
  delete reinterpret_cast<Object*>(list);
}
// Counts the scripted fixtures, whichever list pointer is passed.
uint32_t QLXS_CALL qlxs_quarantine_log_list_count(const qlxs_quarantine_log_list*) {
  return static_cast<uint32_t>(g_quarantine.size());
}
const qlxs_quarantine_item* QLXS_CALL qlxs_quarantine_log_list_item(const qlxs_quarantine_log_list*, uint32_t index) {
  if (index >= g_quarantine.size() || g_quarantine[index].item.id_high == 0xFFFFFFFFu) return nullptr;
  return &g_quarantine[index].item;
}
// Only a match on both id_low and the former path logs the restore and returns its scripted
// result. Any other pair gets -1.
int32_t QLXS_CALL qlxs_quarantine_restore(qlxs_scanner*, uint32_t low, uint32_t, const qlxs_char* path) {
  for (const QuarantineFixture& fixture : g_quarantine)
    if (fixture.item.id_low == low && fixture.path == path) {
      Called(("restore " + std::to_string(low)).c_str());
      return fixture.restoreResult;
    }
  return -1;
}
int32_t QLXS_CALL qlxs_quarantine_delete(qlxs_scanner*, uint32_t low, uint32_t) {
  Called(("delete " + std::to_string(low)).c_str());
  return 0;
}
void QLXS_CALL qlxs_scan_result_destroy(qlxs_scan_result* result) { delete result; }
// The setup starts with a send delay of 77. qlxs_ferry_setup_set logs "(bad)" unless the caller
// changed it to 0 and kept the size.
qlxs_ferry_setup QLXS_CALL qlxs_ferry_setup_create(void) {
  Called("ferry_setup_create");
  qlxs_ferry_setup setup{};
  setup.size = sizeof(setup);
  setup.send_delay_seconds = 77;
  return setup;
}
int32_t QLXS_CALL qlxs_ferry_create(qlxs_scanner*) {
  Called("ferry_create");
  return static_cast<int32_t>(Get("ferry_create_result", 0));
}
int32_t QLXS_CALL qlxs_ferry_setup_set(qlxs_scanner*, const qlxs_ferry_setup* setup) {
  Called(setup && setup->send_delay_seconds == 0 && setup->size == sizeof(*setup) ? "ferry_setup_set"
                                                                                 : "ferry_setup_set(bad)");
  return static_cast<int32_t>(Get("ferry_setup_set_result", 0));
}
int32_t QLXS_CALL qlxs_ferry_start_send_thread(qlxs_scanner*) {
  Called("ferry_start");
  return 0;
}
#ifndef SCRIPTED_WITHOUT_REQUIRED_EXPORT
int32_t QLXS_CALL qlxs_ferry_add_object(qlxs_scanner*, const qlxs_char*, uint32_t) { return 0; }
#endif
int32_t QLXS_CALL qlxs_ferry_send(qlxs_scanner*) {
  Called("ferry_send");
  return 0;
}
int32_t QLXS_CALL qlxs_ferry_destroy(qlxs_scanner*) {
  Called("ferry_destroy");
  return 0;
}
int32_t QLXS_CALL qlxs_set_language(uint32_t language) {
  // Only language 1033 is logged with its number.
  Called(language == 1033 ? "set_language(1033)" : "set_language");
  return 0;
}
#ifndef SCRIPTED_WITHOUT_ABORT
// Sets the scanner's event, which ends a running update's wait and makes every later update fail.
int32_t QLXS_CALL qlxs_scanner_abort(qlxs_scanner* scanner) {
  Called("abort");
  SetEvent(reinterpret_cast<Scanner*>(scanner)->aborted);
  return 0;
}
#endif

}  // extern "C"
