// File names the launcher creates in the download folder, checked the same way on every platform,
// so a release that works on one works on all: a name Windows cannot hold as an ordinary file (a
// device such as NUL or COM1, a trailing dot or space it drops, a character it refuses), a name
// that is not UTF-8 (it has no form in Windows' UTF-16 names) and two names one case-insensitive
// folder would take as one file are refused wherever the launcher runs.
// The manifest reader checks the packets' and the installer's names with it, and the publisher's
// tool the files of a release, so neither writes or announces a name the other would refuse.
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class FileNameProblem {
    None,
    Empty,              // no name, "." or ".."
    NotUtf8,            // not well-formed UTF-8 (platform::isValidUtf8)
    PathCharacter,      // '/', '\\', ':' or a control character: it would leave the folder
    ReservedCharacter,  // one of < > " | ? *
    DeviceName,  // CON PRN AUX NUL COM0-9 LPT0-9 (also COM¹²³, LPT¹²³, CONIN$, CONOUT$),
                 // in any letter case, alone or before an extension ("nul.txt")
    TrailingDotOrSpace,  // Windows drops them, so "a.pak." would be the file "a.pak"
    CaseTwin,            // (lists only) equal to an earlier name but for letter case: the
                         // same after Unicode simple case folding (update/case_folding.h)
    Duplicate,           // (lists only) the very name of an earlier one
};

// What keeps `name` from being a file of its own in the download folder, or None.
[[nodiscard]] FileNameProblem fileNameProblem(const std::string& name);

// The first problem among `names` in order, each name checked alone and then against the names
// before it: the same name twice, or two names that differ only in letter case, in any script
// (Unicode simple case folding; "ß" and "ss" stay two names). `at` is set to the index of the
// offending name when not None.
[[nodiscard]] FileNameProblem fileNamesProblem(const std::vector<std::string>& names, size_t* at);

// True when `text` can be part of a file name: UTF-8, free of path, control and reserved
// characters.
// Used for texts that are joined into names (the version starts every partial file's name).
[[nodiscard]] bool isPortableNamePart(const std::string& text);

// A short English description of `problem`, for the publisher's messages.
const char* fileNameProblemText(FileNameProblem problem);
