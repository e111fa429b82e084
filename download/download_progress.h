// Progress accounting of a download run: turns transfer reports into the overall percentage,
// received size, summed speed and remaining time on the main window.
// The download state owns one, over its packet table, and hands each transfer's reports to
// onDownloadProgress; it books completions through updateOverallProgress. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "download/packet_table.h"
#include "network/http_request.h"

class StateController;

struct OverallProgress {
    float fraction = 0.0f;     // 0..1 of the run received
    int64_t sumRemaining = 0;  // bytes still to receive over every packet not done
};

struct RemainingTime {
    float seconds = 0.0f;   // sumRemaining / sumSpeed; not finite when sumSpeed is 0
    float sumSpeed = 0.0f;  // bytes per second over every packet not done
};

class DownloadProgress {
  public:
    // `packets` must outlive this object; `controller` (may be null) gives the window.
    DownloadProgress(PacketTable& packets, StateController* controller)
        : packets_(packets), controller_(controller) {}

    // The byte total of the run: the sum of its packets' sizes.
    void setTotalBytes(int64_t totalBytes) { totalBytes_ = totalBytes; }
    int64_t totalBytes() const { return totalBytes_; }

    // A report of the transfer of packet `path`. `dltotal` and `dlnow` count the current
    // transfer from where it resumed; the upload counts are not used. A `dltotal` of 0 (no
    // length announced) takes the packet's remainder from its size less the report's bodyOffset
    // and `dlnow`; a remainder is never below 0. A report of 0/0, or one that arrives while
    // transfers are stopped, changes nothing.
    void onDownloadProgress(const std::string& path, network::ProgressInfo* info, int64_t dltotal,
                            int64_t dlnow, int64_t ultotal, int64_t ulnow);

    // Shows the run's figures after a change of packet `path`: what is left of it
    // (`packetRemaining`, never below 0) and its speed summed over all of its transfers. A report
    // that arrives while transfers are stopped changes nothing.
    void onPacketProgress(const std::string& path, int64_t packetRemaining, float packetSpeed);

    // Records `packetRemaining` for `path` and sums the remaining bytes of every packet not
    // done. Shows the received byte count (between 0 and totalBytes) and returns
    // 1 - sumRemaining / totalBytes within 0..1 (1 when the run announced 0 bytes).
    OverallProgress updateOverallProgress(const std::string& path, int64_t packetRemaining);

    // Records `packetSpeed` for `path` and sums the last speeds of every packet not done.
    RemainingTime updateRemainingTime(const std::string& path, float packetSpeed,
                                      int64_t sumRemaining);

  private:
    PacketTable& packets_;
    StateController* controller_;
    int64_t totalBytes_ = 0;
};

// `value` truncated toward zero, or 0 when it is not finite or does not fit an int.
int truncateToIntOrZero(float value);
