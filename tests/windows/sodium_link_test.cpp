// The static libsodium of the Windows build: it links without a DLL, initialises, and verifies
// Ed25519 (RFC 8032, test 1) and hashes with BLAKE2b-512 (RFC 7693, appendix A) as minisign's
// two signature algorithms need.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace {

// Two digits make one byte, so 64 digits give a 32-byte key. A failed decode is recorded without
// stopping, as ASSERT macros cannot be used in a function that returns a value.
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes(hex.size() / 2);
    size_t length = 0;
    EXPECT_EQ(sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length,
                             nullptr),
              0);
    bytes.resize(length);
    return bytes;
}

TEST(WinSodium, VerifiesEd25519AndHashesBlake2b) {
    // Must precede the other sodium calls; it answers 1 when already initialised, so only a
    // negative result is failure.
    ASSERT_GE(sodium_init(), 0);
    const std::vector<unsigned char> key =
        fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::vector<unsigned char> signature = fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701"
        "cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The verifier takes bare pointers without lengths, so a short buffer would be read past its
    // end.
    ASSERT_EQ(key.size(), crypto_sign_PUBLICKEYBYTES);
    ASSERT_EQ(signature.size(), crypto_sign_BYTES);
    const unsigned char empty[1] = {0};
    EXPECT_EQ(crypto_sign_verify_detached(signature.data(), empty, 0, key.data()), 0);
    // Turns the last byte from 0x0b into 0x0a, showing that a single wrong bit is refused.
    signature[63] ^= 1;
    EXPECT_NE(crypto_sign_verify_detached(signature.data(), empty, 0, key.data()), 0);

    // The digest length is an input to BLAKE2b: 64 bytes selects the 512-bit hash.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    const unsigned char abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(crypto_generichash(digest, sizeof digest, abc, sizeof abc, nullptr, 0), 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    EXPECT_STREQ(hex,
                 "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc"
                 "252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

}  // namespace
