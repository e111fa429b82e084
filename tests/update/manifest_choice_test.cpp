/*
 * Runs chooseManifest on pairs of fresh and kept manifest texts with a scripted answer to the
 * prompt. The table checks the choice and how often the question is asked: once when both texts
 * are usable and the kept one names a version that differs from the fresh one's, otherwise not at
 * all. The last test follows the chosen text into the release that comes back with the decision.
 */
#include "update/manifest_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The member goes in verbatim, so it must be empty or end with a comma. An empty one gives a
// readable manifest without a version.
std::string manifest(const std::string& versionMember) {
    return "{" + versionMember + R"("Info":[{"addr":"http://h/p/game.pak","size":5}]})";
}

struct ChoiceCase {
    const char* name;
    // std::nullopt reaches chooseManifest as a null pointer, a manifest that is not there; an
    // empty string is one that is there but has no bytes.
    std::optional<std::string> fresh;
    std::optional<std::string> kept;
    bool answerOk;
    bool prompted;
    ManifestChoice choice;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class ChooseManifestTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseManifestTest, PromptsOnlyForADifferentKeptVersion) {
    const ChoiceCase& c = GetParam();
    int prompts = 0;
    ManifestDecision decision =
        chooseManifest(c.fresh ? &*c.fresh : nullptr, c.kept ? &*c.kept : nullptr, [&] {
            ++prompts;
            return c.answerOk;
        });
    EXPECT_EQ(prompts, c.prompted ? 1 : 0);
    EXPECT_EQ(decision.choice, c.choice);
    if (c.choice == ManifestChoice::Unusable) {
        EXPECT_TRUE(decision.release.packets.empty());
    }
}

const ChoiceCase kChoiceCases[] = {
    {"NoKeptCopy", manifest(R"("ver":"1.0",)"), std::nullopt, false, false, ManifestChoice::Fresh},
    {"SameVersion", manifest(R"("ver":"1.0",)"), manifest(R"("ver":"1.0","x":1,)"), false, false,
     ManifestChoice::Fresh},
    {"NewerOk", manifest(R"("ver":"1.10",)"), manifest(R"("ver":"1.9",)"), true, true,
     ManifestChoice::Fresh},
    {"NewerCancel", manifest(R"("ver":"1.10",)"), manifest(R"("ver":"1.9",)"), false, true,
     ManifestChoice::Kept},
    {"TrailingBlank", manifest(R"("ver":"1.0",)"), manifest(R"("ver":"1.0 ",)"), false, true,
     ManifestChoice::Kept},
    {"OlderOnServer", manifest(R"("ver":"0.9",)"), manifest(R"("ver":"1.0",)"), true, true,
     ManifestChoice::Fresh},
    {"FreshWithoutVersion", manifest(""), manifest(R"("ver":"1.0",)"), false, true,
     ManifestChoice::Kept},
    {"KeptWithoutVersion", manifest(R"("ver":"2",)"), manifest(""), false, false,
     ManifestChoice::Fresh},
    {"KeptNotJson", manifest(R"("ver":"2",)"), std::string("{garbage"), false, false,
     ManifestChoice::Fresh},
    // A kept copy that cannot be read could not serve a Cancel: it counts as none.
    {"KeptMalformed", manifest(R"("ver":"2",)"), std::string(R"({"ver":"1","Info":[3]})"), false,
     false, ManifestChoice::Fresh},
    {"KeptUnsafe", manifest(R"("ver":"2",)"), std::string(R"({"ver":"1","Execute":"../x"})"), false,
     false, ManifestChoice::Fresh},
    {"FreshMissing", std::nullopt, manifest(R"("ver":"1.0",)"), true, false,
     ManifestChoice::Unusable},
    {"FreshEmpty", std::string(), manifest(R"("ver":"1.0",)"), true, false,
     ManifestChoice::Unusable},
    {"FreshNotJson", std::string("<html>oops</html>"), std::nullopt, true, false,
     ManifestChoice::Unusable},
    {"FreshNull", std::string("null"), std::nullopt, true, false, ManifestChoice::Unusable},
    {"FreshWrongType", std::string(R"({"ver":"2","Info":[{"addr":"/p/ab","size":"5"}]})"),
     manifest(R"("ver":"1",)"), true, false, ManifestChoice::Unusable},
    {"FreshUnsafe", std::string(R"({"ver":"2","Info":[{"addr":"/p/..\\evil.exe"}]})"), std::nullopt,
     true, false, ManifestChoice::Unusable},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChooseManifestTest, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseManifest, CarriesTheChosenRelease) {
    // The two texts differ in version, installer and packet count, so a release mixed from both
    // would fail one of the checks.
    std::string fresh = R"({"ver":"2","Execute":"new.exe","Info":[{"addr":"http://h/p/new.pak"}]})";
    std::string kept = R"({"ver":"1","Execute":"old.exe","Info":[{"addr":"http://h/p/old.pak"},
        {"addr":"http://h/p/old2.pak"}]})";
    ManifestDecision cancel = chooseManifest(&fresh, &kept, [] { return false; });
    EXPECT_EQ(cancel.release.version, "1");
    EXPECT_EQ(cancel.release.installerFileName, "old.exe");
    ASSERT_EQ(cancel.release.packets.size(), 2u);
    // The key is built from the version, the packet's index and its file name: version 1, index 1
    // and old2.pak give this one.
    EXPECT_EQ(cancel.release.packets[1].first, "1_p1.old2.pak.crdownload");
    ManifestDecision ok = chooseManifest(&fresh, &kept, [] { return true; });
    EXPECT_EQ(ok.release.installerFileName, "new.exe");
    ASSERT_EQ(ok.release.packets.size(), 1u);
    EXPECT_EQ(ok.release.packets[0].first, "2_p0.new.pak.crdownload");
}

}  // namespace
