/*
 * Hashes a run of consecutive pieces as their bytes stream in and sorts each finished piece into
 * verified or bad by its expected MD5. Given the digest of the bytes before the run, it also
 * carries one over the whole file and saves a copy at each verified piece, so that the copy and
 * wholeEnd_ describe the same beginning of the file.
 */
#include "download/piece_digest.h"

#include <algorithm>

PieceDigest::PieceDigest(const UpdatePacketInfo& packet, int firstPiece,
                         std::shared_ptr<PieceJournal> journal, std::optional<Md5> wholeBefore,
                         std::vector<bool> writes)
    : pieceSize_(packet.pieceSize),
      packetSize_(packet.size),
      expected_(packet.pieceMd5),
      journal_(std::move(journal)),
      firstPiece_(firstPiece),
      writes_(std::move(writes)),
      wholeBefore_(std::move(wholeBefore)) {
    reset();
}

void PieceDigest::startPiece(int index) {
    piece_ = index;
    md5_ = Md5();
    const int64_t start = static_cast<int64_t>(index) * pieceSize_;
    // The last piece may be shorter: with pieces of 4 bytes and a packet of 10, piece 2 starts at
    // 8 and has 2 left. Past the end this gives 0, which stops the loop in update.
    pieceLeft_ = std::max<int64_t>(0, std::min(pieceSize_, packetSize_ - start));
}

void PieceDigest::reset() {
    bytes_ = 0;
    verified_.clear();
    bad_.clear();
    startPiece(firstPiece_);
    following_ = wholeBefore_.has_value();
    if (following_) {
        whole_ = *wholeBefore_;
        wholeVerified_ = *wholeBefore_;
        wholeEnd_ = static_cast<int64_t>(firstPiece_) * pieceSize_;
    }
}

void PieceDigest::update(const unsigned char* data, size_t length) {
    bytes_ += static_cast<int64_t>(length);
    while (length > 0 && pieceLeft_ > 0 && static_cast<size_t>(piece_) < expected_.size()) {
        const size_t take = static_cast<size_t>(std::min<int64_t>(pieceLeft_, length));
        md5_.update(data, static_cast<unsigned>(take));
        if (following_) whole_.update(data, static_cast<unsigned>(take));
        data += take;
        length -= take;
        pieceLeft_ -= static_cast<int64_t>(take);
        // Bytes still missing here mean the input is used up; the hash state waits for the next
        // call.
        if (pieceLeft_ > 0) break;
        const std::string& expected = expected_[static_cast<size_t>(piece_)];
        if (valid_ && digestMatches(md5_.hexdigest(), expected)) {
            verified_.push_back(piece_);
            const size_t inRun = static_cast<size_t>(piece_ - firstPiece_);
            // An empty list counts every piece as written. Otherwise it is indexed from the run's
            // start: with firstPiece_ 3, piece 5 reads entry 2, and a piece beyond the list stays
            // out of the journal though it is verified.
            const bool written = writes_.empty() || (inRun < writes_.size() && writes_[inRun]);
            if (journal_ && written) journal_->append(piece_, expected);
            if (following_) {
                wholeVerified_ = whole_;
                wholeEnd_ = std::min(packetSize_, static_cast<int64_t>(piece_ + 1) * pieceSize_);
            }
        } else {
            bad_.push_back(piece_);
            // The whole file's digest cannot pass over bytes that are not the packet's.
            following_ = false;
        }
        startPiece(piece_ + 1);
    }
}

void PieceDigest::finish() {
    if (journal_) journal_->writeSoon();
}
