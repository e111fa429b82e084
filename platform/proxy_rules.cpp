/*
 * Turns the two text lists into a decision for one URL. parseUrlOrigin produces the lower-case
 * scheme and host and a numeric port that bypassesProxy compares its patterns with, while
 * proxyForScheme ranks the proxies a list names and proxyUrl completes the winner. curlNoProxyList
 * rewrites a bypass list separately, without an origin, and drops the entries it can't express.
 * All the list readers cut their text with splitOn, so none of them sees an empty entry, and
 * nothing is kept between calls.
 */
#include "platform/proxy_rules.h"

#include <cctype>
#include <vector>

namespace platform {

namespace {

std::string lowerCase(std::string text) {
    // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
    // be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The non-empty pieces of `text` between any of the `separators`.
std::vector<std::string> splitOn(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // start may equal the size after a trailing separator; find_first_of then finds nothing and
    // the loop ends without adding a piece. "a;;b;" gives "a" and "b".
    while (start <= text.size()) {
        const size_t end = text.find_first_of(separators, start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start) pieces.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// `pattern` (lower case, '*' for any run of characters) against all of `text` (lower case).
bool wildcardMatch(const std::string& pattern, const std::string& text) {
    size_t p = 0;
    size_t t = 0;
    size_t star = std::string::npos;
    size_t resume = 0;
    // Greedy match that returns only to the latest '*': on a mismatch that '*' takes one more
    // character and the rest of the pattern is tried again. "*.a.com" against "x.a.a.com" first
    // tries the dot at index 1, fails at index 4 ('c' against 'a'), then succeeds from the dot at
    // index 3.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // With the text used up, anything left in the pattern except '*' means no match.
    return p == pattern.size();
}

// Splits "host[:port]" or "[v6]:port" at the port's colon; the port is "" when absent.
void splitHostPort(const std::string& text, std::string* host, std::string* port) {
    size_t colon = std::string::npos;
    if (!text.empty() && text[0] == '[') {
        // The colons inside the brackets are part of the address, so only one directly after ']'
        // starts a port. Otherwise the whole text becomes the host, which lets parseUrlOrigin
        // reject "[::1" and "[::1]x" by their last character.
        const size_t close = text.find(']');
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
            colon = close + 1;
        }
    } else {
        colon = text.find(':');
    }
    *host = colon == std::string::npos ? text : text.substr(0, colon);
    *port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

// One proxy of a list as libcurl's proxy URL: "host" gets port 80 and `scheme`.
std::string proxyUrl(const std::string& value, const char* scheme) {
    if (value.find("://") != std::string::npos) return value;
    std::string host;
    std::string port;
    splitHostPort(value, &host, &port);
    if (host.empty()) return std::string();
    return std::string(scheme) + "://" + host + ":" + (port.empty() ? "80" : port);
}

// "10.*", "192.168.*" and "172.16.5.*" as the address block libcurl understands; "" otherwise.
std::string addressBlock(const std::string& entry) {
    // The length test comes first because size() - 2 would wrap around on a shorter entry; it also
    // turns away ".*" alone.
    if (entry.size() < 3 || entry.compare(entry.size() - 2, 2, ".*") != 0) return std::string();
    const std::vector<std::string> octets = splitOn(entry.substr(0, entry.size() - 2), ".");
    if (octets.empty() || octets.size() > 3) return std::string();
    std::string block;
    for (const std::string& octet : octets) {
        // The digit and length tests run before std::stoi, which would throw on text without
        // digits or on a number too large for int.
        if (!allDigits(octet) || octet.size() > 3 || std::stoi(octet) > 255) return std::string();
        block += octet + ".";
    }
    for (size_t i = octets.size(); i < 4; ++i) block += "0.";
    block.pop_back();
    return block + "/" + std::to_string(octets.size() * 8);
}

}  // namespace

bool parseUrlOrigin(const std::string& url, UrlOrigin* origin) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
    // Filled locally and copied out at the end, so *origin is unchanged when the URL is refused.
    UrlOrigin parsed;
    parsed.scheme = lowerCase(url.substr(0, schemeEnd));
    for (char c : parsed.scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    const size_t start = schemeEnd + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User information goes before the port is split off, since it may hold a colon itself:
    // "u:p@h:81" must leave "h:81". The last '@' counts, so an earlier one stays part of what is
    // dropped.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string port;
    splitHostPort(authority, &parsed.host, &port);
    if (parsed.host.empty()) return false;
    if (parsed.host[0] == '[' && parsed.host.back() != ']') return false;
    parsed.host = lowerCase(parsed.host);
    if (!port.empty()) {
        // At most five digits keeps std::stoi within int; the range test then refuses values such
        // as 0 or 70000.
        if (!allDigits(port) || port.size() > 5) return false;
        parsed.port = std::stoi(port);
        if (parsed.port < 1 || parsed.port > 65535) return false;
    } else {
        // A port left empty, as in "host:", also gets the default. Schemes other than http and
        // https get 0.
        parsed.port = parsed.scheme == "https" ? 443 : parsed.scheme == "http" ? 80 : 0;
    }
    *origin = parsed;
    return true;
}

std::string proxyForScheme(const std::string& list, const std::string& scheme) {
    const std::string wanted = lowerCase(scheme);
    std::string forScheme;
    std::string forAll;
    std::string socks;
    for (const std::string& entry : splitOn(list, "; \t\r\n")) {
        const size_t equals = entry.find('=');
        const size_t schemeMark = entry.find("://");
        if (equals == std::string::npos ||
            (schemeMark != std::string::npos && schemeMark < equals)) {
            if (forAll.empty()) forAll = entry;
            continue;
        }
        const std::string key = lowerCase(entry.substr(0, equals));
        const std::string value = entry.substr(equals + 1);
        if (key == wanted && forScheme.empty()) forScheme = value;
        if (key == "socks" && socks.empty()) socks = value;
    }
    if (!forScheme.empty()) return proxyUrl(forScheme, "http");
    if (!forAll.empty()) return proxyUrl(forAll, "http");
    if (!socks.empty()) return proxyUrl(socks, "socks4");
    return std::string();
}

bool bypassesProxy(const std::string& list, const UrlOrigin& origin) {
    for (std::string entry : splitOn(list, ";, \t\r\n")) {
        // wildcardMatch compares exact characters and the origin is already lower case, so the
        // entry must be too.
        entry = lowerCase(entry);
        if (entry == "<local>") {
            // The colon keeps bracketed IPv6 addresses, which may have no dot, from counting as
            // local names.
            if (origin.host.find_first_of(".:") == std::string::npos) return true;
            continue;
        }
        const size_t schemeMark = entry.find("://");
        if (schemeMark != std::string::npos) {
            if (!wildcardMatch(entry.substr(0, schemeMark), origin.scheme)) continue;
            entry.erase(0, schemeMark + 3);
        }
        while (!entry.empty() && entry.back() == '/') entry.pop_back();
        std::string hostPattern;
        std::string portPattern;
        splitHostPort(entry, &hostPattern, &portPattern);
        if (!hostPattern.empty() && hostPattern[0] == '.') hostPattern.insert(0, "*");
        if (hostPattern.empty() || !wildcardMatch(hostPattern, origin.host)) continue;
        // The port is matched as text, so '*' works here as well; an entry without a port covers
        // every port.
        if (!portPattern.empty() && !wildcardMatch(portPattern, std::to_string(origin.port))) {
            continue;
        }
        return true;
    }
    return false;
}

std::string curlNoProxyList(const std::string& list) {
    std::string hosts;
    for (std::string entry : splitOn(list, ";, \t\r\n")) {
        entry = lowerCase(entry);
        std::string host = addressBlock(entry);
        if (host.empty()) {
            if (entry.compare(0, 2, "*.") == 0) {
                host = entry.substr(2);
            } else if (entry[0] == '.') {
                host = entry.substr(1);
            } else {
                host = entry;
            }
            // Schemes, ports, IPv6 addresses, "<local>" and inner wildcards have no form there.
            if (host.empty() || host.find_first_of("*:<>/[]") != std::string::npos) continue;
        }
        if (!hosts.empty()) hosts += ",";
        hosts += host;
    }
    return hosts;
}

}  // namespace platform
