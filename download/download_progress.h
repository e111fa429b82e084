// Progress accounting of the download run: turns transfer reports into the overall percentage,
// received size, summed speed and remaining time on the main window.
// Hand onDownloadProgress to downloadFile; the download state also books completions through
// updateOverallProgress. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "network/http_request.h"

// Progress callback of every packet transfer. `path` is the packet's active key; `dltotal` and
// `dlnow` count the current transfer from where it resumed; the upload counts are not used.
// A `dltotal` of 0 (no length announced) takes the packet's remainder from its size less the
// report's bodyOffset and `dlnow`; a remainder is never below 0.
// Reaches the engine through the controller instance; a report of 0/0 changes nothing.
void onDownloadProgress(std::string path, network::ProgressInfo* info, int64_t dltotal,
                        int64_t dlnow, int64_t ultotal, int64_t ulnow);

struct OverallProgress {
    float fraction = 0.0f;     // 0..1 of the run received; 0 outside the download state
    int64_t sumRemaining = 0;  // bytes still to receive over every active packet
};

// Records `packetRemaining` for the active packet `path` and sums the remaining bytes of every
// active packet. While the download state is current it also shows the received byte count
// (between 0 and totalBytes) and returns 1 - sumRemaining / totalBytes within 0..1 (1 when the
// run announced 0 bytes); otherwise the fraction is 0.
OverallProgress updateOverallProgress(const std::string& path, int64_t packetRemaining);

struct RemainingTime {
    float seconds = 0.0f;   // sumRemaining / sumSpeed; not finite when sumSpeed is 0
    float sumSpeed = 0.0f;  // bytes per second over every active packet
};

// Records `packetSpeed` for the active packet `path` and sums the last speeds of every active
// packet.
RemainingTime updateRemainingTime(const std::string& path, float packetSpeed, int64_t sumRemaining);

// `value` truncated toward zero, or 0 when it is not finite or does not fit an int.
int truncateToIntOrZero(float value);
