// Signatures in minisign's signature file format ("<file>.minisig"):
//   untrusted comment: <free text>
//   base64 of "ED" + key id (8) + Ed25519 signature (64) of the file's BLAKE2b-512
//   trusted comment: <text>
//   base64 of the Ed25519 signature (64) of the signature above followed by the trusted comment
// minisign -V checks both signatures; the launcher reads the timestamp from the trusted comment.
// Thread-safe; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "tools/minisign_keys.h"

// The trusted comment of a release manifest: "timestamp:<unix seconds>\tfile:<file name>", and
// "\texpires:<unix seconds>" after it when `expires` is above 0 (the launcher refuses the release
// after that time).
std::string releaseTrustedComment(int64_t timestamp, const std::string& fileName,
                                  int64_t expires = 0);

// The whole signature file for `content`. The comments must not contain a line end.
std::string signatureFileText(const SigningKey& key, const std::string& content,
                              const std::string& trustedComment,
                              const std::string& untrustedComment);
