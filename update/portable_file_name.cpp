/*
 * Judges whether names can be ordinary files on every platform, one at a time or as a set. A
 * single name runs through a fixed series of tests and the first that matches is reported. The set
 * check applies those tests to each name in order, then looks up its case-folded form among the
 * earlier ones, so folding only sees valid UTF-8.
 */
#include "update/portable_file_name.h"

#include <map>

#include "platform/utf16.h"
#include "update/case_folding.h"

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = lowerAscii(c);
    return lower;
}

bool isPathCharacter(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
}

bool isReservedCharacter(char c) {
    return c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Windows resolves a device name before the first dot, with trailing spaces dropped: "nul",
// "NUL.txt", "nul .tar.gz" all open the device.
bool isDeviceName(const std::string& name) {
    // Without a dot, find returns npos and substr takes the whole name. "NUL .tar.gz" becomes "nul
    // " here and "nul" once the spaces are dropped.
    std::string base = lowerAscii(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    // Passing this test means the base has at least three characters, so substr(3) below cannot
    // throw.
    if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0) return false;
    std::string number = base.substr(3);
    // Exactly one digit counts: "com1.txt" is a device name, "com10" and plain "com" are not.
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3) in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

FileNameProblem fileNameProblem(const std::string& name) {
    // This test must stay first, because back() further down needs a non-empty name.
    if (name.empty() || name == "." || name == "..") return FileNameProblem::Empty;
    if (!platform::isValidUtf8(name)) return FileNameProblem::NotUtf8;
    // Scanning single bytes is enough: every byte of a multi-byte UTF-8 character is 0x80 or above
    // and matches none of these tests.
    for (char c : name) {
        if (isPathCharacter(c)) return FileNameProblem::PathCharacter;
    }
    for (char c : name) {
        if (isReservedCharacter(c)) return FileNameProblem::ReservedCharacter;
    }
    if (name.back() == '.' || name.back() == ' ') return FileNameProblem::TrailingDotOrSpace;
    if (isDeviceName(name)) return FileNameProblem::DeviceName;
    return FileNameProblem::None;
}

FileNameProblem fileNamesProblem(const std::vector<std::string>& names, size_t* at) {
    // The pointers refer to elements of the caller's vector, which does not change during the
    // call.
    std::map<std::string, const std::string*> seen;  // folded name -> first name with it
    for (size_t i = 0; i < names.size(); ++i) {
        FileNameProblem problem = fileNameProblem(names[i]);
        if (problem == FileNameProblem::None) {
            // When the folded name is already there, emplace keeps the earlier entry, and
            // comparing the original spellings tells an exact repeat from a case variant.
            auto inserted = seen.emplace(foldCase(names[i]), &names[i]);
            if (!inserted.second) {
                problem = *inserted.first->second == names[i] ? FileNameProblem::Duplicate
                                                               : FileNameProblem::CaseTwin;
            }
        }
        if (problem != FileNameProblem::None) {
            // The index is that of the later name of a clashing pair; it is not written when all
            // names pass.
            if (at) *at = i;
            return problem;
        }
    }
    return FileNameProblem::None;
}

// A part need not be a whole name, so empty text, a trailing dot and device names pass here.
bool isPortableNamePart(const std::string& text) {
    if (!platform::isValidUtf8(text)) return false;
    for (char c : text) {
        if (isPathCharacter(c) || isReservedCharacter(c)) return false;
    }
    return true;
}

const char* fileNameProblemText(FileNameProblem problem) {
    switch (problem) {
        case FileNameProblem::None:
            return "usable";
        case FileNameProblem::Empty:
            return "empty, \".\" or \"..\"";
        case FileNameProblem::NotUtf8:
            return "is not UTF-8";
        case FileNameProblem::PathCharacter:
            return "holds a path separator, a colon or a control character";
        case FileNameProblem::ReservedCharacter:
            return "holds one of < > \" | ? *";
        case FileNameProblem::DeviceName:
            return "is a Windows device name (CON, PRN, AUX, NUL, COM1, LPT1, ...)";
        case FileNameProblem::TrailingDotOrSpace:
            return "ends in a dot or a space";
        case FileNameProblem::CaseTwin:
            return "differs from another file's name only in letter case";
        case FileNameProblem::Duplicate:
            return "is another file's name too";
    }
    // Reached only by a value outside the listed enumerators.
    return "unusable";
}
