// libFuzzer target: arbitrary bytes as the fresh and the kept manifest, through parsing, the
// usability checks, the choice between the two and the reading into a release value.
// Input layout: one flag byte (bit 0: the user answers OK; bit 1: the fresh file is missing), then
// the fresh manifest, a NUL byte, and the kept manifest (absent when there is no NUL byte).
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/utf16.h"
#include "update/case_folding.h"
#include "update/json_document.h"
#include "update/manifest.h"
#include "update/manifest_choice.h"

namespace {

// Aborts so that libFuzzer sees a crash and keeps the input. Unlike assert, it still works when
// NDEBUG is defined.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// What every usable release must satisfy, whatever the input.
void checkRelease(const ManifestRelease& release) {
    require(isPlainFileName(release.installerFileName) || release.installerFileName.empty(),
            "installer is a plain name");
    // insert reports false in second when the folded name is already there, which is how two names
    // that differ only in case are caught.
    std::set<std::string> foldedNames;
    for (size_t i = 0; i < release.packets.size(); ++i) {
        const std::string& key = release.packets[i].first;
        const PacketPtr& packet = release.packets[i].second;
        require(packet != nullptr, "packet record exists");
        require(isPlainFileName(packet->name), "packet name is plain");
        require(platform::isValidUtf8(packet->name), "packet name is UTF-8");
        require(foldedNames.insert(foldCase(packet->name)).second,
                "no two packet names alike after case folding");
        require(isPlainFileName(key), "pending key is a plain name");
        // The index is the packet's position in the release, so version 2, index 0 and new.pak
        // must give 2_p0.new.pak.crdownload.
        require(
            key == release.version + "_p" + std::to_string(i) + "." + packet->name + ".crdownload",
            "pending key layout");
        require(packet->size >= 0 && packet->remaining == packet->size, "size and remaining");
        require(packet->size <= kMaxPacketSize && packet->pieceSize <= kMaxPacketSize,
                "sizes within 2^50");
        require(packet->retries == 0 && packet->lastSpeed == 0.0f, "fresh bookkeeping");
        for (const std::string& mirror : packet->mirrors) {
            require(mirror.find("://") != std::string::npos, "mirror has a scheme");
            for (char c : mirror) {
                // The cast matters where char is signed: a byte of 0x80 or more would be negative
                // there and fail the comparison with 0x20.
                require(static_cast<unsigned char>(c) > 0x20 && c != 0x7f,
                        "mirror has no blank or control character");
            }
        }
        require(packet->pieceSize >= 0, "piece size not negative");
        if (packet->pieceSize == 0) {
            require(packet->pieceMd5.empty(), "digests only with a piece size");
        } else {
            // Division rounded up without a sum that could overflow: size 10 with pieces of 4
            // gives 2 + 1 = 3, size 8 gives 2, and size 0 gives no digests. The branch above has
            // already ruled out a zero divisor.
            const int64_t count =
                packet->size / packet->pieceSize + (packet->size % packet->pieceSize != 0 ? 1 : 0);
            require(static_cast<int64_t>(packet->pieceMd5.size()) == count, "one digest per piece");
        }
        for (const std::string& digest : packet->pieceMd5) {
            require(digest.size() == 32 &&
                        digest.find_first_not_of("0123456789abcdef") == std::string::npos,
                    "piece digest is lower-case hex");
        }
    }
    require(release.connections >= 1 && release.connections <= 8, "connections 1 to 8");
}

// The result may be empty, but otherwise it has at least two characters and stands directly behind
// a slash somewhere in the text.
void checkSegment(const std::string& text, bool stripTrailing) {
    std::string segment = lastPathSegment(text, "/", stripTrailing);
    require(segment.size() != 1, "no one-character segment");
    require(segment.find('/') == std::string::npos, "segment has no delimiter");
    require(segment.empty() || text.find("/" + segment) != std::string::npos,
            "segment follows a delimiter in the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    // Built with an explicit length, so NUL bytes stay in the string. With a single input byte it
    // is empty.
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    // Without a NUL, split is npos and substr takes all the rest. Only the first NUL divides the
    // input; later ones belong to the kept manifest.
    const std::string fresh = rest.substr(0, split);
    const bool haveKept = split != std::string::npos;
    const std::string kept = haveKept ? rest.substr(split + 1) : std::string();
    const bool answerOk = (flags & 1) != 0;
    const bool freshMissing = (flags & 2) != 0;

    // The raw bytes serve as a path here, before it is known whether they are JSON.
    checkSegment(fresh, true);
    checkSegment(fresh, false);

    Json::Value document;
    // Stays false when parsing fails. The check on the decision further down compares against it.
    bool usable = false;
    if (parseJsonDocument(fresh, &document)) {
        ManifestRelease release;
        usable = extractRelease(document, &release) == ManifestCheck::Usable;
        if (usable) checkRelease(release);
        // The same document goes through both readers, which must agree on whether it is usable
        // and on the number of packets.
        std::optional<ManifestRelease> read = readManifest(document);
        require(read.has_value() == usable, "readManifest agrees with checks");
        require(!read || read->packets.size() == release.packets.size(),
                "one release entry per packet");
    }

    int prompts = 0;
    ManifestDecision decision =
        chooseManifest(freshMissing ? nullptr : &fresh, haveKept ? &kept : nullptr, [&] {
            ++prompts;
            return answerOk;
        });
    require(prompts <= 1, "at most one prompt");
    // A missing fresh file makes the result unusable even when its bytes would parse, because
    // chooseManifest then gets a null pointer instead of them.
    require((decision.choice == ManifestChoice::Unusable) == (freshMissing || !usable),
            "unusable exactly when the fresh manifest is");
    require(decision.choice != ManifestChoice::Kept || (prompts == 1 && !answerOk),
            "the kept copy only after Cancel");
    // This runs for unusable decisions too, so even the release they carry must keep the rules,
    // such as a connection count from 1 to 8.
    checkRelease(decision.release);
    return 0;
}
