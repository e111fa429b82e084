/*
 * Picks the key list anew at each call: a held override first, else the built-in text.
 */
#include "update/release_keys.h"

#include <optional>

#include "release_keys_builtin.h"

namespace {

std::optional<std::string>& keysOverride() {
    static std::optional<std::string> keys;
    return keys;
}

}  // namespace

const std::string& releasePublicKeys() {
    static const std::string builtIn = ORV_RELEASE_PUBLIC_KEYS;
    // An override holding an empty string still hides the built-in keys.
    return keysOverride() ? *keysOverride() : builtIn;
}

void setReleasePublicKeysForTesting(const std::string& keys, bool restoreBuiltIn) {
    if (restoreBuiltIn) {
        keysOverride().reset();
    } else {
        keysOverride() = keys;
    }
}
