// MD5 message digest (RFC 1321) and the file check against an expected digest text.
// Feed bytes or a stream with update(), read hexdigest(); verifyFile() checks a whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

class Md5 {
  public:
    Md5();

    // Appends bytes; a digest taken later covers them.
    void update(const unsigned char* data, unsigned length);
    // Appends the stream's remaining content, read in 1024-byte pieces; clears the stream's state
    // flags afterwards. A stream already failed adds nothing.
    void update(std::istream& stream);
    // 32 lower-case hexadecimal characters. Finalises on the side: more update() calls may follow.
    std::string hexdigest();

  private:
    void finalize();

    uint32_t state_[4];
    uint32_t count_[2];  // message length in bits, low word first
    unsigned char buffer_[64];
    unsigned char digest_[16];
    bool finalized_;
};

// True when the digest text `computedHex` equals `expectedMd5` without regard to ASCII letter
// case (an empty or malformed expectation never matches a digest).
[[nodiscard]] bool digestMatches(std::string computedHex, std::string expectedMd5);

// Told what is being verified: the file's path before the check reads it, the empty text once the
// check is over (also when the file cannot be opened).
using VerifyStatus = std::function<void(const std::string& text)>;

// True when the MD5 of the file at `path` equals `expectedMd5`, compared without regard to
// ASCII letter case. False when the file cannot be opened. Reads the whole file before it
// returns; `status`, when set, is called on the calling thread before and after the read.
[[nodiscard]] bool verifyFile(std::string path, std::string expectedMd5,
                              const VerifyStatus& status = VerifyStatus());

// Asked between the chunks of a file being hashed: true once the reading should stop.
using StopReading = std::function<bool()>;

// As verifyFile, read in chunks of 64 KiB, asking `stop` before each: null when it answered
// true (the file was left part-read), else whether the digest matches. No status line.
[[nodiscard]] std::optional<bool> verifyFileUnlessStopped(const std::string& path,
                                                          const std::string& expectedMd5,
                                                          const StopReading& stop);
