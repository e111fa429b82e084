// The newest release timestamp the launcher has accepted from a signed manifest, kept in
// downloadTempFolder() + "OrvReleaseTimestamp.txt" (decimal seconds and a line end) beside the
// folder file. A fresh signed manifest older than it is a replay of an old release and refused.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

// downloadTempFolder() + "OrvReleaseTimestamp.txt".
std::string acceptedTimestampPath();

// The stored timestamp; 0 when there is none (first start, never signed) or the file does not
// hold one (it is then replaced at the next acceptance).
int64_t readAcceptedTimestamp();

// Stores `timestamp`, creating the folder when needed: written to a temporary file beside it,
// then renamed over the old one, so the file always holds a whole value. Returns false (the old
// value stays) when it cannot be written.
[[nodiscard]] bool storeAcceptedTimestamp(int64_t timestamp);
