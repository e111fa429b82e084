/*
 * Puts a caller's proxy lookup through one or two attempts, the second only after LoginFailure.
 */
#include "platform/auto_proxy_logon.h"

namespace platform {

AutoProxyLookup lookUpWithoutLogonFirst(
    const std::function<AutoProxyLookup(bool autoLogon)>& lookUp) {
    const AutoProxyLookup first = lookUp(false);
    if (first != AutoProxyLookup::LoginFailure) return first;
    return lookUp(true);
}

}  // namespace platform
