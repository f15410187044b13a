/*
 * Reads the master's identity through the script as text and converts it into *identity. *identity
 * is cleared first, so a failure leaves it empty.
 */
#include "camerastore/xdb/XdbStoreIdentityGlue.h"

#include <string>

#include "camerastore/xdb/XdbHost.h"

namespace {

constexpr int32_t kIdentityFailed = -7;

}  // namespace

int32_t XdbGetStoreIdentity(XpString* identity) {
  *identity = XpString();
  std::string text;
  const int32_t result = XdbBracketed({kIdentityFailed}, [&text](XdbHost& host) {
    host.Call(host.Master(), "identity", {});
    text = fxToString(host.Machine(), fxTop(host.Machine()));
    host.Drop();
    return 0;
  });
  if (result == 0) {
    *identity = XpString::FromUtf8(text);
  }
  return result;
}
