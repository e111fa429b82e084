/*
 * Feeds platform::lookUpWithoutLogonFirst a scripted lookup and checks both the answer it returns
 * and the logon flags it passed on the way. Each case lists the answers to hand out in turn, and
 * the callback records the flag of each call, so an extra, missing or reordered call shows up even
 * when the final answer is right.
 */
#include "platform/auto_proxy_logon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::AutoProxyLookup;

// What each call of the lookup answers, in order, and the logon flags it must be called with.
struct LogonCase {
    const char* name;
    std::vector<AutoProxyLookup> answers;
    std::vector<bool> expectedCalls;
    AutoProxyLookup expected;
};

TEST(AutoProxyLogon, TheLogonIsGivenOnlyAfterTheServerAskedForIt) {
    const LogonCase cases[] = {
        {"answered without logon", {AutoProxyLookup::Answered}, {false},
         AutoProxyLookup::Answered},
        {"no configuration found", {AutoProxyLookup::DetectionFailed}, {false},
         AutoProxyLookup::DetectionFailed},
        {"script unreachable", {AutoProxyLookup::Failed}, {false}, AutoProxyLookup::Failed},
        {"logon asked, then answered",
         {AutoProxyLookup::LoginFailure, AutoProxyLookup::Answered},
         {false, true},
         AutoProxyLookup::Answered},
        {"logon asked, then failed",
         {AutoProxyLookup::LoginFailure, AutoProxyLookup::Failed},
         {false, true},
         AutoProxyLookup::Failed},
        {"logon refused as well",
         {AutoProxyLookup::LoginFailure, AutoProxyLookup::LoginFailure},
         {false, true},
         AutoProxyLookup::LoginFailure},
    };
    for (const LogonCase& c : cases) {
        std::vector<bool> calls;
        const AutoProxyLookup result = platform::lookUpWithoutLogonFirst([&](bool autoLogon) {
            // Recorded before the answer is picked, so size() - 1 is the index of the current
            // call: the second call sees size 2 and gets answers[1]. A call beyond the list gets
            // Failed instead of reading past its end, and its extra flag then fails the comparison
            // below.
            calls.push_back(autoLogon);
            return calls.size() <= c.answers.size() ? c.answers[calls.size() - 1]
                                                    : AutoProxyLookup::Failed;
        });
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

}  // namespace
