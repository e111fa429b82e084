#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>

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

}  // namespace

void initCodePage() {
    setlocale(LC_ALL, "");
}

std::string systemCodeSet() {
    const char* set = nl_langinfo(CODESET);
    return set ? std::string(set) : std::string("ANSI_X3.4-1968");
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

}  // namespace platform
