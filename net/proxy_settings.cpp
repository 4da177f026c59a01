/*
 * Reads, writes and removes the custom proxy's five values under the program key. Loading changes
 * only the fields whose values exist and can be read, so the caller's defaults stay for the rest.
 * Saving writes all five, the password through the stored-password encoder, and ignores each
 * write's result. Deleting removes the values but keeps the key.
 */
#include "net/proxy_settings.h"

#include "base/program_key.h"
#include "base/u16.h"
#include "net/password_scramble.h"

namespace qws {

namespace {

constexpr wchar_t kAddress[] = L"qws_proxy_addr";
constexpr wchar_t kPort[] = L"qws_proxy_port";
constexpr wchar_t kUserName[] = L"qws_proxy_username";
constexpr wchar_t kPassword[] = L"qws_proxy_password_enc";
constexpr wchar_t kEnabled[] = L"qws_proxy_enabled";

constexpr size_t kMaxTextChars = 259;
constexpr size_t kPasswordValueBytesLimit = 1026;  // stored values must be shorter

// A missing or unreadable value leaves `field` as it was.
void ReadText(const RegKey& key, const wchar_t* name, std::u16string& field) {
  if (auto value = key.ReadString(name, kMaxTextChars)) field = ToU16(*value);
}

}  // namespace

void LoadProxySettings(ProxySettings& settings) {
  RegKey key = OpenProgramKeyForReading();
  if (!key.is_valid()) return;
  ReadText(key, kAddress, settings.proxy.host);
  // The port is stored as text; text that names no port loads as 0.
  if (auto port = key.ReadString(kPort, kMaxTextChars)) settings.proxy.port = ProxyPortOfText(ToU16(*port));
  ReadText(key, kUserName, settings.proxy.userName);
  if (auto enabled = key.ReadString(kEnabled, kMaxTextChars)) {
    // Any nonzero leading number counts as enabled; "0" or text without digits disables the proxy.
    settings.enabled = wcstol(enabled->c_str(), nullptr, 10) != 0;
  }
  if (auto stored = key.ReadBinary(kPassword, kPasswordValueBytesLimit)) {
    // An empty decoded password keeps the password the record already held.
    std::u16string password = DecodeStoredPassword(*stored);
    if (!password.empty()) settings.proxy.password = std::move(password);
  }
}

void SaveProxySettings(const ProxySettings& settings) {
  RegKey key = OpenProgramKeyForWriting();
  if (!key.is_valid()) return;
  (void)key.WriteString(kAddress, ToWide(settings.proxy.host));
  (void)key.WriteString(kPort, ToWide(ProxyPortText(settings.proxy.port)));
  (void)key.WriteString(kUserName, ToWide(settings.proxy.userName));
  (void)key.WriteBinary(kPassword, EncodeStoredPassword(settings.proxy.password));
  (void)key.WriteString(kEnabled, settings.enabled ? L"1" : L"0");
}

void DeleteProxySettings() {
  // Opened, never created: removing the traces must not leave a new key behind.
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, kProgramKeyPath, KEY_SET_VALUE) != ERROR_SUCCESS) return;
  for (const wchar_t* name : {kAddress, kPort, kUserName, kPassword, kEnabled})
    (void)key.DeleteValue(name);
}

}  // namespace qws
