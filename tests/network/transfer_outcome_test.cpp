// The one table from an ended transfer to its outcome and message, for the update check and the
// download run.
#include "network/transfer_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "network/download_file.h"

namespace {

using network::TransferOutcome;
using network::TransferUse;

// Each row describes one ended transfer and fixes all that judgeTransfer derives from it: the
// outcome, the text for the user and whether the packet starts over. The rows are independent, so
// a new code needs only a new row.
TEST(TransferOutcomeTest, OneTableDecidesEveryEndedTransfer) {
    struct Case {
        // The same code can be judged differently by use: an unstopped -1 is a counted retry for
        // the manifest but a silent reconnect for a packet.
        TransferUse use;
        bool succeeded;
        // Either an HTTP status or one of the client's own negative codes. A good status does not
        // imply success: a packet with 200 and succeeded false was cut off midway.
        long code;
        // A stop turns what would be a reconnect into Ignored, as with -1. It does not hide a
        // server's refusal: 503 is still counted and reported when stopped.
        bool stopped;
        TransferOutcome outcome;
        // Empty for the outcomes that tell the user nothing: Succeeded, Reconnect and Ignored.
        std::string message;
        // Set in the 416 row alone, where the requested range does not fit the file and asking for
        // the same range again would not help.
        bool restartPacket;
    };
    // Inputs use the named constants while the expected texts spell out the numbers, so changing
    // the value of kWrongRangeCode, for one, fails its row until the -9995 in the message is
    // changed too.
    const Case cases[] = {
        // The update manifest: every failure is retried, then reported by its code.
        {TransferUse::Manifest, true, 200, false, TransferOutcome::Succeeded, "", false},
        {TransferUse::Manifest, false, 404, false, TransferOutcome::RetryCounted,
         "服务不可用，请联系客服. 错误码：404", false},
        {TransferUse::Manifest, false, 503, false, TransferOutcome::RetryCounted,
         "服务不可用，请联系客服. 错误码：503", false},
        {TransferUse::Manifest, false, -1, false, TransferOutcome::RetryCounted,
         "网络连接出错，请检查网络. 错误码：-1", false},
        {TransferUse::Manifest, false, 500, false, TransferOutcome::RetryCounted,
         "网络连接出错，请检查网络. 错误码：500", false},
        {TransferUse::Manifest, false, network::kCertificateFailedCode, false,
         TransferOutcome::RetryCounted, "服务器证书校验失败，请检查网络环境", false},
        {TransferUse::Manifest, false, network::kProxyAuthCode, false,
         TransferOutcome::RetryCounted, "代理服务器需要身份验证，请检查系统代理设置", false},
        // Packets.
        {TransferUse::Packet, true, 206, false, TransferOutcome::Succeeded, "", false},
        {TransferUse::Packet, false, -1, false, TransferOutcome::Reconnect, "", false},
        {TransferUse::Packet, false, 200, false, TransferOutcome::Reconnect, "", false},  // cut
        {TransferUse::Packet, false, -1, true, TransferOutcome::Ignored, "", false},
        {TransferUse::Packet, false, 206, true, TransferOutcome::Ignored, "", false},
        {TransferUse::Packet, false, 404, false, TransferOutcome::RetryCounted,
         "服务不可用，请联系客服，错误码：404", false},
        {TransferUse::Packet, false, 503, true, TransferOutcome::RetryCounted,
         "服务不可用，请联系客服，错误码：503", false},
        {TransferUse::Packet, false, 416, false, TransferOutcome::RetryCounted,
         "文件解析失败，请重新下载（a.bin）", true},
        {TransferUse::Packet, false, 500, false, TransferOutcome::RetryCounted,
         "下载失败，请检查网络（或者重新下载），错误码：500", false},
        {TransferUse::Packet, false, 302, false, TransferOutcome::RetryCounted,
         "下载失败，请检查网络（或者重新下载），错误码：302", false},
        {TransferUse::Packet, false, -9999, false, TransferOutcome::RetryCounted,
         "下载失败，请检查网络（或者重新下载），错误码：-9999", false},
        // Not a lost connection: counted and named, never an endless silent reconnect.
        {TransferUse::Packet, false, network::kCertificateFailedCode, false,
         TransferOutcome::RetryCounted, "服务器证书校验失败，请检查网络环境", false},
        {TransferUse::Packet, false, network::kProxyAuthCode, false, TransferOutcome::RetryCounted,
         "代理服务器需要身份验证，请检查系统代理设置", false},
        // An answer that does not fit the file is a failed attempt.
        {TransferUse::Packet, false, network::kWrongRangeCode, false, TransferOutcome::RetryCounted,
         "下载失败，请检查网络（或者重新下载），错误码：-9995", false},
        {TransferUse::Packet, false, network::kShortBodyCode, false, TransferOutcome::RetryCounted,
         "下载失败，请检查网络（或者重新下载），错误码：-9994", false},
        // An answer that is not the file, or longer than the file, says so in its own words.
        {TransferUse::Packet, false, network::kWrongAnswerCode, false,
         TransferOutcome::RetryCounted,
         "服务器返回的内容与文件不符，请检查网络（或者重新下载），错误码：-9991", false},
        {TransferUse::Packet, false, network::kDiffersFromPartialCode, false,
         TransferOutcome::RetryCounted,
         "服务器返回的内容与文件不符，请检查网络（或者重新下载），错误码：-9990", false},
        {TransferUse::Packet, false, network::kTooLargeCode, false, TransferOutcome::RetryCounted,
         "服务器返回的文件大小不符，请联系客服，错误码：-9993", false},
        {TransferUse::Packet, false, network::kNoSpaceCode, false, TransferOutcome::PauseForWrite,
         "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间", false},
        {TransferUse::Packet, false, network::kWriteFailedCode, false,
         TransferOutcome::PauseForWrite, "无法写入下载目录，请检查该目录是否可写：/games/石沼",
         false},
    };
    for (const Case& c : cases) {
        // Rows have no names, so the trace is built from their inputs; the use shows as its enum
        // number.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.use)) + " " + std::to_string(c.code) +
                     (c.succeeded ? " ok" : " failed") + (c.stopped ? " stopped" : ""));
        // Name and folder are the same for every row, yet the name shows up only in the 416 text
        // and the folder only in the write failure. The folder has non-ASCII characters, which
        // must reach the message unchanged.
        const network::TransferVerdict verdict =
            network::judgeTransfer({c.use, c.succeeded, c.code, c.stopped}, "a.bin", "/games/石沼");
        EXPECT_EQ(verdict.outcome, c.outcome);
        // An exact comparison, punctuation included: the 404 texts for manifest and packet differ
        // only in what stands before the code.
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.restartPacket, c.restartPacket);
    }
}

}  // namespace
