/*
 * Pins down which file names the update code accepts, so that one name means the same single file
 * on Windows and on systems with looser rules. Three checks are driven by tables: one name alone,
 * a whole list of names, and a fragment that is to become part of a name. The list check reports
 * the same problems as the single-name check and adds two that need a second name to compare with,
 * Duplicate and CaseTwin. The fragment check answers only yes or no, and lets pass what matters
 * only for a complete name.
 */
#include "update/portable_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortableFileName, FindsWhatKeepsANameFromBeingAFileEverywhere) {
    struct Case {
        // A plain C string, so a row's name ends at its first NUL byte; a name with a NUL inside
        // cannot be a row here.
        const char* name;
        FileNameProblem problem;
    };
    // Device names are matched without regard to case on what stands before the first dot, less
    // trailing spaces: "aux.tar.gz" gives "aux", and "nul .txt" gives "nul". The match must be
    // complete, so "COM1" is refused while "COM10", "COM1x.pak" and "LPT" pass. The bytes C2 B9
    // and C2 B3 are superscript one and three, which count as port digits too. Dots and spaces
    // matter at the end only: "...x" and " leading.pak" pass.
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
        // Bytes that are no UTF-8: no UTF-16 name on Windows matches them.
        {"\xFF.pak", FileNameProblem::NotUtf8},
        {"a\xC3", FileNameProblem::NotUtf8},               // a sequence cut short
        {"\xC0\xAF.pak", FileNameProblem::NotUtf8},        // "/" in an overlong form
        {"\xED\xA0\x80.pak", FileNameProblem::NotUtf8},    // a surrogate (CESU-8)
        {"\xF4\x90\x80\x80.pak", FileNameProblem::NotUtf8},  // past U+10FFFF
        {"\xF0\x90\x90\x80.pak", FileNameProblem::None},     // U+10400, four bytes
    };
    for (const Case& c : cases) {
        // The quotes in the failure message make an empty name or a trailing space visible.
        EXPECT_EQ(fileNameProblem(c.name), c.problem) << "'" << c.name << "'";
    }
    // The explicit length 3 keeps the NUL and the "b" in the string; built from the bare literal
    // it would be just "a", which has no problem.
    EXPECT_EQ(fileNameProblem(std::string("a\0b", 3)), FileNameProblem::PathCharacter);
}

TEST(PortableFileName, ListsRefuseNamesThatDifferOnlyInCase) {
    struct Case {
        std::vector<std::string> names;
        FileNameProblem problem;
        // Zero-based index of the name that is refused, which for a pair is the later one; rows
        // with None hold 0 as a filler that is not compared.
        size_t at;
    };
    // The earliest offending position decides, not the kind of problem: in "data.pak", "Data.pak",
    // "data.pak" the answer is CaseTwin at 1, although index 2 repeats index 0 exactly. Some
    // literals are split in two because a hex escape takes every hex digit that follows, so the
    // "e" after \x9F would otherwise join the escape.
    const Case cases[] = {
        {{}, FileNameProblem::None, 0},
        {{"a.pak", "b.pak"}, FileNameProblem::None, 0},
        // The same name twice would be one file for two packets.
        {{"data.pak", "data.pak"}, FileNameProblem::Duplicate, 1},
        {{"Data.pak", "data.pak"}, FileNameProblem::CaseTwin, 1},
        {{"x.pak", "DATA.PAK", "y.pak", "data.pak"}, FileNameProblem::CaseTwin, 3},
        {{"data.pak", "data.pak", "Data.pak"}, FileNameProblem::Duplicate, 1},
        {{"data.pak", "Data.pak", "data.pak"}, FileNameProblem::CaseTwin, 1},
        {{"ok.pak", "NUL", "Ok.pak"}, FileNameProblem::DeviceName, 1},
        {{"ok.pak", "\xFF.pak"}, FileNameProblem::NotUtf8, 1},
        // Letter case in every script, by Unicode's simple case folding.
        {{"\xC3\x84.bin", "\xC3\xA4.bin"}, FileNameProblem::CaseTwin, 1},      // Ä ä
        {{"\xCE\xA3", "\xCF\x83"}, FileNameProblem::CaseTwin, 1},              // Σ σ
        {{"\xCF\x83", "\xCF\x82"}, FileNameProblem::CaseTwin, 1},              // σ ς
        {{"\xCF\x82.pak", "\xCE\xA3.pak"}, FileNameProblem::CaseTwin, 1},      // ς Σ
        {{"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},  // ＡＢ ａｂ
         FileNameProblem::CaseTwin, 1},
        {{"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.pak",  // Данные дАННЫЕ
          "\xD0\xB4\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\xD0\x95.pak"},
         FileNameProblem::CaseTwin, 1},
        {{"\xC4\x80.pak", "\xC4\x81.pak"}, FileNameProblem::CaseTwin, 1},      // Ā ā
        {{"\xF0\x90\x90\x80.pak", "\xF0\x90\x90\xA8.pak"},                 // Deseret 𐐀 𐐨
         FileNameProblem::CaseTwin, 1},
        {{"\xE2\x84\xAA.pak", "k.pak"}, FileNameProblem::CaseTwin, 1},          // Kelvin sign, k
        {{"\xC5\xBF.pak", "S.pak"}, FileNameProblem::CaseTwin, 1},               // long s, S
        {{"\xE1\x8E\xA0.pak", "\xEA\xAD\xB0.pak"}, FileNameProblem::CaseTwin, 1},  // Ꭰ ꭰ
        // Only one-to-one foldings: "ß" is not "ss", dotted I is not i, dotless i is not I.
        {{"stra\xC3\x9F" "e.pak", "strasse.pak"}, FileNameProblem::None, 0},
        {{"\xC4\xB0.pak", "i.pak"}, FileNameProblem::None, 0},
        {{"\xC4\xB1.pak", "I.pak"}, FileNameProblem::None, 0},
        // Letters that only look alike, and scripts without case, stay apart.
        {{"\xD0\x90.pak", "A.pak"}, FileNameProblem::None, 0},  // Cyrillic А, Latin A
        {{"\xE7\x9F\xB3\xE6\xB2\xBC.pak", "\xE7\x9F\xB3\xE6\xB2\xBC" "2.pak"},
         FileNameProblem::None, 0},
    };
    for (const Case& c : cases) {
        // Beyond the end of every list in the table, so an index that was never written cannot
        // pass for a right one.
        size_t at = 99;
        EXPECT_EQ(fileNamesProblem(c.names, &at), c.problem) << c.names.size();
        if (c.problem != FileNameProblem::None) {
            EXPECT_EQ(at, c.at);
        }
    }
}

TEST(PortableFileName, NamePartsRefuseOnlyCharacters) {
    // "CON", "1." and the empty string would be refused as whole names, but pass here, since the
    // text around a part decides how the finished name begins and ends.
    for (const char* part : {"", "1.0", "3.1 beta", "CON", "1.", "版本2"}) {
        EXPECT_TRUE(isPortableNamePart(part)) << part;
    }
    // Path characters, reserved characters, control characters and broken UTF-8 are refused,
    // because no surrounding text could make them acceptable.
    for (const char* part :
         {"1/2", "1\\2", "1:2", "1?", "<1>", "1*", "1|2", "\"1\"", "1\n", "1\xFF", "\xC3"}) {
        EXPECT_FALSE(isPortableNamePart(part)) << part;
    }
}

}  // namespace
