#include "tools/minisign_signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

std::string releaseTrustedComment(int64_t timestamp, const std::string& fileName,
                                  int64_t expires) {
    std::string comment = "timestamp:" + std::to_string(timestamp) + "\tfile:" + fileName;
    if (expires > 0) comment += "\texpires:" + std::to_string(expires);
    return comment;
}

std::string signatureFileText(const SigningKey& key, const std::string& content,
                              const std::string& trustedComment,
                              const std::string& untrustedComment) {
    if (sodium_init() < 0) return std::string();
    // The prehashed form ("ED"): the file is hashed once, so its size does not matter to the
    // signature, and it is what minisign writes by default.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    unsigned char signature[2 + 8 + crypto_sign_BYTES];
    std::memcpy(signature, "ED", 2);
    std::memcpy(signature + 2, key.keyId.data(), 8);
    crypto_sign_detached(signature + 10, nullptr, digest, sizeof digest, key.secretKey.data());

    // The global signature binds the trusted comment to the file's signature.
    std::vector<unsigned char> global(signature + 10, signature + 10 + crypto_sign_BYTES);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    unsigned char globalSignature[crypto_sign_BYTES];
    crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(),
                         key.secretKey.data());

    return "untrusted comment: " + untrustedComment + "\n" +
           base64Encode(signature, sizeof signature) + "\n" + "trusted comment: " + trustedComment +
           "\n" + base64Encode(globalSignature, sizeof globalSignature) + "\n";
}
