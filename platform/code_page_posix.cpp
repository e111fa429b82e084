#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Converts through iconv; unconvertible input is skipped one byte at a time so a stray byte
// never loses the rest of the text.
std::string convert(const std::string& text, const char* to, const char* from) {
    if (text.empty()) return std::string();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: drop the offending byte and go on.
            ++in;
            --inLeft;
        }
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    iconv_close(cd);
    return out;
}

bool isUtf8(const std::string& codeSet) {
    return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

// The names glibc and other C libraries give the 7-bit code set of the C / POSIX locale.
bool isAscii(const char* codeSet) {
    for (const char* name :
         {"ANSI_X3.4-1968", "ANSI_X3.4-1986", "ASCII", "US-ASCII", "646", "C", "POSIX"}) {
        if (strcasecmp(codeSet, name) == 0) return true;
    }
    return false;
}

}  // namespace

void initCodePage() {
    setlocale(LC_ALL, "");
}

std::string systemCodeSet() {
    const char* set = nl_langinfo(CODESET);
    // The C and POSIX locales, which a process gets when LANG and every LC_* are unset, only
    // know ASCII. File names and the launcher's texts are UTF-8 here, so converting to ASCII
    // would drop every Chinese character; such a locale counts as UTF-8.
    if (!set || !*set || isAscii(set)) return "UTF-8";
    return set;
}

std::string systemToUtf8(const std::string& text) {
    std::string codeSet = systemCodeSet();
    if (isUtf8(codeSet)) return text;
    return convert(text, "UTF-8", codeSet.c_str());
}

std::string utf8ToSystem(const std::string& text) {
    std::string codeSet = systemCodeSet();
    if (isUtf8(codeSet)) return text;
    return convert(text, codeSet.c_str(), "UTF-8");
}

// Earlier versions on POSIX stored folders in the locale's code set too.
std::string codePageToUtf8(const std::string& text) {
    return systemToUtf8(text);
}

}  // namespace platform
