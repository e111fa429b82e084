// The Win32 platform layer under test: files and wildcard search, free space, the process
// snapshot, the Windows directory, code-page conversion, PNG resources, program start and the
// window region. Runs under wine on Linux and on Windows itself.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/directories.h"
#include "platform/disk_space.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/held_file.h"
#include "platform/process_list.h"
#include "platform/program_start.h"
#include "platform/resources.h"
#include "platform/utf16.h"
#include "platform/window.h"
#include "tests/support/skip_unless_ci.h"
#include "tests/support/temp_files.h"

namespace {

class WinFiles : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return root + "\\" + name; }
    void touch(const std::string& name, const std::string& content = "x") {
        testing_support::writeFile(path(name), content);
    }
    // The arguments the marker program started as `program` wrote, one a line.
    static std::string markerArguments(const std::string& program) {
        return markerLines(program + ".ran");
    }
    // The lines another test program writes into `file`, once its last line "--end--" is there
    // (polled, with a deadline); "(unfinished: ...)" when it never comes.
    static std::string markerLines(const std::string& file) {
        const std::string end = "--end--\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string content;
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::pathExists(file)) {
                content = testing_support::readFile(file);
                if (content.size() >= end.size() &&
                    content.compare(content.size() - end.size(), end.size(), end) == 0) {
                    return content.substr(0, content.size() - end.size());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "(unfinished: " + content + ")";
    }
    testing_support::TempFolder scratch;
    const std::string root = scratch.path();
};

TEST_F(WinFiles, WildcardSearchFindsRegularFilesDirectlyInTheFolder) {
    touch("1.0_p0.a.pak.crdownload");
    touch("1.0_p1.b.pak.crdownload");
    touch("a.pak");
    ASSERT_TRUE(platform::makeDirectory(path("dir.crdownload")));
    std::vector<std::string> names = platform::listFiles(root, "*.crdownload");
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"1.0_p0.a.pak.crdownload",
                                               "1.0_p1.b.pak.crdownload"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(platform::listFiles(path("missing"), "*").empty());
}

TEST_F(WinFiles, RenameReplacesAnExistingTargetAndRemoveReportsFailure) {
    touch("from", "new");
    touch("to", "old");
    EXPECT_TRUE(platform::renameFile(path("from"), path("to")));
    EXPECT_FALSE(platform::pathExists(path("from")));
    EXPECT_EQ(testing_support::readFile(path("to")), "new");
    EXPECT_EQ(platform::fileSize(path("to")), 3);
    EXPECT_TRUE(platform::canReadWrite(path("to")));
    EXPECT_TRUE(platform::removeFile(path("to")));
    EXPECT_FALSE(platform::removeFile(path("to")));
    EXPECT_EQ(platform::fileSize(path("to")), -1);
    EXPECT_FALSE(platform::makeDirectory(root));  // exists already
    EXPECT_EQ(platform::kPathSeparator, '\\');
}

TEST_F(WinFiles, RegularFileAndTruncationWorkOnUtf8Paths) {
    // A folder and a file with Chinese names in UTF-8, as the default download folder is.
    const std::string folder = path("石沼传说");
    ASSERT_TRUE(platform::makeDirectory(folder));
    const std::string file = folder + "\\" + "安装.exe";
    testing_support::writeFile(file, "0123456789");
    EXPECT_TRUE(platform::isRegularFile(file));
    EXPECT_FALSE(platform::isRegularFile(folder));
    EXPECT_FALSE(platform::isRegularFile(folder + "\\missing"));
    EXPECT_TRUE(platform::truncateFile(file, 4));
    EXPECT_EQ(testing_support::readFile(file), "0123");
    EXPECT_FALSE(platform::truncateFile(file, -1));
    EXPECT_FALSE(platform::truncateFile(folder + "\\missing", 0));
}

// In the default download folder's name: an existing file opens for writing without being cut, a
// missing one is not made, and the file's data is flushed through the opened stream.
TEST_F(WinFiles, AnExistingFileOpensUncutAndItsDataIsFlushedOnUtf8Paths) {
    const std::string folder = path("石沼传说");
    ASSERT_TRUE(platform::makeDirectory(folder));
    const std::string file = folder + "\\" + "1.0_p0.a.bin.crdownload";
    testing_support::writeFile(file, "0123456789");
    std::FILE* stream = platform::openRegularFile(file, platform::FileOpen::Existing);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(platform::seekFile(stream, 2));
    std::fputs("ab", stream);
    EXPECT_TRUE(platform::flushFileData(stream));
    std::fclose(stream);
    EXPECT_EQ(testing_support::readFile(file), "01ab456789");
    EXPECT_EQ(platform::openRegularFile(folder + "\\missing", platform::FileOpen::Existing),
              nullptr);
    EXPECT_FALSE(platform::pathExists(folder + "\\missing"));
}

// A partial file in …\BMGame\石沼传说 written through the handle its transfers share: while it
// is open, another program can read the file but not open it for writing, rename it or remove
// it; once it is closed it can. A second name of the file (a hard link) is refused.
TEST_F(WinFiles, APartialFileOpenForItsTransfersIsNotSharedForWriting) {
    ASSERT_TRUE(platform::makeDirectory(path("BMGame")));
    const std::string folder = path("BMGame\\石沼传说");
    ASSERT_TRUE(platform::makeDirectory(folder));
    const std::string file = folder + "\\1.0_p0.a.bin.crdownload";
    const std::wstring wide = platform::utf8ToUtf16(file);
    testing_support::writeFile(file, "0123456789");
    std::shared_ptr<platform::FileHandle> handle;
    ASSERT_EQ(platform::openWriteHandle(file, platform::HandleOpen::Keep, &handle),
              platform::HandleRefusal::None);
    int error = 0;
    ASSERT_TRUE(handle->writeAt(2, "ab", 2, &error));

    // Another program's opens, with every sharing it could grant in return.
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* name;
        DWORD access;
        bool opensWhileHeld;
    };
    const Case cases[] = {
        {"for writing", GENERIC_WRITE, false},
        {"for reading and writing", GENERIC_READ | GENERIC_WRITE, false},
        {"to remove or rename it", DELETE, false},
        {"for reading", GENERIC_READ, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE other = CreateFileW(wide.c_str(), c.access, shareAll, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD why = GetLastError();
        EXPECT_EQ(other != INVALID_HANDLE_VALUE, c.opensWhileHeld);
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        } else {
            EXPECT_EQ(why, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    // This process too opens it only through the handle: a second open for writing is refused.
    std::shared_ptr<platform::FileHandle> second;
    EXPECT_EQ(platform::openWriteHandle(file, platform::HandleOpen::Keep, &second),
              platform::HandleRefusal::SharedWrite);

    handle.reset();
    const HANDLE after = CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    if (after != INVALID_HANDLE_VALUE) CloseHandle(after);
    EXPECT_EQ(testing_support::readFile(file), "01ab456789");

    // A second name of the same bytes: refused, and nothing written through either name.
    const std::string other = folder + "\\someone else's.bin";
    ASSERT_TRUE(CreateHardLinkW(platform::utf8ToUtf16(other).c_str(), wide.c_str(), nullptr));
    EXPECT_EQ(platform::openWriteHandle(file, platform::HandleOpen::Keep, &second),
              platform::HandleRefusal::SecondLink);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(testing_support::readFile(other), "01ab456789");
}

// What the system itself holds at `path` (UTF-16): the file's content, or "(missing)".
std::string contentAtWidePath(const std::wstring& path) {
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return "(missing)";
    std::string content;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    std::fclose(file);
    return content;
}

TEST_F(WinFiles, EveryCharacterOfAPathReachesTheSystemWhateverTheCodePage) {
    // Names the code pages 936, 950 and 1252 each cannot all hold: simplified and traditional
    // Chinese, a GBK character whose second byte is a backslash (誠), accented Latin, Greek and a
    // character beyond the basic plane.
    const std::wstring wideRoot = platform::utf8ToUtf16(root);
    struct Name {
        const char* utf8;
        const wchar_t* utf16;
    } names[] = {
        {"石沼传说", L"\u77f3\u6cbc\u4f20\u8bf4"},
        {"遊戲資料夾", L"\u904a\u6232\u8cc7\u6599\u593e"},
        {"誠", L"\u8aa0"},
        {"Café Ωmega", L"Caf\u00e9 \u03a9mega"},
        {"\xf0\x9f\x8e\xae", L"\xd83c\xdfae"},
    };
    for (const Name& name : names) {
        const std::string folder = path(name.utf8);
        const std::wstring wideFolder = wideRoot + L"\\" + name.utf16;
        ASSERT_TRUE(platform::makeDirectory(folder)) << name.utf8;
        EXPECT_NE(GetFileAttributesW(wideFolder.c_str()), INVALID_FILE_ATTRIBUTES) << name.utf8;
        const std::string file = folder + "\\" + name.utf8 + ".pak";
        std::FILE* stream = platform::openRegularFile(file, platform::FileOpen::Replace);
        ASSERT_NE(stream, nullptr) << name.utf8;
        std::fputs("abc", stream);
        std::fclose(stream);
        const std::wstring wideFile = wideFolder + L"\\" + name.utf16 + L".pak";
        EXPECT_EQ(contentAtWidePath(wideFile), "abc") << name.utf8;
        EXPECT_EQ(platform::fileSize(file), 3) << name.utf8;
        EXPECT_TRUE(platform::canReadWrite(file)) << name.utf8;
        EXPECT_TRUE(platform::pathExists(file)) << name.utf8;
        EXPECT_EQ(platform::listFiles(folder, "*.pak"),
                  std::vector<std::string>{std::string(name.utf8) + ".pak"});
        const std::string renamed = file + ".done";
        ASSERT_TRUE(platform::renameFile(file, renamed)) << name.utf8;
        EXPECT_EQ(contentAtWidePath(wideFile + L".done"), "abc") << name.utf8;
        int64_t bytes = -1;
        EXPECT_TRUE(platform::freeBytesAvailable(folder + "\\not\\made", bytes)) << name.utf8;
        EXPECT_TRUE(platform::removeFile(renamed)) << name.utf8;
        EXPECT_EQ(contentAtWidePath(wideFile + L".done"), "(missing)") << name.utf8;
    }
}

bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(WinFiles, FreeSpaceIsThatOfTheNearestExistingFolder) {
    int64_t bytes = -1;
    // The folder need not exist: its nearest existing ancestor is asked.
    ASSERT_TRUE(platform::freeBytesAvailable(root + "\\not\\yet\\made", bytes));
    EXPECT_GT(bytes, 0);
    bytes = -1;
    ASSERT_TRUE(platform::freeBytesAvailable(root + "\\", bytes));
    EXPECT_GT(bytes, 0);
    int64_t untouched = 7;
    for (const char* bad : {"", "relative\\folder", "\\\\no-drive", "C:", "1:\\x"}) {
        EXPECT_FALSE(platform::freeBytesAvailable(bad, untouched)) << bad;
    }
    EXPECT_EQ(untouched, 7);
    if (!runningUnderWine()) return;
    // Under wine drive Z: is the Linux root, and Z:\proc a mounted file system with no free space
    // at all: a folder still to be made below it is on that file system, not on the drive root's.
    int64_t underProc = -1, driveRoot = -1;
    ASSERT_TRUE(platform::freeBytesAvailable("Z:\\proc\\orv-not-made\\sub", underProc));
    ASSERT_TRUE(platform::freeBytesAvailable("Z:\\", driveRoot));
    EXPECT_EQ(underProc, 0);
    EXPECT_GT(driveRoot, 0);
}

TEST(WinProcesses, SnapshotHoldsThisProgramOnce) {
    const std::string self = platform::executablePath();
    ASSERT_FALSE(self.empty());
    const std::string name = self.substr(self.find_last_of('\\') + 1);
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listProcessExeNames(names));
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
}

TEST(WinDirectories, WindowsDirectoryIsAbsoluteWithoutTrailingBackslash) {
    const std::string dir = platform::systemDataDirectory();
    ASSERT_GE(dir.size(), 3u);
    EXPECT_EQ(dir.substr(1, 2), ":\\");
    EXPECT_NE(dir.back(), '\\');
    EXPECT_TRUE(platform::pathExists(dir));
}

struct CodePageSample {
    const char* utf8;
    const char* inCodePage;
};

TEST(WinCodePage, ProgramTextIsUtf8AndEarlierTextsAreReadInTheAnsiCodePage) {
    // The program's own texts are UTF-8 whatever the code page.
    EXPECT_EQ(platform::systemCodeSet(), "UTF-8");
    for (const char* text : {"石沼传说", "Café", "\xf0\x9f\x8e\xae", "a\xff"}) {
        EXPECT_EQ(platform::utf8ToSystem(text), text);
        EXPECT_EQ(platform::systemToUtf8(text), text);
    }
    // Texts of earlier versions, stored in the ANSI code page, per code page the test runs in
    // (the legs run it in 936, 950, 1252 and 65001, the system code page of a Windows set to
    // UTF-8 for every language, where the stored bytes are UTF-8 already).
    const std::vector<CodePageSample> gbk = {
        {"石沼传说", "\xca\xaf\xd5\xd3\xb4\xab\xcb\xb5"},
        {"C:\\游戏 1\\誠", "C:\\\xd3\xce\xcf\xb7 1\\\xd5\x5c"},
        {"ab",
         "a\xff"
         "b"},  // a stray byte is dropped
    };
    const std::vector<CodePageSample> big5 = {
        {"遊戲", "\xb9\x43\xc0\xb8"},
        {"C:\\許功蓋", "C:\\\xb3\x5c\xa5\x5c\xbb\x5c"},
    };
    const std::vector<CodePageSample> latin = {
        {"C:\\Café Über",
         "C:\\Caf\xe9 \xdc"
         "ber"},
        {"C:\\€", "C:\\\x80"},
    };
    const std::vector<CodePageSample> utf8 = {
        {"C:\\游戏 1\\誠", "C:\\游戏 1\\誠"},
        {"C:\\Café", "C:\\Café"},
    };
    const std::vector<CodePageSample>* samples = nullptr;
    switch (GetACP()) {
        case 936:
            samples = &gbk;
            break;
        case 950:
            samples = &big5;
            break;
        case 1252:
            samples = &latin;
            break;
        case CP_UTF8:
            samples = &utf8;
            break;
        default:
            ORV_SKIP_UNLESS_CI("system code page " + std::to_string(GetACP()) +
                               ", none of 936, 950, 1252, 65001");
            return;
    }
    for (const CodePageSample& s : *samples) {
        EXPECT_EQ(platform::codePageToUtf8(s.inCodePage), s.utf8) << s.utf8;
    }
    EXPECT_EQ(platform::codePageToUtf8("V1.0.0.6"), "V1.0.0.6");
    EXPECT_EQ(platform::codePageToUtf8(""), "");
}

TEST(WinResources, TwentyFivePngsUnderTheirNumbers) {
    int found = 0;
    for (int number = 150; number < 190; ++number) {
        const unsigned char* data = nullptr;
        size_t size = 0;
        if (!platform::findPngResource(number, data, size)) continue;
        ++found;
        EXPECT_GE(number, 158);
        EXPECT_LE(number, 183);
        ASSERT_GT(size, 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "\x89PNG") << number;
    }
    EXPECT_EQ(found, 25);
    const unsigned char* data = nullptr;
    size_t size = 0;
    EXPECT_FALSE(platform::findPngResource(177, data, size));
    // Only the low 16 bits of the number count.
    EXPECT_TRUE(platform::findPngResource(0x10000 + 160, data, size));
}

// The test programs beside this one.
std::string besideThisProgram(const std::string& name) {
    const std::string self = platform::executablePath();
    return self.substr(0, self.find_last_of('\\')) + "\\" + name;
}

// The marker program; copies of it go into scratch folders.
std::string markerProgram() {
    return besideThisProgram("orv_marker.exe");
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(),
                          static_cast<int>(prefix.size()), prefix.data(),
                          static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

TEST_F(WinFiles, StartProgramRunsThePathItselfWithoutArguments) {
    ASSERT_TRUE(platform::makeDirectory(path("with blank & symbols")));
    const std::string program = path("with blank & symbols\\setup.exe");
    ASSERT_TRUE(CopyFileA(markerProgram().c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(platform::startProgram(program));
    EXPECT_EQ(markerArguments(program), "");
    EXPECT_FALSE(platform::startProgram(path("missing.exe")));
    EXPECT_FALSE(platform::startProgram(""));
}

TEST_F(WinFiles, ProgramStartsFromAFolderOutsideTheCodePage) {
    // The installer of a release in …\\BMGame\\石沼传说 on a 1252 system, say.
    const std::string folder = path("石沼传说 Ωé");
    ASSERT_TRUE(platform::makeDirectory(folder));
    const std::string program = folder + "\\setup.exe";
    ASSERT_TRUE(CopyFileW(platform::utf8ToUtf16(markerProgram()).c_str(),
                          platform::utf8ToUtf16(program).c_str(), FALSE));
    ASSERT_TRUE(platform::startProgram(program));
    EXPECT_EQ(markerArguments(program), "");
}

// While the launcher holds the installer, no other program can open it for writing, replace it,
// rename it or delete it; readers still get in. Released, it is an ordinary file again.
TEST_F(WinFiles, AHeldFileKeepsWritersOutUntilReleased) {
    touch("setup.exe", "genuine installer");
    touch("forged.exe", "forged");
    std::unique_ptr<platform::HeldFile> held;
    ASSERT_EQ(platform::HeldFile::hold(path("setup.exe"), held), platform::HoldResult::Held);
    EXPECT_EQ(held->size(), 17);

    const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE writer = CreateFileA(path("setup.exe").c_str(), GENERIC_WRITE, everyone, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileA(path("setup.exe").c_str()));
    EXPECT_FALSE(MoveFileExA(path("forged.exe").c_str(), path("setup.exe").c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExA(path("setup.exe").c_str(), path("moved.exe").c_str(), 0));
    EXPECT_FALSE(platform::truncateFile(path("setup.exe"), 0));
    EXPECT_EQ(platform::openRegularFile(path("setup.exe"), platform::FileOpen::ReadAppend),
              nullptr);
    // A reader that lets others read too is let in; what it reads is what is held.
    EXPECT_EQ(testing_support::readFile(path("setup.exe")), "genuine installer");
    unsigned char buffer[8];
    EXPECT_EQ(held->readAt(8, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "installe");
    EXPECT_TRUE(held->unchanged());

    held.reset();
    EXPECT_TRUE(MoveFileExA(path("forged.exe").c_str(), path("setup.exe").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testing_support::readFile(path("setup.exe")), "forged");
}

TEST_F(WinFiles, WhatCanBeHeld) {
    touch("file");
    ASSERT_TRUE(platform::makeDirectory(path("folder")));
    std::unique_ptr<platform::HeldFile> held;
    EXPECT_EQ(platform::HeldFile::hold(path("file"), held), platform::HoldResult::Held);
    EXPECT_EQ(held->folder(), root);
    held.reset();
    EXPECT_EQ(platform::HeldFile::hold(path("missing"), held), platform::HoldResult::Missing);
    EXPECT_EQ(platform::HeldFile::hold(path("missing\\file"), held), platform::HoldResult::Missing);
    EXPECT_EQ(platform::HeldFile::hold(path("folder"), held), platform::HoldResult::NotRegular);
    // Another program holds it open for writing without sharing that.
    HANDLE writer = CreateFileA(path("file").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::HeldFile::hold(path("file"), held), platform::HoldResult::InUse);
    CloseHandle(writer);
    EXPECT_EQ(held, nullptr);
}

// The held installer is started while it is held: the system's own open of the program is let
// in by the hold's sharing.
TEST_F(WinFiles, AHeldProgramStartsWhileHeld) {
    ASSERT_TRUE(platform::makeDirectory(path("with blank")));
    const std::string program = path("with blank\\setup.exe");
    ASSERT_TRUE(CopyFileA(markerProgram().c_str(), program.c_str(), FALSE));
    std::unique_ptr<platform::HeldFile> held;
    ASSERT_EQ(platform::HeldFile::hold(program, held), platform::HoldResult::Held);
    ASSERT_TRUE(platform::startHeldProgram(*held));
    // The marker ran to its last line.
    EXPECT_EQ(markerArguments(program).find("(unfinished"), std::string::npos);
    // Still held after the start.
    EXPECT_FALSE(DeleteFileA(program.c_str()));
}

TEST_F(WinFiles, RegularFilesOpenForAppendAndReplace) {
    std::FILE* file = platform::openRegularFile(path("a.part"), platform::FileOpen::Replace);
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    std::fclose(file);
    file = platform::openRegularFile(path("a.part"), platform::FileOpen::ReadAppend);
    ASSERT_NE(file, nullptr);
    std::fputs("def", file);
    std::fclose(file);
    EXPECT_EQ(testing_support::readFile(path("a.part")), "abcdef");
    file = platform::openRegularFile(path("a.part"), platform::FileOpen::Replace);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(platform::fileSize(path("a.part")), 0);
    ASSERT_TRUE(platform::makeDirectory(path("dir")));
    EXPECT_EQ(platform::openRegularFile(path("dir"), platform::FileOpen::ReadAppend), nullptr);
    EXPECT_EQ(platform::fileSize(path("dir")), -1);
    EXPECT_FALSE(platform::removeLinkInPlace(path("a.part")));
    EXPECT_TRUE(platform::isRegularFile(path("a.part")));
}

TEST_F(WinFiles, StartCommandLineSplitsOnBlanksAndStartsTheFirstWord) {
    const std::string program = path("game.exe");
    ASSERT_TRUE(CopyFileA(markerProgram().c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(platform::startCommandLine(program + " ?Port=8056?IP=1.2.3.4  \"x\"",
                                           platform::ShowMode::Maximized));
    EXPECT_EQ(markerArguments(program), "?Port=8056?IP=1.2.3.4\n\"x\"\n");
    EXPECT_FALSE(platform::startCommandLine("", platform::ShowMode::Normal));
}

class WinDllSearch : public WinFiles {
  protected:
    // Starts `probe` (the real WinMain with entry_point_probe.cpp for a body) from the test
    // folder, beside a DLL under the name of each DLL it loads that is not a KnownDLL, as a
    // browser's download folder could hold them: every one must come from System32, the planted
    // one never.
    void expectSystemDllsFromSystem32(const std::string& probe);
};

void WinDllSearch::expectSystemDllsFromSystem32(const std::string& probe) {
    // A folder named as a player's download folder is.
    ASSERT_TRUE(platform::makeDirectory(path("BMGame")));
    const std::string folder = path("BMGame\\石沼传说");
    ASSERT_TRUE(platform::makeDirectory(folder));
    auto copy = [](const std::string& from, const std::string& to) {
        return CopyFileW(platform::utf8ToUtf16(from).c_str(), platform::utf8ToUtf16(to).c_str(),
                         FALSE) != FALSE;
    };
    const std::string program = folder + "\\probe.exe";
    ASSERT_TRUE(copy(besideThisProgram(probe), program));
    const std::vector<std::string> dlls = {"bcrypt.dll",   "comctl32.dll", "crypt32.dll",
                                           "iphlpapi.dll", "secur32.dll",  "winhttp.dll",
                                           "winspool.drv"};
    for (const std::string& dll : dlls) {
        ASSERT_TRUE(copy(besideThisProgram("planted.dll"), folder + "\\" + dll));
    }
    ASSERT_TRUE(platform::startProgram(program));
    const std::string report = markerLines(program + ".report");
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::string expected = "error mode " + std::to_string(SEM_FAILCRITICALERRORS) + "\n";
    for (const std::string& dll : dlls) {
        const size_t at = report.find(dll + " ");
        ASSERT_NE(at, std::string::npos) << report;
        const std::string file =
            report.substr(at + dll.size() + 1, report.find('\n', at) - at - dll.size() - 1);
        EXPECT_TRUE(startsWithIgnoringCase(file, std::string(system) + "\\"))
            << dll << ": " << file;
    }
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), expected);
    EXPECT_FALSE(platform::pathExists(folder + "\\planted.loaded"));
}

TEST_F(WinDllSearch, ProgramLoadsSystemDllsFromSystem32NotFromItsFolder) {
    expectSystemDllsFromSystem32("orv_entry_probe.exe");
}

// Without SetDefaultDllDirectories (Windows 7 without its update) the search by name starts in
// the program's folder; the delay-load hook loads each DLL by its full System32 path instead.
TEST_F(WinDllSearch, ProgramLoadsSystemDllsFromSystem32EvenWithoutDefaultDllDirectories) {
    expectSystemDllsFromSystem32("orv_entry_probe_legacy.exe");
}

// Where the hook's load by the full path fails, the delay-load helper loads the DLL by name: the
// search start-up restricted still takes it from System32, never from the program's folder.
TEST_F(WinDllSearch, ADllTheHookCannotLoadIsStillLoadedFromSystem32) {
    expectSystemDllsFromSystem32("orv_entry_probe_fallback.exe");
}

TEST(WinWindow, RegionIsTheUnionOfTheRuns) {
    Fl_Double_Window window(40, 30);
    window.border(0);
    window.end();
    window.show();
    Fl::check();
    const std::vector<platform::ShapeRect> runs = {{0, 0, 10, 1}, {20, 0, 5, 1}, {0, 1, 40, 29}};
    ASSERT_TRUE(platform::setWindowShape(&window, runs));
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(fl_xid(&window), region), ERROR);
    EXPECT_TRUE(PtInRegion(region, 5, 0));
    EXPECT_FALSE(PtInRegion(region, 15, 0));
    EXPECT_TRUE(PtInRegion(region, 22, 0));
    EXPECT_TRUE(PtInRegion(region, 39, 29));
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_EQ(box.right, 40);
    EXPECT_EQ(box.bottom, 30);
    ASSERT_TRUE(platform::setWindowShape(&window, {}));
    EXPECT_EQ(GetWindowRgn(fl_xid(&window), region), ERROR);  // back to no region
    DeleteObject(region);
    int width = 0, height = 0;
    platform::primaryScreenSize(width, height);
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GT(height, 0);
    window.hide();
}

// Runs the toolkit's loop until `done` holds, for at most five seconds.
template <typename Condition>
bool pumpUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Fl::wait(0.02);
    }
    return true;
}

// Counts how often the toolkit draws it.
class CountingWindow : public Fl_Double_Window {
  public:
    using Fl_Double_Window::Fl_Double_Window;
    int draws = 0;

  protected:
    void draw() override {
        ++draws;
        Fl_Double_Window::draw();
    }
};

TEST(WinWindow, MainWindowIsAnApplicationWindowThatComesBackFromMinimised) {
    CountingWindow window(120, 60, "BrinmoorSaga");
    window.border(0);
    window.position(90, 70);
    window.end();
    platform::showAsApplicationWindow(&window);
    HWND hwnd = fl_xid(&window);
    ASSERT_NE(hwnd, nullptr);
    // A taskbar button and a place in Alt+Tab; the taskbar can minimise and restore it.
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_EQ(exStyle & WS_EX_APPWINDOW, WS_EX_APPWINDOW) << std::hex << exStyle;
    EXPECT_EQ(exStyle & WS_EX_TOOLWINDOW, 0) << std::hex << exStyle;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_SYSMENU), WS_MINIMIZEBOX | WS_SYSMENU)
        << std::hex << style;
    EXPECT_EQ(style & WS_CAPTION, 0) << std::hex << style;
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"BrinmoorSaga");
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The toolkit draws it, and draws it again when asked to.
    EXPECT_TRUE(window.visible());
    ASSERT_TRUE(pumpUntil([&] { return window.draws > 0; }));
    const int draws = window.draws;
    window.redraw();
    EXPECT_TRUE(pumpUntil([&] { return window.draws > draws; }));

    ASSERT_TRUE(platform::setWindowShape(&window, {{0, 0, 120, 20}, {10, 20, 100, 40}}));
    RECT before;
    ASSERT_TRUE(GetWindowRect(hwnd, &before));
    EXPECT_EQ(before.left, 90);
    EXPECT_EQ(before.top, 70);
    platform::minimizeWindow(&window);
    ASSERT_TRUE(pumpUntil([&] { return IsIconic(hwnd) != FALSE; }));
    ShowWindow(hwnd, SW_RESTORE);  // what a click on the taskbar button does
    ASSERT_TRUE(pumpUntil([&] { return !IsIconic(hwnd) && IsWindowVisible(hwnd); }));
    RECT after;
    ASSERT_TRUE(GetWindowRect(hwnd, &after));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(window.x(), 90);
    EXPECT_EQ(window.y(), 70);
    EXPECT_TRUE(window.visible());
    // The shape is still there.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(hwnd, region), ERROR);
    EXPECT_TRUE(PtInRegion(region, 5, 5));
    EXPECT_FALSE(PtInRegion(region, 5, 50));
    DeleteObject(region);
    window.hide();
}

// The colour pixels (32-bit BGRA rows, top-down) of an icon, with its size; empty if unreadable.
std::vector<unsigned> iconPixels(HICON icon, int& width, int& height) {
    width = height = 0;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    std::vector<unsigned> pixels;
    BITMAP bitmap = {};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        width = bitmap.bmWidth;
        height = bitmap.bmHeight;
        BITMAPINFO format = {};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        pixels.resize(static_cast<size_t>(width) * height);
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, info.hbmColor, 0, height, pixels.data(), &format, DIB_RGB_COLORS) !=
            height) {
            pixels.clear();
        }
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return pixels;
}

// The program's icon as the executable holds it (icon group 1), at the given size.
HICON programIconAt(int width, int height) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         width, height, LR_DEFAULTCOLOR));
}

TEST(WinWindow, WindowsShownAfterUseProgramIconCarryTheProgramsIconLargeAndSmall) {
    ASSERT_TRUE(platform::useProgramIcon());
    // The main window and a dialog shown after it, as the fatal dialog is.
    Fl_Double_Window mainWindow(120, 60, "BrinmoorSaga");
    mainWindow.border(0);
    mainWindow.end();
    platform::showAsApplicationWindow(&mainWindow);
    Fl_Double_Window dialog(200, 80, "提示");
    dialog.end();
    dialog.show();
    HICON generic = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    const struct {
        WPARAM which;
        int widthMetric;
        int heightMetric;
    } kinds[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (Fl_Window* window : {static_cast<Fl_Window*>(&mainWindow), static_cast<Fl_Window*>(&dialog)}) {
        HWND hwnd = fl_xid(window);
        ASSERT_NE(hwnd, nullptr);
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(window->label()) + (kind.which == ICON_BIG ? " large" : " small"));
            // What the taskbar, Alt+Tab and the title bar ask the window for.
            auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind.which, 0));
            ASSERT_NE(icon, nullptr);
            int width = 0, height = 0;
            const std::vector<unsigned> shown = iconPixels(icon, width, height);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(width, GetSystemMetrics(kind.widthMetric));
            EXPECT_EQ(height, GetSystemMetrics(kind.heightMetric));
            // The picture is the program's icon of that size, not the system's generic one.
            HICON expected = programIconAt(width, height);
            ASSERT_NE(expected, nullptr);
            int expectedWidth = 0, expectedHeight = 0;
            EXPECT_TRUE(shown == iconPixels(expected, expectedWidth, expectedHeight));
            DestroyIcon(expected);
            int genericWidth = 0, genericHeight = 0;
            EXPECT_FALSE(shown == iconPixels(generic, genericWidth, genericHeight));
            // Its rounded corner is transparent and its middle opaque.
            EXPECT_EQ(shown.front() >> 24, 0u) << std::hex << shown.front();
            EXPECT_EQ(shown[static_cast<size_t>(height / 2) * width + width / 2] >> 24, 0xffu);
        }
    }
    dialog.hide();
    mainWindow.hide();
}

TEST(WinFonts, AnInstalledChineseFaceIsChosenAndCoversEveryFixedText) {
    const std::string family = platform::selectDefaultFont();
    ASSERT_FALSE(family.empty()) << "no installed family covers Simplified Chinese";
    EXPECT_TRUE(platform::fontCoversText(family, platform::launcherFixedTextsForTesting()));
    // The toolkit opens its faces with CreateFontA: the name it holds, read in the ANSI code page,
    // is the chosen family, and the face the system opens under it is that family itself.
    const std::string toolkitName = Fl::get_font(FL_HELVETICA) + 1;
    wchar_t wideName[LF_FACESIZE] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, toolkitName.c_str(), -1, wideName, LF_FACESIZE), 0);
    EXPECT_EQ(platform::utf16ToUtf8(wideName), family);
    HFONT font =
        CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, toolkitName.c_str());
    ASSERT_NE(font, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t opened[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, opened);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    EXPECT_EQ(platform::utf16ToUtf8(opened), family) << "code page " << GetACP();
    EXPECT_FALSE(platform::fontCoversText("No Such Family Name", "下载"));
}

}  // namespace
