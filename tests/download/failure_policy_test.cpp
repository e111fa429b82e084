// The one table from an ended transfer or whole-file check to what the run does next, and what
// it charges to the address that served it.
#include "download/failure_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/download_file.h"

namespace {

constexpr int kMaxCounted = 9;

// Builders of the ended work, so that each row names only what matters to it.
EndedWork transfer(long code, bool succeeded = false) {
    EndedWork ended;
    ended.code = code;
    ended.succeeded = succeeded;
    return ended;
}
EndedWork stopped(long code) {
    EndedWork ended = transfer(code);
    ended.stopped = true;
    return ended;
}
EndedWork run(long code, bool succeeded = false, bool spoiled = false, bool beginsLater = true) {
    EndedWork ended = transfer(code, succeeded);
    ended.pieced = true;
    ended.spoiled = spoiled;
    ended.beginsLater = beginsLater;
    return ended;
}
EndedWork check(FileCheck found, CheckPurpose purpose = CheckPurpose::FinishedTransfer) {
    EndedWork ended;
    ended.kind = EndedKind::WholeFileCheck;
    ended.check = found;
    ended.purpose = purpose;
    return ended;
}

struct Row {
    const char* name;
    EndedWork ended;
    int mirrors;         // addresses besides the one that served it, all in good standing
    int used;            // counted failures the serving address has already had
    bool refusesRanges;  // the serving address is known to ignore ranges
    FailureStep step;
    bool counted;
    std::string message;
};

const std::string kWriteFailed = "无法写入下载目录，请检查该目录是否可写：/games/石沼";
const std::string kNotTheFile = "服务器返回的内容与文件不符，请检查网络（或者重新下载），错误码：";
constexpr int kLast = kMaxCounted - 1;  // the next counted failure uses the attempts up

const Row kRows[] = {
    // name, ended, mirrors, used, refusesRanges, step, counted, message
    {"completed", transfer(200, true), 0, 0, false, FailureStep::Proceed, false, ""},
    {"cut by a pause", stopped(-1), 0, 0, false, FailureStep::Ignore, false, ""},
    {"lost, alone", transfer(-1), 0, kLast, false, FailureStep::RetryAfterWait, false, ""},
    {"lost, with a mirror", transfer(-1), 1, 0, false, FailureStep::SwitchAddress, false, ""},
    {"cut after a success status", transfer(206), 0, 0, false, FailureStep::RetryAfterWait, false,
     ""},
    {"404, alone", transfer(404), 0, 0, false, FailureStep::RetryNow, true, ""},
    {"404, with a mirror", transfer(404), 1, 0, false, FailureStep::SwitchAddress, true, ""},
    {"404, used up", transfer(404), 0, kLast, false, FailureStep::PauseWithMessage, true,
     "服务不可用，请联系客服，错误码：404"},
    {"certificate, used up", transfer(network::kCertificateFailedCode), 0, kLast, false,
     FailureStep::PauseWithMessage, true, "服务器证书校验失败，请检查网络环境"},
    {"416, used up", transfer(416), 0, kLast, false, FailureStep::StartOver, true,
     "文件解析失败，请重新下载（a.bin）"},
    {"416 of a run, used up", run(416), 0, kLast, false, FailureStep::PauseWithMessage, true,
     "文件解析失败，请重新下载（a.bin）"},
    {"write failed", transfer(network::kWriteFailedCode), 0, 0, false,
     FailureStep::PauseWithMessage, false, kWriteFailed},
    {"disk full", transfer(network::kNoSpaceCode), 1, 0, false, FailureStep::PauseWithMessage,
     false, "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间"},
    {"not the file, used up", transfer(network::kWrongAnswerCode), 0, kLast, false,
     FailureStep::PauseWithMessage, true, kNotTheFile + "-9991"},
    {"longer than the packet, used up", transfer(network::kTooLargeCode), 0, kLast, false,
     FailureStep::PauseWithMessage, true, "服务器返回的文件大小不符，请联系客服，错误码：-9993"},
    {"differs from the partial file", transfer(network::kDiffersFromPartialCode), 0, 0, false,
     FailureStep::RetryNow, true, ""},
    // A server without ranges or a length whose answer is not the partial file's beginning (a
    // portal's page looks the same): a pause, the partial file kept for the continue.
    {"differs from the partial file, used up", transfer(network::kDiffersFromPartialCode), 0, kLast,
     false, FailureStep::PauseWithMessage, true, kNotTheFile + "-9990"},
    {"run with a bad piece", run(200, true, true), 0, 0, false, FailureStep::RetryNow, true, ""},
    {"run with a bad piece, with a mirror", run(200, true, true), 1, 0, false,
     FailureStep::SwitchAddress, true, ""},
    {"run with a bad piece, used up", run(200, true, true), 0, kLast, false, FailureStep::GiveUp,
     true, ""},
    {"run whose range is refused", run(network::kWrongRangeCode), 0, 0, false,
     FailureStep::LearnNoRanges, false, ""},
    {"run from byte 0 whose range is refused", run(network::kWrongRangeCode, false, false, false),
     0, 0, false, FailureStep::RetryNow, true, ""},
    {"run whose range is refused again", run(network::kWrongRangeCode), 0, 0, true,
     FailureStep::RetryNow, true, ""},
    {"run lost, alone", run(-1), 0, 0, false, FailureStep::RetryAfterWait, false, ""},
    {"file matches", check(FileCheck::Matches), 0, 0, false, FailureStep::Proceed, false, ""},
    {"existing final file differs", check(FileCheck::Differs, CheckPurpose::ExistingFinalFile), 0,
     kLast, false, FailureStep::Proceed, false, ""},
    {"finished file differs", check(FileCheck::Differs), 0, 0, false, FailureStep::RetryNow, true,
     ""},
    {"finished file differs, used up", check(FileCheck::Differs), 0, kLast, false,
     FailureStep::GiveUp, true, ""},
    {"file held", check(FileCheck::Held), 0, 0, false, FailureStep::RetryNow, true, ""},
    {"file held, used up", check(FileCheck::Held), 0, kLast, false, FailureStep::PauseWithMessage,
     true, "文件被其他程序占用：a.bin"},
    {"finished file cannot take its name", check(FileCheck::CannotMove), 0, kLast, false,
     FailureStep::PauseWithMessage, false, kWriteFailed},
};

TEST(FailurePolicyTest, OneDecisionPerEndedWorkChargedToItsAddress) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<AddressRecord> addresses(1 + static_cast<size_t>(row.mirrors));
        addresses[0].countedFailures = row.used;
        addresses[0].rangesRefused = row.refusesRanges;
        const FailureDecision decision =
            decideFailure(row.ended, addresses, kMaxCounted, "a.bin", "/games/石沼");
        EXPECT_EQ(decision.step, row.step);
        EXPECT_EQ(decision.counted, row.counted);
        EXPECT_EQ(decision.message, row.message);
        // A counted attempt is charged to the address that served it, and to no other.
        EXPECT_EQ(addresses[0].countedFailures, row.used + (row.counted ? 1 : 0));
        for (size_t i = 1; i < addresses.size(); ++i) {
            EXPECT_EQ(addresses[i].countedFailures, 0);
        }
        if (row.step == FailureStep::LearnNoRanges) {
            EXPECT_TRUE(addresses[0].rangesRefused);
        }
    }
}

TEST(FailurePolicyTest, ASuccessEndsTheAddressStreakAndAFailureStartsOne) {
    std::vector<AddressRecord> addresses(2);
    addresses[1].failureStreak = 3;
    EndedWork served = transfer(200, true);
    served.address = 1;
    EXPECT_EQ(decideFailure(served, addresses, kMaxCounted, "a.bin", "/f").step,
              FailureStep::Proceed);
    EXPECT_EQ(addresses[1].failureStreak, 0);
    EndedWork lost = transfer(-1);
    lost.address = 1;
    // The other address has no streak: it takes over at once.
    EXPECT_EQ(decideFailure(lost, addresses, kMaxCounted, "a.bin", "/f").step,
              FailureStep::SwitchAddress);
    EXPECT_EQ(addresses[1].failureStreak, 1);
    EXPECT_EQ(addresses[1].countedFailures, 0);
}

}  // namespace
