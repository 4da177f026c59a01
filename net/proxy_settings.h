// The custom proxy record and its five values under the program key.
#pragma once

#include "net/proxy.h"

namespace qws {

struct ProxySettings {
  Proxy proxy;
  // The update goes through `proxy` and tries no other.
  bool enabled = false;
};

void LoadProxySettings(ProxySettings& settings);
void SaveProxySettings(const ProxySettings& settings);
void DeleteProxySettings();

}  // namespace qws
