// The digests of a run of pieces, fed by its transfer's thread with the run's bytes: each piece
// is checked against the manifest the moment its last byte is in the file, and a verified piece
// is written to the packet's journal at once. Read verified() and bad() once the transfer's
// completion has arrived.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "download/md5.h"
#include "download/piece_journal.h"
#include "network/body_digest.h"
#include "update/update_packet_info.h"

class PieceDigest : public network::BodyDigest {
  public:
    // The run begins at piece `firstPiece` of `packet` (its pieceSize, size and pieceMd5 are
    // read); `journal` may be null.
    PieceDigest(const UpdatePacketInfo& packet, int firstPiece,
                std::shared_ptr<PieceJournal> journal);

    // Transfer thread only, like every BodyDigest call.
    void reset() override;
    void update(const unsigned char* data, size_t length) override;
    int64_t bytesHashed() const override { return bytes_; }
    void invalidate() override { valid_ = false; }

    // Once the transfer has ended: the pieces whose digest matched, and those whose did not.
    const std::vector<int>& verified() const { return verified_; }
    const std::vector<int>& bad() const { return bad_; }

  private:
    void startPiece(int index);

    int64_t pieceSize_;
    int64_t packetSize_;
    std::vector<std::string> expected_;
    std::shared_ptr<PieceJournal> journal_;
    int firstPiece_;
    int piece_ = 0;          // the piece being hashed
    int64_t pieceLeft_ = 0;  // its bytes still to come
    Md5 md5_;
    int64_t bytes_ = 0;
    bool valid_ = true;
    std::vector<int> verified_;
    std::vector<int> bad_;
};
