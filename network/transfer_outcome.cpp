#include "network/transfer_outcome.h"

#include <cstdio>

#include "network/download_file.h"

namespace network {

namespace {

std::string codeText(long code) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0lf", static_cast<double>(code));
    return text;
}

bool isServiceUnavailable(long code) {
    return code == 404 || code == 503;
}

}  // namespace

TransferVerdict judgeTransfer(const TransferReport& report, const std::string& packetName,
                              const std::string& folder) {
    TransferVerdict verdict;
    if (report.succeeded) return verdict;
    const long code = report.code;

    if (code == kCertificateFailedCode) {
        // Not a lost connection: reconnecting without limit would hide it. Counted, then told.
        verdict.outcome = TransferOutcome::RetryCounted;
        verdict.message = "服务器证书校验失败，请检查网络环境";
        return verdict;
    }
    if (code == kProxyAuthCode) {
        // Asking again brings the same 407: counted like the certificate, then told.
        verdict.outcome = TransferOutcome::RetryCounted;
        verdict.message = "代理服务器需要身份验证，请检查系统代理设置";
        return verdict;
    }
    if (report.use == TransferUse::Manifest) {
        verdict.outcome = TransferOutcome::RetryCounted;
        verdict.message = (isServiceUnavailable(code) ? "服务不可用，请联系客服. 错误码："
                                                      : "网络连接出错，请检查网络. 错误码：") +
                          codeText(code);
        return verdict;
    }

    if (code == kNoSpaceCode) {
        verdict.outcome = TransferOutcome::PauseForWrite;
        verdict.message = "磁盘剩余空间不足，请确保该磁盘有足够的剩余空间";
        return verdict;
    }
    if (code == kWriteFailedCode) {
        verdict.outcome = TransferOutcome::PauseForWrite;
        verdict.message = "无法写入下载目录，请检查该目录是否可写：" + folder;
        return verdict;
    }
    // A transfer that broke off after a success status (connection cut mid-body) carries no
    // status describing the failure: it is resumed like one that never got a status.
    if (code == -1 || (code >= 200 && code < 300)) {
        verdict.outcome = report.stopped ? TransferOutcome::Ignored : TransferOutcome::Reconnect;
        return verdict;
    }
    verdict.outcome = TransferOutcome::RetryCounted;
    if (isServiceUnavailable(code)) {
        verdict.message = "服务不可用，请联系客服，错误码：" + codeText(code);
    } else if (code == kWrongAnswerCode || code == kDiffersFromPartialCode) {
        // The server answered with something else than the file (a portal's page, another
        // build): the network or the server is at fault, not the download.
        verdict.message =
            "服务器返回的内容与文件不符，请检查网络（或者重新下载），错误码：" + codeText(code);
    } else if (code == kTooLargeCode) {
        verdict.message = "服务器返回的文件大小不符，请联系客服，错误码：" + codeText(code);
    } else if (code == 416) {
        verdict.message = "文件解析失败，请重新下载（" + packetName + "）";
        verdict.restartPacket = true;
    } else {
        verdict.message = "下载失败，请检查网络（或者重新下载），错误码：" + codeText(code);
    }
    return verdict;
}

}  // namespace network
