// The installer a Windows release names must be a program Windows starts itself: a name ending
// in ".exe", in any letter case. A ".bat" or ".cmd" would be read again by path, after the
// launcher checked and held the file, by the command interpreter; such a release is unusable.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "platform/program_start.h"
#include "update/json_document.h"
#include "update/manifest.h"

namespace {

TEST(WinInstallerName, OnlyAnExeIsAnInstallerTheReleaseMayName) {
    struct Case {
        const char* name;
        bool startable;
    };
    const Case cases[] = {
        {"setup.exe", true},       {"SETUP.EXE", true},     {"Setup.Exe", true},
        {"石沼传说安装.exe", true}, {"a.b.exe", true},       {"setup.bat", false},
        {"setup.cmd", false},      {"SETUP.BAT", false},    {"setup.com", false},
        {"setup.exe.bat", false},  {"setup.exe.cmd", false}, {"setup", false},
        {"setup.ex", false},       {"setupexe", false},     {"setup.sh", false},
        {"setup.msi", false},      {"setup.scr", false},    {"setup.pif", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::isDirectlyStartableName(c.name), c.startable) << c.name;
        Json::Value document;
        ASSERT_TRUE(parseJsonDocument(std::string(R"({"ver":"1","Execute":")") + c.name +
                                          R"(","Info":[{"addr":"http://h/p/data.pak"}]})",
                                      &document));
        ManifestRelease release;
        EXPECT_EQ(extractRelease(document, &release),
                  c.startable ? ManifestCheck::Usable : ManifestCheck::NotAProgram)
            << c.name;
        EXPECT_EQ(readManifest(document).has_value(), c.startable) << c.name;
    }
    // A manifest without "Execute" names nothing to start, as before.
    Json::Value none;
    ASSERT_TRUE(parseJsonDocument(R"({"ver":"1","Info":[]})", &none));
    ManifestRelease release;
    EXPECT_EQ(extractRelease(none, &release), ManifestCheck::Usable);
}

}  // namespace
