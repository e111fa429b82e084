// The running digest of a download's file, fed by the transfer's own thread with every byte the
// file holds, from its first byte on, so the file is checked the moment its last byte is written.
// The download layer knows no digest algorithm: callers pass their own implementation to
// downloadFile and read it once the download's completion has arrived.
#pragma once

#include <cstddef>
#include <cstdint>

namespace network {

class BodyDigest {
  public:
    virtual ~BodyDigest() = default;

    // Starts over: nothing hashed.
    virtual void reset() = 0;
    // Appends bytes of the file in order.
    virtual void update(const unsigned char* data, size_t length) = 0;
    // Bytes appended since the last reset.
    virtual int64_t bytesHashed() const = 0;
    // The digest cannot stand for the file (its beginning could not be read); stays so until the
    // next reset.
    virtual void invalidate() = 0;
    // Called on the transfer's thread once the transfer has ended, before its completion is
    // posted: an implementation that hashes on a thread of its own waits for it here.
    virtual void finish() {}
};

}  // namespace network
