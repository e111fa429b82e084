/*
 * Keeps a replacement URL in one function-local static and returns the build setting's URL
 * whenever that replacement is empty.
 */
#include "update/manifest_url.h"

namespace {

std::string& urlOverride() {
    static std::string url;
    return url;
}

}  // namespace

const std::string& manifestUrl() {
    static const std::string builtIn = ORV_MANIFEST_URL;
    return urlOverride().empty() ? builtIn : urlOverride();
}

void setManifestUrlForTesting(const std::string& url) {
    urlOverride() = url;
}
