#include "update/manifest_choice.h"

#include <json/json.h>

#include "update/json_document.h"

namespace {

// The release of `bytes` when they parse into a usable manifest.
bool usableRelease(const std::string* bytes, ManifestRelease* release) {
    if (!bytes) return false;
    Json::Value document;
    if (!parseJsonDocument(*bytes, &document)) return false;
    return extractRelease(document, release) == ManifestCheck::Usable;
}

}  // namespace

ManifestDecision chooseManifest(const std::string* freshBytes, const std::string* keptBytes,
                                const std::function<bool()>& askUseFresh) {
    ManifestDecision decision;
    ManifestRelease fresh;
    if (!usableRelease(freshBytes, &fresh)) return decision;

    // An unusable kept copy could not be offered as the alternative, so it counts as none.
    ManifestRelease kept;
    bool haveKept = usableRelease(keptBytes, &kept);
    // Versions are compared as text: "1.10" and "1.9" differ, and so do "1.0" and "1.0 ".
    bool ask = haveKept && !kept.version.empty() && kept.version != fresh.version;
    if (ask && !(askUseFresh && askUseFresh())) {
        decision.choice = ManifestChoice::Kept;
        decision.release = std::move(kept);
        return decision;
    }
    decision.choice = ManifestChoice::Fresh;
    decision.release = std::move(fresh);
    return decision;
}
