// The URL the update check fetches the manifest from: the build setting ORV_MANIFEST_URL.
// Read it with manifestUrl(); tests point it at their own server.
#pragma once

#include <string>

// The manifest URL in force. UI thread only.
const std::string& manifestUrl();

// Replaces the URL; an empty text restores the built-in one. Tests only.
void setManifestUrlForTesting(const std::string& url);
