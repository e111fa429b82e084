// The MD5 of a packet file computed while its transfer writes it: handed to downloadFile, fed on
// the transfer's thread, read on the UI thread once the completion has arrived. A copy carries
// the digest of a partial file over to the transfer that resumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "download/md5.h"
#include "network/body_digest.h"

class FileDigest : public network::BodyDigest {
  public:
    void reset() override;
    void update(const unsigned char* data, size_t length) override;
    int64_t bytesHashed() const override { return bytes_; }
    void invalidate() override { valid_ = false; }

    // False when the digest could not follow the file (its beginning could not be read).
    bool valid() const { return valid_; }
    // 32 lower-case hexadecimal characters of the bytes hashed so far.
    std::string hexdigest();

  private:
    Md5 md5_;
    int64_t bytes_ = 0;
    bool valid_ = true;
};
