/*
 * Turns a Proxy into its "host:port" text and converts a port between typed text and a number,
 * with 0 standing for no port in both directions.
 */
#include "net/proxy.h"

#include <limits>

#include "net/proxy_candidate.h"

namespace qws {

namespace {

std::u16string Decimal(unsigned value) {
  std::u16string text;
  for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
  return text;
}

}  // namespace

std::u16string ProxyText(const Proxy& proxy) { return proxy.host + u":" + Decimal(proxy.port); }

// A value outside 1 to 65535, such as 0 or 70000, or text without leading digits, gives 0.
uint16_t ProxyPortOfText(std::u16string_view text) {
  const int value = LeadingInteger(text);
  return value > 0 && value <= std::numeric_limits<uint16_t>::max() ? static_cast<uint16_t>(value) : 0;
}

std::u16string ProxyPortText(uint16_t port) { return port == 0 ? std::u16string() : Decimal(port); }

}  // namespace qws
