// One HTTP proxy: where it is and how to sign in to it. The custom proxy the user stores and
// every proxy the engine update is handed (the custom one, or those found in the browsers'
// settings) take this form. Platform-neutral.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qws {

struct Proxy {
  std::u16string host;
  uint16_t port = 0;  // 0: none given
  std::u16string userName;
  std::u16string password;

  bool operator==(const Proxy&) const = default;
};

// "host:port", the form the update's log names a proxy by.
std::u16string ProxyText(const Proxy& proxy);

// A port as typed: its leading decimal digits; 0 when there are none or they do not name a
// port.
uint16_t ProxyPortOfText(std::u16string_view text);
// The port as the user sees it: empty for none.
std::u16string ProxyPortText(uint16_t port);

}  // namespace qws
