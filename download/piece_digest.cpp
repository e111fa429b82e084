#include "download/piece_digest.h"

#include <algorithm>

PieceDigest::PieceDigest(const UpdatePacketInfo& packet, int firstPiece,
                         std::shared_ptr<PieceJournal> journal)
    : pieceSize_(packet.pieceSize),
      packetSize_(packet.size),
      expected_(packet.pieceMd5),
      journal_(std::move(journal)),
      firstPiece_(firstPiece) {
    startPiece(firstPiece);
}

void PieceDigest::startPiece(int index) {
    piece_ = index;
    md5_ = Md5();
    const int64_t start = static_cast<int64_t>(index) * pieceSize_;
    pieceLeft_ = std::max<int64_t>(0, std::min(pieceSize_, packetSize_ - start));
}

void PieceDigest::reset() {
    bytes_ = 0;
    verified_.clear();
    bad_.clear();
    startPiece(firstPiece_);
}

void PieceDigest::update(const unsigned char* data, size_t length) {
    bytes_ += static_cast<int64_t>(length);
    while (length > 0 && pieceLeft_ > 0 && static_cast<size_t>(piece_) < expected_.size()) {
        const size_t take = static_cast<size_t>(std::min<int64_t>(pieceLeft_, length));
        md5_.update(data, static_cast<unsigned>(take));
        data += take;
        length -= take;
        pieceLeft_ -= static_cast<int64_t>(take);
        if (pieceLeft_ > 0) break;
        const std::string& expected = expected_[static_cast<size_t>(piece_)];
        if (valid_ && digestMatches(md5_.hexdigest(), expected)) {
            verified_.push_back(piece_);
            if (journal_) journal_->append(piece_, expected);
        } else {
            bad_.push_back(piece_);
        }
        startPiece(piece_ + 1);
    }
}
