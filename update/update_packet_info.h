// One package file of a release, as the manifest announces it and the download engine tracks it.
// Always held through PacketPtr; the manifest reader creates them, the controller's pending
// packets and the download run's packet table share them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct UpdatePacketInfo {
    int64_t size = 0;  // byte size from the manifest
    std::string addr;  // URL of the file
    std::string md5;   // expected digest, hexadecimal text
    std::string name;  // local file name: the part of addr after its last "/"
    // Other full URLs of the same file ("mirrors"), in manifest order; empty: `addr` only.
    std::vector<std::string> mirrors;
    // Byte size of each piece of "pieces" (the last one may be shorter); 0: no piece digests.
    int64_t pieceSize = 0;
    // Expected MD5 of each consecutive piece ("pieces"."md5"), hexadecimal text.
    std::vector<std::string> pieceMd5;
    int32_t retries = 0;     // counted failed attempts of this run
    int64_t remaining = 0;   // bytes still to receive; size until the first progress report
    float lastSpeed = 0.0f;  // bytes per second at the last progress report
};

using PacketPtr = std::shared_ptr<UpdatePacketInfo>;

// Packets by key, ordered byte-wise.
using PacketMap = std::map<std::string, PacketPtr>;
