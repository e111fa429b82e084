// The publisher's release keys the launcher trusts: the build setting ORV_RELEASE_PUBLIC_KEYS,
// one or more public keys in the signature tool's text form (the base64 line that starts with
// "RW"), separated by ';'. Empty means releases are not signed and manifests are taken as they
// come; set, every manifest must carry a signature by one of the keys.
// Read it with releasePublicKeys(); tests replace it with their own keys.
#pragma once

#include <string>

// The key list in force, as written in the build setting. UI thread only.
const std::string& releasePublicKeys();

// Replaces the list with `keys` (empty: unsigned releases); with `restoreBuiltIn` the built-in list
// is in force again and `keys` is ignored. Tests only.
void setReleasePublicKeysForTesting(const std::string& keys, bool restoreBuiltIn = false);
