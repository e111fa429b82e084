// When the launcher's own account counts with the administrators among those who may change a
// folder: only where no process of that account runs below the launcher's integrity level.
#include "platform/folder_protection.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnAccountTrusted, OnlyWhereNoProcessOfTheAccountRunsWithLessRights) {
    constexpr uint32_t kMedium = 0x2000, kHigh = 0x3000, kSystem = 0x4000;
    struct Row {
        const char* what;
        bool hasLinkedToken;
        uint32_t ownLevel;
        uint32_t linkedLevel;
        bool trusted;
    };
    const Row rows[] = {
        // Elevated with UAC: the same player's ordinary programs run at medium as that account.
        {"elevated half of a split token", true, kHigh, kMedium, false},
        {"system level over a medium half", true, kSystem, kMedium, false},
        // The launcher is the limited half: nothing of the account runs with less.
        {"limited half of a split token", true, kMedium, kHigh, true},
        // Both halves at one level: the limited half reaches the launcher's memory already.
        {"halves at one level", true, kHigh, kHigh, true},
        // No linked token: every process of the account runs as the launcher does.
        {"standard user, built-in administrator, UAC off", false, kHigh, 0, true},
        {"no linked token at medium", false, kMedium, 0, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::ownAccountTrusted(row.hasLinkedToken, row.ownLevel, row.linkedLevel),
                  row.trusted)
            << row.what;
    }
}

}  // namespace
