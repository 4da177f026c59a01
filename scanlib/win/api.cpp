// The 44 exported functions and the optional 45th and 46th. No exception leaves them;
// failures set the thread's last error.
#include <windows.h>

#include <new>

#include "base/scoped_handle.h"
#include "base/u16.h"
#include "scanlib/win/folder_scan.h"
#include "scanlib/win/library_state.h"
#include "scanlib/win/module_folder.h"

namespace qws::scan {
namespace {

// Written through SetLastError32 and read by qlxs_get_last_error. It is thread_local, so each
// thread sees the code left by its own last call.
thread_local uint32_t t_last_error = 0;

// Stored in every qlxs_global_setup that qlxs_global_setup_create makes, next to the struct's
// size.
constexpr uint32_t kSetupVersion = 1;
// qlxs_scanner_info_list_item refuses any index at or above this count.
constexpr uint32_t kInfoEntries = 3;

// Reads a fixed-size field up to its first null, or all `units` characters when it holds none, so
// a field filled to the end without a terminator is still read within bounds. For example, units 4
// over "ab\0x" gives "ab".
std::wstring Text(const qlxs_char* text, size_t units) {
  size_t length = 0;
  while (length < units && text[length]) ++length;
  return std::wstring(text, length);
}

// Runs the body; an exception becomes a failure with the given code.
template <class F, class R>
R Guard(R on_failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Running out of memory gets its own code. Any other exception is reported as an invalid
    // argument, and either way on_failure is returned.
    SetLastError32(QLXS_E_OUT_OF_MEMORY);
  } catch (...) {
    SetLastError32(QLXS_E_INVALID_ARGUMENT);
  }
  return on_failure;
}

// Gives -1, the failure result of the int32 entry points, so `return Fail(code)` records the code
// and returns in one step.
int32_t Fail(uint32_t code) {
  SetLastError32(code);
  return -1;
}

// Records the module build and the current UTC time as one 64-bit FILETIME count of 100 ns
// intervals. Unlike the other folders, base_folder gets no trailing backslash at creation, so the
// separator is added here.
void WriteState(const qlxs_scanner& scanner) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The high 32 bits are shifted up and joined with the low half.
  const uint64_t time = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  WriteWholeFile(scanner.base_folder + L"\\qlxs_api.stg",
                 "build=" + std::to_string(scanner.build) + "\nupdated=" + std::to_string(time) + "\n");
}

// Value-initialised, so every count starts at zero. The caller owns it and frees it with
// qlxs_scan_result_destroy.
qlxs_scan_result* NewResult() {
  auto* result = new qlxs_scan_result{};
  result->size = sizeof(qlxs_scan_result);
  return result;
}

// Compiling with no modules loaded sets compiled but leaves engine null, so such a setup is still
// not ready.
bool Ready(const qlxs_scan_setup* setup) { return setup && setup->compiled && setup->engine; }

}  // namespace

// This is the library's own thread code, the one qlxs_get_last_error returns, not the Windows last
// error.
void SetLastError32(uint32_t code) { t_last_error = code; }

// The folder is read into locals first, so on any error the scanner keeps its engine and build.
// Setups compiled earlier hold their own shared_ptr and keep the engine they took.
uint32_t LoadModules(qlxs_scanner& scanner) {
  StoredModules stored;
  SignatureSet signatures;
  if (uint32_t error = ReadModuleFolder(scanner.modules_folder, stored, &signatures)) return error;
  scanner.engine = std::make_shared<const Engine>(std::move(signatures));
  scanner.build = stored.manifest.build;
  return 0;
}

}  // namespace qws::scan

using namespace qws::scan;

extern const wchar_t kLibraryVersion[];  // of the variant: win/variant.cpp
extern const bool kAntiStealth;

extern "C" {

// The update's flags are OR'ed into *out_flags even when the update fails, so the caller should
// zero it first. On success the folder is read again with no signature set, only to take the
// manifest's build. If that read fails, the previous build stays, and the state file is written
// either way.
QLXS_EXPORT int32_t QLXS_CALL qlxs_scanner_update(qlxs_scanner* scanner, int32_t, uint32_t* out_flags) {
  return Guard(-1, [&]() -> int32_t {
    if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
    uint32_t flags = 0;
    const uint32_t error = UpdateModules(*scanner, flags);
    if (out_flags) *out_flags |= flags;
    if (error) return Fail(error);
    StoredModules stored;
    if (ReadModuleFolder(scanner->modules_folder, stored, nullptr) == 0) scanner->build = stored.manifest.build;
    WriteState(*scanner);
    SetLastError32(0);
    return 0;
  });
}

QLXS_EXPORT void QLXS_CALL qlxs_scanner_set_update_callbacks(qlxs_scanner* scanner, qlxs_update_event_callback event,
                                                             qlxs_update_amount_callback amount,
                                                             qlxs_update_module_callback module) {
  // Null callbacks are stored as given. Nothing here can throw, so no Guard is needed.
  if (!scanner) return SetLastError32(QLXS_E_INVALID_ARGUMENT);
  scanner->update_event = event;
  scanner->update_amount = amount;
  scanner->update_module = module;
}

QLXS_EXPORT uint32_t QLXS_CALL qlxs_get_last_error(void) { return t_last_error; }

QLXS_EXPORT const qlxs_char* QLXS_CALL qlxs_get_api_version_string(void) { return kLibraryVersion; }

QLXS_EXPORT qlxs_scan_setup* QLXS_CALL qlxs_scan_setup_create(qlxs_scanner* scanner) {
  return Guard(static_cast<qlxs_scan_setup*>(nullptr), [&]() -> qlxs_scan_setup* {
    if (!scanner) {
      SetLastError32(QLXS_E_INVALID_ARGUMENT);
      return nullptr;
    }
    // The setup starts uncompiled, with archives on, and must go through qlxs_scan_setup_compile
    // before any scan.
    auto* setup = new qlxs_scan_setup;
    setup->scanner = scanner;
    setup->switches.archives = true;
    return setup;
  });
}

QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_clean_mode(qlxs_scan_setup* setup, int32_t clean_mode) {
  if (setup) setup->clean_mode = clean_mode;
}

QLXS_EXPORT qlxs_scanner* QLXS_CALL qlxs_scanner_create(const qlxs_global_setup* setup, uint32_t version) {
  return Guard(static_cast<qlxs_scanner*>(nullptr), [&]() -> qlxs_scanner* {
    if (!setup) {
      SetLastError32(QLXS_E_INVALID_ARGUMENT);
      return nullptr;
    }
    // Only an exact match with the header's scanner version is accepted.
    if (version != QLXS_SCANNER_VERSION) {
      SetLastError32(QLXS_E_BAD_SCANNER_VERSION);
      return nullptr;
    }
    auto scanner = std::make_unique<qlxs_scanner>();
    // The abort event is manual-reset and starts unset. A failure to create it is reported as out
    // of memory.
    scanner->update_abort.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!scanner->update_abort) {
      SetLastError32(QLXS_E_OUT_OF_MEMORY);
      return nullptr;
    }
    scanner->setup = *setup;
    scanner->modules_folder = Text(setup->modules_folder, QLXS_FOLDER_CHARS);
    scanner->base_folder = Text(setup->base_folder, QLXS_FOLDER_CHARS);
    scanner->quarantine_folder = Text(setup->quarantine_folder, QLXS_FOLDER_CHARS);
    scanner->ferry_folder = Text(setup->ferry_cache_folder, QLXS_FOLDER_CHARS);
    scanner->update_url = Text(setup->update_url, QLXS_URL_CHARS);
    // For example, "C:\q" becomes "C:\q\". Later code appends file names straight onto these
    // folders.
    for (std::wstring* folder : {&scanner->modules_folder, &scanner->quarantine_folder, &scanner->ferry_folder})
      if (!folder->empty() && folder->back() != L'\\') *folder += L'\\';
    // On this and every earlier failure, the unique_ptr frees the half-built scanner; release
    // happens only on success.
    if (scanner->modules_folder.empty() || scanner->quarantine_folder.empty()) {
      SetLastError32(QLXS_E_INVALID_ARGUMENT);
      return nullptr;
    }
    return scanner.release();
  });
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_scanner_reload(qlxs_scanner* scanner) {
  return Guard(-1, [&]() -> int32_t {
    if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
    // If the load fails, the scanner keeps the engine it had.
    if (uint32_t error = LoadModules(*scanner)) return Fail(error);  // the earlier engine stays
    return 0;
  });
}

QLXS_EXPORT uint32_t QLXS_CALL qlxs_scanner_info_list_count(void) { return kInfoEntries; }

QLXS_EXPORT int32_t QLXS_CALL qlxs_scanner_info_list_item(qlxs_scanner* scanner, uint32_t index, qlxs_scanner_info* info) {
  if (!scanner || !info || index >= kInfoEntries) return Fail(QLXS_E_INVALID_ARGUMENT);
  *info = {};
  info->index = index;
  std::wstring name, value;
  if (index == QLXS_INFO_LIBRARY) {
    name = L"library";
    value = kLibraryVersion;
  } else if (index == QLXS_INFO_ENGINE) {
    name = L"signatures";
    value = std::to_wstring(scanner->engine ? scanner->engine->signature_count() : 0);
  } else {
    name = L"modules";
    // With no engine loaded, the modules entry reports build 0 even if a build number was read
    // earlier.
    info->build = scanner->engine ? scanner->build : 0;
    value = std::to_wstring(info->build);
  }
  wcsncpy(info->name, name.c_str(), 127);
  wcsncpy(info->value, value.c_str(), 147);
  return 0;
}

QLXS_EXPORT qlxs_global_setup* QLXS_CALL qlxs_global_setup_create(void) {
  // This function is not wrapped in Guard, so nothrow new turns allocation failure into a null
  // return with an out-of-memory code instead of an exception.
  auto* setup = new (std::nothrow) qlxs_global_setup{};
  if (!setup) {
    SetLastError32(QLXS_E_OUT_OF_MEMORY);
    return nullptr;
  }
  setup->size = sizeof(qlxs_global_setup);
  setup->version = kSetupVersion;
  return setup;
}

QLXS_EXPORT qlxs_scan_mode* QLXS_CALL qlxs_scan_mode_create(void) {
  auto* mode = new (std::nothrow) qlxs_scan_mode{};
  // On allocation failure this returns null without setting an error code.
  if (!mode) return nullptr;
  mode->size = sizeof(qlxs_scan_mode);
  mode->targets = QLXS_TARGETS_FILES;
  mode->log_clean = 1;
  return mode;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_scan(const qlxs_char* object, const qlxs_char*, qlxs_scan_setup* setup,
                                        const qlxs_scan_mode* mode, qlxs_scan_result** result_out,
                                        qlxs_scan_log_list** log_out) {
  // The out pointers are cleared before anything else, so no failure path leaves a stale pointer
  // for the caller.
  if (result_out) *result_out = nullptr;
  if (log_out) *log_out = nullptr;
  return Guard(-1, [&]() -> int32_t {
    // This check comes before the argument checks, so a variant without anti-stealth reports
    // not-supported for a memory scan even when other arguments are null.
    if (mode && mode->targets == QLXS_TARGETS_MEMORY && !kAntiStealth) return Fail(QLXS_E_NOT_SUPPORTED);
    if (!setup || !mode || !object) return Fail(QLXS_E_INVALID_ARGUMENT);
    if (!Ready(setup)) return Fail(QLXS_E_SETUP_NOT_COMPILED);
    auto log = std::make_unique<qlxs_scan_log_list>();
    std::unique_ptr<qlxs_scan_result> result(NewResult());
    std::vector<std::wstring> objects;
    // A memory scan covers running images and a startup scan covers startup files; both ignore
    // `object`, which still has to be non-null. Any other target scans just `object`.
    if (mode->targets == QLXS_TARGETS_MEMORY) objects = RunningImageFiles();
    else if (mode->targets == QLXS_TARGETS_STARTUP) objects = StartupFiles();
    else objects.push_back(object);
    for (const std::wstring& path : objects) AccountOutcome(*result, ScanObject(*setup, *mode, path, *log));
    // Seal runs after the last Add because the items point into the entries' strings, which a
    // later push_back may move.
    log->Seal();
    if (result_out) *result_out = result.release();
    if (log_out) *log_out = log.release();
    return 0;
  });
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_scan_directory(const qlxs_char* folder, const qlxs_scan_dir_callbacks* callbacks,
                                                  qlxs_scan_setup* setup, const qlxs_scan_mode* mode,
                                                  qlxs_scan_result** result_out, void** reserved) {
  if (result_out) *result_out = nullptr;
  if (reserved) *reserved = nullptr;
  // Unlike the other int32 entry points, this one returns 1 on success and 0 on failure.
  return Guard(0, [&]() -> int32_t {
    if (!kAntiStealth) {
      SetLastError32(QLXS_E_NOT_SUPPORTED);
      return 0;
    }
    if (!folder || !callbacks || !setup || !mode) {
      SetLastError32(QLXS_E_INVALID_ARGUMENT);
      return 0;
    }
    if (!Ready(setup)) {
      SetLastError32(QLXS_E_SETUP_NOT_COMPILED);
      return 0;
    }
    std::wstring path = folder;
    // Walk appends "*" and entry names directly to the folder, so it needs a trailing backslash.
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    std::unique_ptr<qlxs_scan_result> result(NewResult());
    ScanFolder(*setup, *mode, *callbacks, path, *result);
    if (result_out) *result_out = result.release();
    return 1;
  });
}

QLXS_EXPORT const qlxs_scan_log_item* QLXS_CALL qlxs_scan_log_list_item(const qlxs_scan_log_list* log, uint32_t index) {
  // The item points into the list and stays valid until qlxs_scan_log_list_destroy.
  return log && index < log->items.size() ? &log->items[index] : nullptr;
}

QLXS_EXPORT uint32_t QLXS_CALL qlxs_scan_log_list_count(const qlxs_scan_log_list* log) {
  return log ? static_cast<uint32_t>(log->items.size()) : 0;
}

QLXS_EXPORT void QLXS_CALL qlxs_scan_log_list_destroy(qlxs_scan_log_list* log) { delete log; }

QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_default(qlxs_scan_setup* setup, uint32_t) {
  if (!setup) return;
  setup->switches = {};
  setup->switches.archives = true;
  setup->clean_mode = QLXS_CLEAN_MODE_REPORT;
  setup->threads = 0;
  // Clearing compiled makes Ready fail until the setup is compiled again, even though its engine
  // is kept.
  setup->compiled = false;
}

QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_compile(qlxs_scan_setup* setup) {
  if (!setup) return;
  // Takes the scanner's engine at this moment; a later reload reaches this setup only when it is
  // compiled again. With no engine, compiled is still set and the error is recorded, so scans
  // later fail with setup-not-compiled.
  setup->engine = setup->scanner->engine;
  setup->compiled = true;
  if (!setup->engine) SetLastError32(QLXS_E_NO_MODULES);
}

// Self-extracting archives are always examined (they are ZIP data after a program) and there is
// no resident protection in an on-demand scanner: both switches are accepted and kept as they are.
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_sfx(qlxs_scan_setup*, int32_t) {}
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_rtp(qlxs_scan_setup*, int32_t) {}

QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_threads(qlxs_scan_setup* setup, uint32_t count) {
  // Capped at 64; 0 means DefaultScanThreads picks the count for a folder scan.
  if (setup) setup->threads = std::min<uint32_t>(count, 64);
}

QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_archives(qlxs_scan_setup* setup, int32_t on) {
  // Any nonzero value turns the switch on.
  if (setup) setup->switches.archives = on != 0;
}
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_app_unwanted(qlxs_scan_setup* setup, int32_t on) {
  if (setup) setup->switches.unwanted = on != 0;
}
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_app_unsafe(qlxs_scan_setup* setup, int32_t on) {
  if (setup) setup->switches.unsafe = on != 0;
}
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_set_app_suspicious(qlxs_scan_setup* setup, int32_t on) {
  if (setup) setup->switches.suspicious = on != 0;
}

QLXS_EXPORT void QLXS_CALL qlxs_scanner_destroy(qlxs_scanner* scanner) {
  if (!scanner) return;
  // The ferry state and its sender thread are members of the scanner, so they are stopped before
  // the scanner is deleted.
  StopFerry(*scanner);
  delete scanner;
}

QLXS_EXPORT void QLXS_CALL qlxs_global_setup_destroy(qlxs_global_setup* setup) { delete setup; }
QLXS_EXPORT void QLXS_CALL qlxs_scan_setup_destroy(qlxs_scan_setup* setup) { delete setup; }
QLXS_EXPORT void QLXS_CALL qlxs_scan_mode_destroy(qlxs_scan_mode* mode) { delete mode; }

QLXS_EXPORT int32_t QLXS_CALL qlxs_quarantine_log_evaluate(qlxs_scanner* scanner, qlxs_quarantine_log_list** list) {
  if (list) *list = nullptr;
  return Guard(-1, [&]() -> int32_t {
    if (!scanner || !list) return Fail(QLXS_E_INVALID_ARGUMENT);
    auto result = std::make_unique<qlxs_quarantine_log_list>();
    // The list is handed out whatever ListQuarantine returns.
    ListQuarantine(*scanner, *result);
    *list = result.release();
    return 0;
  });
}

QLXS_EXPORT void QLXS_CALL qlxs_quarantine_log_list_destroy(qlxs_quarantine_log_list* list) { delete list; }

QLXS_EXPORT uint32_t QLXS_CALL qlxs_quarantine_log_list_count(const qlxs_quarantine_log_list* list) {
  return list ? static_cast<uint32_t>(list->items.size()) : 0;
}

QLXS_EXPORT const qlxs_quarantine_item* QLXS_CALL qlxs_quarantine_log_list_item(const qlxs_quarantine_log_list* list,
                                                                                uint32_t index) {
  return list && index < list->items.size() ? &list->items[index] : nullptr;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_quarantine_restore(qlxs_scanner* scanner, uint32_t id_low, uint32_t id_high,
                                                      const qlxs_char* former_path) {
  return Guard(-1, [&]() -> int32_t {
    if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
    // The two halves form the id; for example, high 1 and low 2 give 0x100000002. A null former
    // path is passed on as an empty string.
    const uint64_t id = static_cast<uint64_t>(id_high) << 32 | id_low;
    if (uint32_t error = RestoreQuarantined(*scanner, id, former_path ? former_path : L"")) return Fail(error);
    return 0;
  });
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_quarantine_delete(qlxs_scanner* scanner, uint32_t id_low, uint32_t id_high) {
  return Guard(-1, [&]() -> int32_t {
    if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
    if (uint32_t error = DeleteQuarantined(*scanner, static_cast<uint64_t>(id_high) << 32 | id_low)) return Fail(error);
    return 0;
  });
}

QLXS_EXPORT void QLXS_CALL qlxs_scan_result_destroy(qlxs_scan_result* result) { delete result; }

QLXS_EXPORT qlxs_ferry_setup QLXS_CALL qlxs_ferry_setup_create(void) {
  qlxs_ferry_setup setup{};
  setup.size = sizeof(setup);
  // Defaults: a 64 KiB cache and a 300-second send delay. The setup is returned by value, so there
  // is nothing to free.
  setup.cache_limit_bytes = 64 * 1024;
  setup.send_delay_seconds = 300;
  return setup;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_create(qlxs_scanner* scanner) {
  if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
  // Each call resets the ferry setup to its defaults. CreateDirectoryW's result is not checked, so
  // a folder that already exists is fine.
  scanner->ferry.created = true;
  scanner->ferry.setup = qlxs_ferry_setup_create();
  CreateDirectoryW(scanner->ferry_folder.c_str(), nullptr);
  return 0;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_setup_set(qlxs_scanner* scanner, const qlxs_ferry_setup* setup) {
  if (!scanner || !setup || !scanner->ferry.created) return Fail(QLXS_E_INVALID_ARGUMENT);
  {
    std::lock_guard lock(scanner->ferry.mutex);
    // The setup is replaced under the sender's mutex, and the sender is woken afterwards so it
    // picks up the new values.
    scanner->ferry.setup = *setup;
  }
  scanner->ferry.wake.notify_all();
  return 0;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_start_send_thread(qlxs_scanner* scanner) {
  return Guard(-1, [&]() -> int32_t {
    if (!scanner || !scanner->ferry.created) return Fail(QLXS_E_INVALID_ARGUMENT);
    StartFerry(*scanner);
    return 0;
  });
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_add_object(qlxs_scanner* scanner, const qlxs_char* name, uint32_t count) {
  if (!scanner || !name) return Fail(QLXS_E_INVALID_ARGUMENT);
  // At most 1000 calls are made, whatever the count. Each one passes zero objects and the given
  // name.
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 1000); ++i) CountScan(*scanner, 0, name);
  return 0;
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_send(qlxs_scanner* scanner) {
  if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
  return Guard(-1, [&]() -> int32_t {
    RequestFerrySend(*scanner);
    return 0;
  });
}

QLXS_EXPORT int32_t QLXS_CALL qlxs_ferry_destroy(qlxs_scanner* scanner) {
  if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
  return Guard(-1, [&]() -> int32_t {
    StopFerry(*scanner);
    // Clearing created makes set and start calls fail until qlxs_ferry_create runs again.
    scanner->ferry.created = false;
    return 0;
  });
}

// The language is accepted and ignored.
QLXS_EXPORT int32_t QLXS_CALL qlxs_set_language(uint32_t) { return 0; }

// Only sets the scanner's event: the update's own thread, waiting on it, closes its requests and
// cleans up, so no handle is ever touched from the caller's thread.
QLXS_EXPORT int32_t QLXS_CALL qlxs_scanner_abort(qlxs_scanner* scanner) {
  if (!scanner) return Fail(QLXS_E_INVALID_ARGUMENT);
  SetEvent(scanner->update_abort.get());
  return 0;
}

}  // extern "C"
