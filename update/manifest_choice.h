// Which manifest an update check uses: the fresh download or the kept copy of the last accepted
// one. Call chooseManifest with both files' bytes; it asks the user only when versions differ.
#pragma once

#include <functional>
#include <string>

#include "update/manifest.h"

enum class ManifestChoice {
    Fresh,     // read the fresh manifest and keep it for the next check
    Kept,      // read the kept copy; it stays as it is
    Unusable,  // the fresh manifest is missing, not JSON or not usable: read nothing
};

struct ManifestDecision {
    ManifestChoice choice = ManifestChoice::Unusable;
    ManifestRelease release;  // the chosen manifest's release; empty for Unusable
};

// `freshBytes` / `keptBytes` are the files' contents, null when a file could not be opened.
// A kept copy that is missing, not JSON or not usable counts as absent, as does one whose "ver" is
// empty: the fresh manifest is then chosen without asking. When the kept version is non-empty and
// differs byte for byte from the fresh one, `askUseFresh` is called once: true chooses the fresh
// manifest, false the kept copy.
[[nodiscard]] ManifestDecision chooseManifest(const std::string* freshBytes,
                                              const std::string* keptBytes,
                                              const std::function<bool()>& askUseFresh);
