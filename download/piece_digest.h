// The digests of a run of pieces, fed by its transfer's thread with the run's bytes: each piece
// is checked against the manifest the moment its last byte is in the file, and a verified piece
// is written to the packet's journal at once. Read verified() and bad() once the transfer's
// completion has arrived.
// Given the MD5 state of the packet's bytes before the run, the run also carries the whole
// file's digest on over its unbroken line of verified pieces, so that a packet whose runs follow
// one another from its first byte to its last needs no reading of the file at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/md5.h"
#include "download/piece_journal.h"
#include "network/body_digest.h"
#include "update/update_packet_info.h"

class PieceDigest : public network::BodyDigest {
  public:
    // The run begins at piece `firstPiece` of `packet` (its pieceSize, size and pieceMd5 are
    // read); `journal` may be null. `wholeBefore`, when set, is the MD5 state of the packet's
    // bytes before the run's first piece. `writes`, when not empty, tells per piece of the run
    // whether the run writes it: a piece it passes (its bytes stay as they are in the file) is
    // checked but never journaled, since the journal names what the file holds.
    PieceDigest(const UpdatePacketInfo& packet, int firstPiece,
                std::shared_ptr<PieceJournal> journal,
                std::optional<Md5> wholeBefore = std::nullopt, std::vector<bool> writes = {});

    // Transfer thread only, like every BodyDigest call.
    void reset() override;
    void update(const unsigned char* data, size_t length) override;
    int64_t bytesHashed() const override { return bytes_; }
    void invalidate() override { valid_ = false; }
    // The transfer has ended: the journal writes the pieces it queued without waiting for more.
    void finish() override;

    // Once the transfer has ended: the pieces whose digest matched, and those whose did not.
    const std::vector<int>& verified() const { return verified_; }
    const std::vector<int>& bad() const { return bad_; }
    // Once the transfer has ended, with `wholeBefore` given: the byte after the run's unbroken
    // line of verified pieces from its first one (the run's first byte when there is none), and
    // the MD5 state of the packet's bytes before it. Without `wholeBefore`, wholeEnd() is -1.
    int64_t wholeEnd() const { return wholeEnd_; }
    const Md5& wholeDigest() const { return wholeVerified_; }

  private:
    void startPiece(int index);

    int64_t pieceSize_;
    int64_t packetSize_;
    std::vector<std::string> expected_;
    std::shared_ptr<PieceJournal> journal_;
    int firstPiece_;
    std::vector<bool> writes_;
    int piece_ = 0;          // the piece being hashed
    int64_t pieceLeft_ = 0;  // its bytes still to come
    Md5 md5_;
    int64_t bytes_ = 0;
    bool valid_ = true;
    std::vector<int> verified_;
    std::vector<int> bad_;

    std::optional<Md5> wholeBefore_;
    Md5 whole_;          // the packet's bytes so far, while the line of verified pieces holds
    Md5 wholeVerified_;  // the packet's bytes before wholeEnd_
    int64_t wholeEnd_ = -1;
    bool following_ = false;
};
