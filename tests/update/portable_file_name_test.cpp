#include "update/portable_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortableFileName, FindsWhatKeepsANameFromBeingAFileEverywhere) {
    struct Case {
        const char* name;
        FileNameProblem problem;
    };
    const Case cases[] = {
        {"data.pak", FileNameProblem::None},
        {"石沼传说.exe", FileNameProblem::None},
        {"a b", FileNameProblem::None},
        {" leading.pak", FileNameProblem::None},
        {"...x", FileNameProblem::None},
        {"CONSOLE.pak", FileNameProblem::None},
        {"xcon", FileNameProblem::None},
        {"con_1.pak", FileNameProblem::None},
        {"COM10", FileNameProblem::None},
        {"LPT", FileNameProblem::None},
        {"COM1x.pak", FileNameProblem::None},
        {"nul-log.txt", FileNameProblem::None},
        {"", FileNameProblem::Empty},
        {".", FileNameProblem::Empty},
        {"..", FileNameProblem::Empty},
        {"a/b", FileNameProblem::PathCharacter},
        {"a\\b", FileNameProblem::PathCharacter},
        {"C:x", FileNameProblem::PathCharacter},
        {"a\tb", FileNameProblem::PathCharacter},
        {"a\x7f", FileNameProblem::PathCharacter},
        {"a<b", FileNameProblem::ReservedCharacter},
        {"a>b", FileNameProblem::ReservedCharacter},
        {"a\"b", FileNameProblem::ReservedCharacter},
        {"a|b", FileNameProblem::ReservedCharacter},
        {"a?b", FileNameProblem::ReservedCharacter},
        {"*.pak", FileNameProblem::ReservedCharacter},
        {"data.pak.", FileNameProblem::TrailingDotOrSpace},
        {"data.pak ", FileNameProblem::TrailingDotOrSpace},
        {"data...", FileNameProblem::TrailingDotOrSpace},
        {"CON", FileNameProblem::DeviceName},
        {"con", FileNameProblem::DeviceName},
        {"Con.pak", FileNameProblem::DeviceName},
        {"PRN", FileNameProblem::DeviceName},
        {"aux.tar.gz", FileNameProblem::DeviceName},
        {"NUL", FileNameProblem::DeviceName},
        {"nul .txt", FileNameProblem::DeviceName},
        {"COM1", FileNameProblem::DeviceName},
        {"com9.log", FileNameProblem::DeviceName},
        {"COM0", FileNameProblem::DeviceName},
        {"LPT1", FileNameProblem::DeviceName},
        {"lPt9.txt", FileNameProblem::DeviceName},
        {"COM\xC2\xB9", FileNameProblem::DeviceName},
        {"lpt\xC2\xB3.dat", FileNameProblem::DeviceName},
        {"CONIN$", FileNameProblem::DeviceName},
        {"conout$.x", FileNameProblem::DeviceName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameProblem(c.name), c.problem) << "'" << c.name << "'";
    }
    EXPECT_EQ(fileNameProblem(std::string("a\0b", 3)), FileNameProblem::PathCharacter);
}

TEST(PortableFileName, ListsRefuseNamesThatDifferOnlyInCase) {
    struct Case {
        std::vector<std::string> names;
        FileNameProblem problem;
        size_t at;
    };
    const Case cases[] = {
        {{}, FileNameProblem::None, 0},
        {{"a.pak", "b.pak"}, FileNameProblem::None, 0},
        // The same name twice is one file announced twice, not a twin.
        {{"data.pak", "data.pak"}, FileNameProblem::None, 0},
        {{"Data.pak", "data.pak"}, FileNameProblem::CaseTwin, 1},
        {{"x.pak", "DATA.PAK", "y.pak", "data.pak"}, FileNameProblem::CaseTwin, 3},
        {{"data.pak", "data.pak", "Data.pak"}, FileNameProblem::CaseTwin, 2},
        {{"ok.pak", "NUL", "Ok.pak"}, FileNameProblem::DeviceName, 1},
        // Letters outside ASCII are not folded.
        {{"\xC3\x84.pak", "\xC3\xA4.pak"}, FileNameProblem::None, 0},
    };
    for (const Case& c : cases) {
        size_t at = 99;
        EXPECT_EQ(fileNamesProblem(c.names, &at), c.problem) << c.names.size();
        if (c.problem != FileNameProblem::None) {
            EXPECT_EQ(at, c.at);
        }
    }
}

TEST(PortableFileName, NamePartsRefuseOnlyCharacters) {
    for (const char* part : {"", "1.0", "3.1 beta", "CON", "1.", "版本2"}) {
        EXPECT_TRUE(isPortableNamePart(part)) << part;
    }
    for (const char* part : {"1/2", "1\\2", "1:2", "1?", "<1>", "1*", "1|2", "\"1\"", "1\n"}) {
        EXPECT_FALSE(isPortableNamePart(part)) << part;
    }
}

}  // namespace
