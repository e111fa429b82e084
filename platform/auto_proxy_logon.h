// When an automatic proxy configuration may be given the user's Windows logon. The script comes
// from a server that automatic detection found on the local network, and the launcher runs
// elevated: any machine there that answers the detection could collect the player's logon
// response. So the script is asked for without the logon first, and with it only when its server
// refused the request for want of it. Pure logic, no system call: both builds compile and test
// it; system_proxy_win.cpp runs WinHTTP's lookup through it.
//
//   AutoProxyLookup result = platform::lookUpWithoutLogonFirst([&](bool autoLogon) {
//       options.fAutoLogonIfChallenged = autoLogon ? TRUE : FALSE;
//       return WinHttpGetProxyForUrl(...) ? Answered : <by GetLastError()>;
//   });
#pragma once

#include <functional>

namespace platform {

// What one lookup of the automatic configuration came to.
enum class AutoProxyLookup {
    Answered,         // the configuration answered for the URL
    LoginFailure,     // the script's server asked for the user's logon, which was not given
    DetectionFailed,  // automatic detection found no configuration
    Failed,           // the script could not be fetched or run
};

// Calls `lookUp(false)` (no logon) and returns its result, unless that is LoginFailure: then
// calls `lookUp(true)` once and returns what that one came to. `lookUp` runs at most twice.
[[nodiscard]] AutoProxyLookup lookUpWithoutLogonFirst(
    const std::function<AutoProxyLookup(bool autoLogon)>& lookUp);

}  // namespace platform
