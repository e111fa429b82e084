#include "platform/system_proxy.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <winhttp.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/auto_proxy_logon.h"
#include "platform/proxy_rules.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long an automatic configuration's answer for a host is kept, and how long a failed
// automatic detection (no configuration on the network, usually) is not tried again: each
// attempt can take seconds.
constexpr std::chrono::minutes kAnswerLifetime(10);
// Longest wait for each step (name, connection, sending, answer) of fetching a script.
constexpr int kScriptWaitMilliseconds = 10000;

std::string toUtf8(const wchar_t* text) {
    if (!text || !*text) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(length - 1));
    return utf8;
}

std::wstring toWide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// WinHTTP hands its strings over in GlobalAlloc'ed memory.
void freeGlobal(LPWSTR text) {
    if (text) GlobalFree(text);
}

// The user's Internet Options, read afresh for each request: a registry read, and the user may
// change them while the launcher runs.
struct UserSettings {
    bool autoDetect = false;
    std::string configurationUrl;  // automatic configuration script, "" when none
    std::string proxyList;         // set by hand, "" when none
    std::string bypassList;
};

bool readUserSettings(UserSettings* settings) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return false;
    settings->autoDetect = config.fAutoDetect != FALSE;
    settings->configurationUrl = toUtf8(config.lpszAutoConfigUrl);
    settings->proxyList = toUtf8(config.lpszProxy);
    settings->bypassList = toUtf8(config.lpszProxyBypass);
    freeGlobal(config.lpszAutoConfigUrl);
    freeGlobal(config.lpszProxy);
    freeGlobal(config.lpszProxyBypass);
    return true;
}

ProxyChoice directChoice() {
    ProxyChoice choice;
    choice.kind = ProxyChoice::Kind::Direct;
    return choice;
}

// A proxy list and bypass list applied to one URL.
ProxyChoice choose(const std::string& proxyList, const std::string& bypassList,
                   const UrlOrigin& origin) {
    ProxyChoice choice = directChoice();
    if (proxyList.empty() || bypassesProxy(bypassList, origin)) return choice;
    const std::string proxy = proxyForScheme(proxyList, origin.scheme);
    if (proxy.empty()) return choice;
    choice.kind = ProxyChoice::Kind::Proxy;
    choice.proxy = proxy;
    choice.noProxy = curlNoProxyList(bypassList);
    return choice;
}

struct CachedAnswer {
    std::string key;
    ProxyChoice choice;
    Clock::time_point at;
};

// Answers of the automatic configuration, by configuration and origin. Guarded by cacheMutex.
std::mutex cacheMutex;
std::vector<CachedAnswer> cachedAnswers;
bool detectionFailed = false;
Clock::time_point detectionFailedAt;

// One automatic lookup at a time: a second request for the same host waits for the first's
// answer instead of fetching and running the script again. Guards the session too.
std::mutex lookupMutex;
HINTERNET session = nullptr;

bool findCached(const std::string& key, ProxyChoice* choice) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const Clock::time_point now = Clock::now();
    for (const CachedAnswer& answer : cachedAnswers) {
        if (answer.key == key && now - answer.at < kAnswerLifetime) {
            *choice = answer.choice;
            return true;
        }
    }
    return false;
}

void keepAnswer(const std::string& key, const ProxyChoice& choice) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const Clock::time_point now = Clock::now();
    std::vector<CachedAnswer> kept;
    for (CachedAnswer& answer : cachedAnswers) {
        if (answer.key != key && now - answer.at < kAnswerLifetime) kept.push_back(answer);
    }
    kept.push_back({key, choice, now});
    cachedAnswers.swap(kept);
}

bool detectionRecentlyFailed() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return detectionFailed && Clock::now() - detectionFailedAt < kAnswerLifetime;
}

void rememberDetectionFailed() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    detectionFailed = true;
    detectionFailedAt = Clock::now();
}

// Asks WinHTTP what the automatic configuration says for `url`. lookupMutex is held.
AutoProxyLookup lookUp(const std::string& url, const UserSettings& settings, bool detect,
                    const UrlOrigin& origin, ProxyChoice* choice) {
    if (!session) {
        session = WinHttpOpen(L"OrvDownloader", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session) return AutoProxyLookup::Failed;
        // Fetching the script: a server that does not answer must not hold the transfer (and a
        // pause waiting for it) for WinHTTP's default half minute and more.
        WinHttpSetTimeouts(session, kScriptWaitMilliseconds, kScriptWaitMilliseconds,
                           kScriptWaitMilliseconds, kScriptWaitMilliseconds);
    }
    const std::wstring wideUrl = toWide(url);
    const std::wstring scriptUrl = toWide(settings.configurationUrl);
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!scriptUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    WINHTTP_PROXY_INFO info = {};
    // The user's Windows logon goes to the script's server only when that server asks for it
    // (platform/auto_proxy_logon.h).
    const AutoProxyLookup result = lookUpWithoutLogonFirst([&](bool autoLogon) {
        options.fAutoLogonIfChallenged = autoLogon ? TRUE : FALSE;
        if (WinHttpGetProxyForUrl(session, wideUrl.c_str(), &options, &info)) {
            return AutoProxyLookup::Answered;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_LOGIN_FAILURE) return AutoProxyLookup::LoginFailure;
        return error == ERROR_WINHTTP_AUTODETECTION_FAILED && scriptUrl.empty()
                   ? AutoProxyLookup::DetectionFailed
                   : AutoProxyLookup::Failed;
    });
    if (result != AutoProxyLookup::Answered) return result;
    const std::string proxyList = toUtf8(info.lpszProxy);
    const std::string bypassList = toUtf8(info.lpszProxyBypass);
    freeGlobal(info.lpszProxy);
    freeGlobal(info.lpszProxyBypass);
    // DIRECT comes back as no proxy; a list of several proxies is tried by its first.
    *choice = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                  ? choose(proxyList, bypassList, origin)
                  : directChoice();
    return AutoProxyLookup::Answered;
}

}  // namespace

ProxyChoice systemProxyFor(const std::string& url) {
    UserSettings settings;
    // Without readable settings (a service account, say) libcurl's own environment handling
    // stays, as it was before the system's settings were read.
    if (!readUserSettings(&settings)) return ProxyChoice();
    UrlOrigin origin;
    if (!parseUrlOrigin(url, &origin)) return directChoice();

    const bool detect = settings.autoDetect && !detectionRecentlyFailed();
    if (detect || !settings.configurationUrl.empty()) {
        const std::string key = settings.configurationUrl + "\n" + (detect ? "1" : "0") + "\n" +
                                origin.scheme + "://" + origin.host + ":" +
                                std::to_string(origin.port);
        ProxyChoice choice;
        if (findCached(key, &choice)) return choice;
        std::lock_guard<std::mutex> lock(lookupMutex);
        if (findCached(key, &choice)) return choice;
        const AutoProxyLookup result = lookUp(url, settings, detect, origin, &choice);
        if (result == AutoProxyLookup::DetectionFailed) rememberDetectionFailed();
        // A configuration that cannot be found or run leaves the proxy set by hand, if any;
        // that answer is kept too, so a missing script is not fetched again for every request.
        if (result != AutoProxyLookup::Answered) {
            choice = choose(settings.proxyList, settings.bypassList, origin);
        }
        keepAnswer(key, choice);
        return choice;
    }
    return choose(settings.proxyList, settings.bypassList, origin);
}

}  // namespace platform
