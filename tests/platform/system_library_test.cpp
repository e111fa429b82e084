/*
 * Checks the text platform::systemLibraryPath returns for a folder and a DLL name. One table holds
 * the inputs with the expected paths, and one loop compares them. No library is loaded here.
 */
#include "platform/system_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemLibrary, ADelayLoadedDllIsNamedByItsFullPathInTheSystemFolder) {
    struct Case {
        const char* folder;
        const char* dll;
        // Empty where the name or the folder is refused.
        const char* path;
    };
    // Exactly one backslash joins the two parts: "C:\Windows\system32" and "C:\Windows\system32\"
    // both lead to "C:\Windows\system32\<dll>".
    const Case cases[] = {
        {"C:\\Windows\\system32", "winhttp.dll", "C:\\Windows\\system32\\winhttp.dll"},
        {"C:\\Windows\\system32\\", "bcrypt.dll", "C:\\Windows\\system32\\bcrypt.dll"},
        {"C:\\Windows\\SysWOW64", "winspool.drv", "C:\\Windows\\SysWOW64\\winspool.drv"},
        {"D:\\系统\\system32", "crypt32.dll", "D:\\系统\\system32\\crypt32.dll"},
        // Names that are not bare file names are never loaded from anywhere.
        {"C:\\Windows\\system32", "", ""},
        {"C:\\Windows\\system32", ".", ""},
        {"C:\\Windows\\system32", "..", ""},
        {"C:\\Windows\\system32", "..\\x.dll", ""},
        {"C:\\Windows\\system32", "sub/x.dll", ""},
        {"C:\\Windows\\system32", "C:x.dll", ""},
        {"C:\\Windows\\system32", "\\\\server\\share\\x.dll", ""},
        {"", "winhttp.dll", ""},
    };
    for (const Case& c : cases) {
        // A mismatch doesn't end the loop, so the folder and name are printed to tell which row
        // failed.
        EXPECT_EQ(platform::systemLibraryPath(c.folder, c.dll), c.path) << c.folder << " " << c.dll;
    }
}

}  // namespace
