#include "download/download_progress.h"

#include <algorithm>
#include <cmath>

#include "network/download_file.h"
#include "update/state_controller.h"

void DownloadProgress::onDownloadProgress(const std::string& path, network::ProgressInfo* info,
                                          int64_t dltotal, int64_t dlnow, int64_t ultotal,
                                          int64_t ulnow) {
    (void)ultotal;
    (void)ulnow;
    if (dltotal == 0 && dlnow == 0) return;
    // A transfer cut by pause or close may still report once before it notices: the paused look
    // and the kept counts stay as they are.
    if (network::downloadsStopped()) return;

    int64_t packetRemaining = dltotal - dlnow;
    if (dltotal <= 0) {
        // The server announced no length (a chunked answer): what is left follows from the
        // packet's size in the manifest, less what the file held where this answer began.
        PacketPtr packet = packets_.find(path);
        const int64_t size = packet ? packet->size : 0;
        const int64_t offset = info ? info->bodyOffset.load() : 0;
        packetRemaining = size - offset - dlnow;
    }
    onPacketProgress(path, packetRemaining, info ? info->speed.load() : 0.0f);
}

void DownloadProgress::onPacketProgress(const std::string& path, int64_t packetRemaining,
                                        float packetSpeed) {
    if (network::downloadsStopped()) return;
    // A server that sends more than announced leaves nothing to receive, never less.
    packetRemaining = std::max<int64_t>(packetRemaining, 0);
    OverallProgress overall = updateOverallProgress(path, packetRemaining);
    if (controller_) controller_->setProgressPercent(overall.fraction * 100.0f);

    RemainingTime remaining = updateRemainingTime(path, packetSpeed, overall.sumRemaining);

    LauncherView* window = controller_ ? controller_->mainWindow() : nullptr;
    if (!window) return;
    // Zero speed leaves an infinite or undefined quotient; it shows as no remaining time.
    int seconds = remaining.sumSpeed == 0.0f ? 0 : truncateToIntOrZero(remaining.seconds);
    window->showSpeedRemaining(truncateToIntOrZero(remaining.sumSpeed), seconds);
}

OverallProgress DownloadProgress::updateOverallProgress(const std::string& path,
                                                        int64_t packetRemaining) {
    OverallProgress result;
    result.sumRemaining = packets_.setRemaining(path, packetRemaining);
    // A release announced with 0 bytes has nothing left to receive: count it as complete
    // rather than dividing by zero.
    if (totalBytes_ == 0) {
        result.fraction = 1.0f;
    } else {
        result.fraction =
            1.0f - static_cast<float>(result.sumRemaining) / static_cast<float>(totalBytes_);
    }
    // The shown figures never pass the whole, whatever the reports said.
    result.fraction = std::min(std::max(result.fraction, 0.0f), 1.0f);
    if (LauncherView* window = controller_ ? controller_->mainWindow() : nullptr) {
        window->showDownloaded(
            std::min(std::max<int64_t>(totalBytes_ - result.sumRemaining, 0), totalBytes_));
    }
    return result;
}

RemainingTime DownloadProgress::updateRemainingTime(const std::string& path, float packetSpeed,
                                                    int64_t sumRemaining) {
    RemainingTime result;
    result.sumSpeed = packets_.setSpeed(path, packetSpeed);
    // No speed: the remaining time is unknown, kept as infinity instead of a division by zero.
    result.seconds =
        result.sumSpeed == 0.0f ? INFINITY : static_cast<float>(sumRemaining) / result.sumSpeed;
    return result;
}

int truncateToIntOrZero(float value) {
    if (!std::isfinite(value)) return 0;
    float truncated = std::trunc(value);
    // 2^31 is exactly representable as a float; anything at or beyond it does not fit.
    if (truncated >= 2147483648.0f || truncated < -2147483648.0f) return 0;
    return static_cast<int>(truncated);
}
