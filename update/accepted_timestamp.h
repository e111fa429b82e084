// The rollback floor of signed releases: the newest release timestamp the launcher has accepted,
// kept in downloadTempFolder() + "OrvReleaseTimestamp.txt" (decimal seconds and a line end) beside
// the folder file, together with the other things that say how new a release must at least be.
// A fresh signed manifest older than the floor is a replay of an old release and refused, as is
// one whose signed "expires:" time has passed.
//
//   int64_t floor = releaseFloor(keptCopyTimestamp);   // 0 when there is no verified kept copy
//   switch (judgeRelease(verdict.timestamp, verdict.expires, floor, platform::nowSeconds())) ...
//   if (verdict.timestamp > readAcceptedTimestamp()) (void)storeAcceptedTimestamp(...);
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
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

// The floor built into the launcher (the build setting ORV_RELEASE_MIN_TIMESTAMP, 0 by default):
// no release dated before it is taken, even on a first start or after the files were lost.
int64_t builtInReleaseFloor();

// Replaces the built-in floor; an empty value restores the built-in one. Tests only.
void setBuiltInReleaseFloorForTesting(std::optional<int64_t> floor);

// The largest of the stored timestamp (a missing or unreadable file counts as 0), `keptTimestamp`
// (the signed timestamp of the kept manifest, verified by the caller; 0 when there is none) and
// the built-in floor.
int64_t releaseFloor(int64_t keptTimestamp);

enum class ReleaseStanding {
    Acceptable,  // at or above the floor and not expired
    Older,       // dated before the floor
    Expired,     // its signed expiry time has passed
};

// How a release dated `timestamp` that expires at `expires` (none when empty) stands against
// `floor` at `now` (all in seconds since 1970). A release is still good in its expiry second.
// Pure.
[[nodiscard]] ReleaseStanding judgeRelease(int64_t timestamp, std::optional<int64_t> expires,
                                           int64_t floor, int64_t now);
