// Module update over HTTP with WinINet: signed manifest first, then the changed modules, each
// checked, staged beside the modules folder and swapped in as one step.
//
// The requests run on a thread of their own while the update's thread waits for their news or
// for the scanner's abort event. Closing a WinINet handle from another thread is the documented
// way to end a call that blocks, and the update's thread does close them on an abort; but under
// Wine a blocked read waits on regardless (its receive timeout does not end it either), so the
// update's thread never blocks in WinINet itself: an abort returns at once whatever the server
// does, and the request thread ends by itself as soon as its call does.
#include <windows.h>
#include <wininet.h>

#include <functional>
#include <memory>
#include <mutex>

#include "base/crypto.h"
#include "base/scoped_handle.h"
#include "base/u16.h"
#include "scanlib/win/http_url.h"
#include "scanlib/win/internet_handle.h"
#include "scanlib/win/library_state.h"
#include "scanlib/win/module_folder.h"

namespace qws::scan {
namespace {

constexpr DWORD kTimeoutMs = 20000;
constexpr size_t kMaxModuleBytes = 256u << 20;

std::wstring Wide(std::string_view text) { return ToWide(Utf8ToU16(text)); }

bool Aborted(const qlxs_scanner& scanner) { return WaitForSingleObject(scanner.update_abort.get(), 0) == WAIT_OBJECT_0; }

// What the update's thread and the request thread share, behind the mutex. Once `closed` is set
// the WinINet handles are gone and neither thread touches them again: the update's thread closes
// them all when it ends or is aborted; the request thread closes only its own request, when it
// is done with it and the handles are still open. So no handle is closed twice. The request
// thread uses the handles under the mutex, except in the calls that wait on the network: a close
// ends such a call, or, when it comes just before one, makes it fail on the closed handle.
struct Exchange {
  std::mutex mutex;
  ScopedHandle work{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // to the request thread
  ScopedHandle news{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // to the update's thread
  ScopedInternet session, connection, request;
  bool closed = false;
  // Set before the request thread starts.
  std::wstring base_path;
  bool proxied = false;

  // The request in hand: posted by the update's thread, taken by the request thread.
  bool busy = false;     // from its posting to its end
  bool pending = false;  // posted, not yet taken
  std::wstring name;
  size_t max_bytes = 0;
  // Its news, taken by the update's thread.
  bool headers = false;
  uint64_t announced = 0;
  uint64_t arrived = 0;  // bytes not yet reported
  bool done = false;
  uint32_t result = 0;
  std::string body;

  void CloseHandles() {  // under the mutex; children first
    request.reset();
    connection.reset();
    session.reset();
    closed = true;
  }
};

uint32_t SendError(DWORD error, bool proxied) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return proxied ? QLXS_E_PROXY_RESOLVE : QLXS_E_NET_RESOLVE;
    case ERROR_INTERNET_CANNOT_CONNECT: return proxied ? QLXS_E_PROXY_CONNECT : QLXS_E_NET_CONNECT;
    case ERROR_INTERNET_TIMEOUT: return QLXS_E_NET_TIMEOUT;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET: return QLXS_E_NET_RECEIVE;
    default: return proxied ? QLXS_E_PROXY_CONNECT : QLXS_E_NET_SEND;
  }
}

uint32_t StatusError(DWORD status) {
  if (status == 404) return QLXS_E_HTTP_NOT_FOUND;
  if (status == 407) return QLXS_E_PROXY_AUTH;
  if (status == 401 || status == 403) return QLXS_E_HTTP_FORBIDDEN;
  if (status >= 300 && status < 400) return QLXS_E_HTTP_REDIRECT;
  if (status >= 500) return QLXS_E_HTTP_SERVER;
  return QLXS_E_HTTP_STATUS;
}

// On the request thread: sends the request for one file and reads its body, at most max_bytes.
// Every return after a blocking call first looks whether the handles were closed meanwhile.
uint32_t SendAndRead(Exchange& x, HINTERNET request, size_t max_bytes, std::string& body) {
  const BOOL sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  const DWORD send_error = GetLastError();
  DWORD status = 0, length = sizeof(status);
  wchar_t text[32] = {};
  DWORD text_length = sizeof(text);
  uint64_t announced = 0;
  {
    std::lock_guard lock(x.mutex);
    if (x.closed) return QLXS_E_ABORTED;
    if (!sent) return SendError(send_error, x.proxied);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
      return QLXS_E_NET_RECEIVE;
    if (status != 200) return StatusError(status);
    if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &text_length, nullptr)) announced = _wtoi64(text);
    x.headers = true;
    x.announced = announced;
  }
  SetEvent(x.news.get());
  char buffer[16384];
  while (true) {
    DWORD got = 0;
    const BOOL read = InternetReadFile(request, buffer, sizeof(buffer), &got);
    const DWORD read_error = GetLastError();
    {
      std::lock_guard lock(x.mutex);
      if (x.closed) return QLXS_E_ABORTED;
      if (!read) return read_error == ERROR_INTERNET_TIMEOUT ? QLXS_E_NET_TIMEOUT : QLXS_E_NET_RECEIVE;
      // A body shorter than announced means the connection broke off.
      if (got == 0) return announced && body.size() < announced ? QLXS_E_NET_RECEIVE : 0;
      if (body.size() + got > max_bytes) return QLXS_E_MODULE_DIGEST;
      x.arrived += got;
    }
    body.append(buffer, got);
    SetEvent(x.news.get());
  }
}

uint32_t Fetch(Exchange& x, const std::wstring& name, size_t max_bytes, std::string& body) {
  const std::wstring path = x.base_path + name;
  HINTERNET request = nullptr;
  {
    // Opening a request does not wait on the network: under the mutex, the connection cannot
    // close beneath it.
    std::lock_guard lock(x.mutex);
    if (x.closed) return QLXS_E_ABORTED;
    request = HttpOpenRequestW(x.connection.get(), L"GET", path.c_str(), nullptr, nullptr, nullptr,
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                                   INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT,
                               0);
    if (!request) return QLXS_E_NET_OPEN;
    x.request.reset(request);
  }
  const uint32_t result = SendAndRead(x, request, max_bytes, body);
  std::lock_guard lock(x.mutex);
  if (!x.closed) x.request.reset();
  return result;
}

void ServeRequests(Exchange& x) {
  while (WaitForSingleObject(x.work.get(), INFINITE) == WAIT_OBJECT_0) {
    std::wstring name;
    size_t max_bytes = 0;
    {
      std::lock_guard lock(x.mutex);
      if (x.closed) return;
      if (!x.pending) continue;
      x.pending = false;
      name = std::move(x.name);
      max_bytes = x.max_bytes;
    }
    std::string body;
    uint32_t result = 0;
    try {
      result = Fetch(x, name, max_bytes, body);
    } catch (...) {
      result = QLXS_E_OUT_OF_MEMORY;
    }
    {
      std::lock_guard lock(x.mutex);
      x.busy = false;
      if (x.closed) return;
      x.done = true;
      x.result = result;
      x.body = std::move(body);
    }
    SetEvent(x.news.get());
  }
}

struct ThreadStart {
  std::shared_ptr<Exchange> exchange;
  HMODULE library;
};

// The thread holds a reference on the library: after an abort it may outlive the update, the
// scanner and the caller's own hold on the library.
DWORD WINAPI RequestThread(void* parameter) {
  HMODULE library = nullptr;
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    library = start->library;
    ServeRequests(*start->exchange);
  }
  FreeLibraryAndExitThread(library, 0);
}

// The update's side of the requests: one session, one request at a time, each awaited together
// with the abort.
class Transfer {
 public:
  explicit Transfer(qlxs_scanner& scanner) : scanner_(scanner), x_(std::make_shared<Exchange>()) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { End(); }

  uint32_t Open() {
    const std::optional<HttpUrl> url = CrackHttpUrl(scanner_.update_url);
    if (!url) return QLXS_E_NET_URL;
    if (!x_->work || !x_->news) return QLXS_E_NET_OPEN;
    x_->base_path = url->path;
    if (x_->base_path.empty() || x_->base_path.back() != L'/') x_->base_path += L'/';
    const std::wstring proxy_host = scanner_.setup.proxy_host;
    const bool proxied = x_->proxied = !proxy_host.empty();
    const std::wstring proxy = proxy_host + L":" + std::to_wstring(scanner_.setup.proxy_port ? scanner_.setup.proxy_port : 8080);
    x_->session.reset(InternetOpenW(L"qlxs-update/1", proxied ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                    proxied ? proxy.c_str() : nullptr, proxied ? L"<local>-" : nullptr, 0));
    if (!x_->session) return QLXS_E_NET_OPEN;
    DWORD timeout = kTimeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
      InternetSetOptionW(x_->session.get(), option, &timeout, sizeof(timeout));
    x_->connection.reset(InternetConnectW(x_->session.get(), url->host.c_str(), url->port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0));
    if (!x_->connection) return QLXS_E_NET_OPEN;
    if (proxied) {
      const std::wstring user = scanner_.setup.proxy_user, password = scanner_.setup.proxy_password;
      if (!user.empty()) {
        InternetSetOptionW(x_->connection.get(), INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                           static_cast<DWORD>(user.size()));
        InternetSetOptionW(x_->connection.get(), INTERNET_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                           static_cast<DWORD>(password.size()));
      }
    }
    HMODULE library = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<const wchar_t*>(reinterpret_cast<void*>(&RequestThread)), &library))
      return QLXS_E_NET_OPEN;
    auto start = std::make_unique<ThreadStart>(ThreadStart{x_, library});
    thread_.reset(CreateThread(nullptr, 0, RequestThread, start.get(), 0, nullptr));
    if (!thread_) {
      FreeLibrary(library);
      return QLXS_E_NET_OPEN;
    }
    static_cast<void>(start.release());
    return 0;
  }

  // One file into `body`, at most max_bytes: `on_headers` hears its announced length, the amount
  // callback its bytes when `report` is set. QLXS_E_ABORTED as soon as the abort event is set.
  uint32_t Get(const std::wstring& name, size_t max_bytes, std::string& body, bool report,
               const std::function<void(uint64_t)>& on_headers = nullptr) {
    // Looked at before every request, so that an abort between two of them stops the next.
    if (Aborted(scanner_)) return Abandon();
    {
      std::lock_guard lock(x_->mutex);
      x_->busy = x_->pending = true;
      x_->name = name;
      x_->max_bytes = max_bytes;
      x_->headers = x_->done = false;
      x_->announced = x_->arrived = 0;
      x_->body.clear();
    }
    SetEvent(x_->work.get());
    bool headers_told = false;
    const HANDLE events[] = {scanner_.update_abort.get(), x_->news.get()};
    while (true) {
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) return Abandon();
      if (woke != WAIT_OBJECT_0 + 1) return QLXS_E_NET_RECEIVE;
      bool headers = false, done = false;
      uint64_t announced = 0, arrived = 0;
      uint32_t result = 0;
      {
        std::lock_guard lock(x_->mutex);
        headers = x_->headers;
        announced = x_->announced;
        arrived = std::exchange(x_->arrived, 0);
        done = x_->done;
        result = x_->result;
        if (done) body = std::move(x_->body);
      }
      if (headers && !headers_told) {
        headers_told = true;
        if (on_headers) on_headers(announced);
      }
      if (arrived && report && scanner_.update_amount)
        scanner_.update_amount(QLXS_UPDATE_KIND_DOWNLOAD, static_cast<uint32_t>(std::min<uint64_t>(arrived, UINT32_MAX)));
      if (done) return result;
    }
  }

  // Closes the handles and lets the request thread go: an idle one ends at once and is waited
  // for; a busy one (only after an abort) ends by itself when its call returns.
  void End() {
    bool busy = false;
    {
      std::lock_guard lock(x_->mutex);
      if (!x_->closed) x_->CloseHandles();
      busy = x_->busy;
    }
    if (!thread_) return;
    SetEvent(x_->work.get());
    if (!busy) WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }

 private:
  // Closing the handles at once ends a blocking call on Windows.
  uint32_t Abandon() {
    std::lock_guard lock(x_->mutex);
    if (!x_->closed) x_->CloseHandles();
    return QLXS_E_ABORTED;
  }

  qlxs_scanner& scanner_;
  std::shared_ptr<Exchange> x_;
  ScopedHandle thread_;
};

void Event(qlxs_scanner& scanner, uint32_t value, int32_t kind) {
  if (scanner.update_event) scanner.update_event(value, kind);
}
void Step(qlxs_scanner& scanner) {
  if (scanner.update_amount) scanner.update_amount(QLXS_UPDATE_KIND_FINISH, 1);
}

void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (find.is_valid()) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveFolder(path);
      else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &found));
  }
  find.reset();
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

uint32_t UpdateModules(qlxs_scanner& scanner, uint32_t& out_flags) {
  if (Aborted(scanner)) return QLXS_E_ABORTED;
  // The modules in use must be sound before anything is added to them.
  StoredModules stored;
  const uint32_t stored_status = ReadModuleFolder(scanner.modules_folder, stored, nullptr);
  if (stored_status == QLXS_E_MODULES_DAMAGED) return QLXS_E_MODULES_DAMAGED;
  const bool have_stored = stored_status == 0;

  Transfer transfer(scanner);
  if (uint32_t error = transfer.Open()) return error;
  std::string manifest_text, signature;
  const auto manifest_begins = [&](uint64_t announced) {
    Event(scanner, static_cast<uint32_t>(std::min<uint64_t>(announced, UINT32_MAX)), QLXS_UPDATE_KIND_DOWNLOAD);
  };
  if (uint32_t error = transfer.Get(Wide(kManifestName), kMaxManifestBytes, manifest_text, true, manifest_begins))
    return error;
  if (uint32_t error = transfer.Get(Wide(kManifestSignatureName), 4096, signature, false)) return error;
  if (!VerifyManifest(manifest_text, signature, ModulePublicKey())) return QLXS_E_MANIFEST_SIGNATURE;
  auto manifest = ParseManifest(manifest_text);
  if (!manifest) return QLXS_E_MANIFEST_FORMAT;
  if (have_stored && manifest->build < stored.manifest.build) return QLXS_E_MANIFEST_OLDER;
  if (have_stored && manifest_text == stored.manifest_text) return QLXS_E_UP_TO_DATE;

  // Only modules that differ from the stored ones are downloaded.
  auto unchanged = [&](const ManifestModule& module) {
    if (!have_stored) return false;
    for (const ManifestModule& old : stored.manifest.modules)
      if (old.name == module.name && old.sha256 == module.sha256) return true;
    return false;
  };
  uint64_t total = 0;
  for (const ManifestModule& module : manifest->modules)
    if (!unchanged(module)) total += module.size;
  Event(scanner, static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)), QLXS_UPDATE_KIND_DOWNLOAD);

  std::wstring folder = scanner.modules_folder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const std::wstring staging = folder + L".new", retired = folder + L".old";
  RemoveFolder(staging);
  RemoveFolder(retired);
  if (!CreateDirectoryW(staging.c_str(), nullptr)) return QLXS_E_MODULES_WRITE;
  uint32_t result = 0;
  std::vector<std::pair<std::wstring, std::string>> downloaded;
  for (const ManifestModule& module : manifest->modules) {
    if (unchanged(module)) continue;
    std::string body;
    if (module.size > kMaxModuleBytes) { result = QLXS_E_MODULE_DIGEST; break; }
    if ((result = transfer.Get(Wide(module.name), static_cast<size_t>(module.size), body, true)) != 0) break;
    if (body.size() != module.size || crypto::Sha256(body) != module.sha256) { result = QLXS_E_MODULE_DIGEST; break; }
    downloaded.emplace_back(Wide(module.name), std::move(body));
  }
  transfer.End();
  if (result == 0 && Aborted(scanner)) result = QLXS_E_ABORTED;
  if (result == 0) {
    Event(scanner, 0, QLXS_UPDATE_KIND_FINISH);
    // Step 1: the new modules and the unchanged ones into the staging folder.
    for (const ManifestModule& module : manifest->modules) {
      const std::wstring name = Wide(module.name);
      const bool copied = unchanged(module) ? CopyFileW((scanner.modules_folder + name).c_str(), (staging + L"\\" + name).c_str(), FALSE) != 0
                                            : true;
      if (!copied) result = QLXS_E_MODULES_WRITE;
    }
    for (const auto& [name, body] : downloaded)
      if (!WriteWholeFile(staging + L"\\" + name, body)) result = QLXS_E_MODULES_WRITE;
    if (!WriteWholeFile(staging + L"\\" + Wide(kManifestSignatureName), signature) ||
        !WriteWholeFile(staging + L"\\" + Wide(kManifestName), manifest_text))
      result = QLXS_E_MODULES_WRITE;
    Step(scanner);
  }
  if (result == 0) {
    // Step 2: the staged set checks out as a whole.
    StoredModules staged;
    if (ReadModuleFolder(staging + L"\\", staged, nullptr) != 0) result = QLXS_E_MODULES_WRITE;
    Step(scanner);
  }
  // An abort that comes after this point finds the new modules in place: that update has succeeded.
  if (result == 0 && Aborted(scanner)) result = QLXS_E_ABORTED;
  if (result == 0) {
    // Step 3: the swap; the earlier folder comes back when the new one cannot take its place.
    const bool had_folder = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (had_folder && !MoveFileExW(folder.c_str(), retired.c_str(), 0)) result = QLXS_E_MODULES_WRITE;
    else if (!MoveFileExW(staging.c_str(), folder.c_str(), 0)) {
      if (had_folder) MoveFileExW(retired.c_str(), folder.c_str(), 0);
      result = QLXS_E_MODULES_WRITE;
    }
    Step(scanner);
  }
  RemoveFolder(staging);
  RemoveFolder(retired);
  if (result == 0) {
    Step(scanner);
    out_flags |= QLXS_UPDATE_STORED_NEW_MODULES;
  }
  return result;
}

}  // namespace qws::scan
