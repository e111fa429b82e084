#include "download/piece_journal.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

#include "network/download_file.h"
#include "platform/file_contents.h"
#include "platform/files.h"

namespace {

constexpr char kMagic[] = "orv-pieces";
constexpr int kVersion = 1;

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string headerLine(const UpdatePacketInfo& packet) {
    return std::string(kMagic) + " " + std::to_string(kVersion) + " " +
           std::to_string(packet.pieceSize) + " " + std::to_string(packet.pieceMd5.size()) + " " +
           lowerCase(packet.md5) + "\n";
}

std::string entryLine(int index, const std::string& md5) {
    return std::to_string(index) + " " + lowerCase(md5) + "\n";
}

// The longest line a journal of `packet` holds: the index of its last piece, a blank, a digest
// of 32 digits and the line's end. A longer one was never written by a journal.
size_t longestEntryLine(const UpdatePacketInfo& packet) {
    const size_t count = packet.pieceMd5.size();
    return std::to_string(count > 0 ? count - 1 : 0).size() + 1 + 32 + 1;
}

// The most bytes a journal of `packet` can hold: its header, and each piece named twice at the
// longest (a piece fetched again after a cut transfer is appended again), plus slack. A larger
// file is not this packet's journal, and is never read.
int64_t largestJournal(const UpdatePacketInfo& packet) {
    constexpr int64_t kSlack = 4096;
    return static_cast<int64_t>(headerLine(packet).size()) +
           2 * static_cast<int64_t>(packet.pieceMd5.size() * longestEntryLine(packet)) + kSlack;
}

// Writes all of `text`; false on a short write.
bool writeAll(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Writes `text` as the whole of the file at `path`, made or cut first.
bool writeFresh(const std::string& path, const std::string& text) {
    std::FILE* file = platform::openRegularFile(path, platform::FileOpen::Replace);
    if (!file) return false;
    const bool written = writeAll(file, text);
    return std::fclose(file) == 0 && written;
}

// Has the bytes written to the partial file so far reach the device. A partial file that is not
// there holds nothing to lose (the reading trusts a line only when the file holds its piece).
bool flushPartialFile(const std::string& partialPath) {
    std::FILE* partial = platform::openRegularFile(partialPath, platform::FileOpen::Existing);
    if (!partial) return !platform::pathExists(partialPath);
    const bool flushed = platform::flushFileData(partial);
    std::fclose(partial);
    return flushed;
}

}  // namespace

std::string pieceJournalPath(const std::string& partialPath) {
    return partialPath + kPieceJournalSuffix;
}

void removePieceJournal(const std::string& partialPath) {
    const std::string path = pieceJournalPath(partialPath);
    if (platform::pathExists(path)) platform::removeFile(path);
}

std::vector<int> loadPieceJournal(const std::string& partialPath, const UpdatePacketInfo& packet,
                                  int64_t partialSize) {
    const std::string path = pieceJournalPath(partialPath);
    if (!platform::isRegularFile(path)) return {};
    // Through the platform's wide calls on Windows: a narrow path would be read in the ANSI code
    // page and miss a journal in a folder such as BMGame\石沼传说, which would then be removed as
    // not matching. A journal larger than this packet's can be (a damaged file, or one made to
    // fill memory) is dropped unread: its pieces are fetched again.
    const std::optional<std::string> text = platform::readWholeFile(path, largestJournal(packet));
    const std::string header = headerLine(packet);
    if (!text || text->compare(0, header.size(), header) != 0) {
        platform::removeFile(path);
        return {};
    }
    std::set<int> verified;
    const int count = static_cast<int>(packet.pieceMd5.size());
    const size_t longest = longestEntryLine(packet);
    size_t start = header.size();
    // A line without its end was cut while it was written: it is not trusted, nor is anything
    // after it.
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        // A line longer than any the journal writes (two lines run together after a short
        // write) names no piece.
        if (end - start + 1 > longest) continue;
        const std::string line = text->substr(start, end - start);
        std::istringstream fields(line);
        int index = -1;
        std::string md5;
        std::string rest;
        if (!(fields >> index >> md5) || (fields >> rest)) continue;
        if (index < 0 || index >= count) continue;
        if (lowerCase(md5) != lowerCase(packet.pieceMd5[static_cast<size_t>(index)])) continue;
        const int64_t pieceEnd =
            std::min(packet.size, (static_cast<int64_t>(index) + 1) * packet.pieceSize);
        // The partial file must hold the piece: a shorter file is not the one the journal saw.
        if (pieceEnd > partialSize) continue;
        verified.insert(index);
    }
    return std::vector<int>(verified.begin(), verified.end());
}

std::shared_ptr<PieceJournal> PieceJournal::create(const std::string& partialPath,
                                                   const UpdatePacketInfo& packet,
                                                   const std::vector<int>& verified,
                                                   std::function<bool()> flushPartial) {
    if (!flushPartial) flushPartial = [partialPath] { return flushPartialFile(partialPath); };
    const std::string path = pieceJournalPath(partialPath);
    const std::string temp = path + kPieceJournalTempSuffix;
    // The journal is made before the first transfer, which would make the folder otherwise.
    network::makeParentDirectories(path);
    std::string text = headerLine(packet);
    std::vector<bool> named(packet.pieceMd5.size(), false);
    for (int index : verified) {
        if (index >= 0 && static_cast<size_t>(index) < packet.pieceMd5.size()) {
            text += entryLine(index, packet.pieceMd5[static_cast<size_t>(index)]);
            named[static_cast<size_t>(index)] = true;
        }
    }
    // The pieces it names may have been verified by this run and still be in the cache only.
    if (text.size() > headerLine(packet).size() && !flushPartial()) return nullptr;
    if (!writeFresh(temp, text)) {
        platform::removeFile(temp);
        return nullptr;
    }
    if (!platform::renameFile(temp, path)) {
        // On Windows a journal that another program has open without delete sharing (a virus
        // scanner, an indexer) cannot be replaced by a rename. It is written in place instead:
        // a kill during that write leaves a journal without its header or with a cut line,
        // which a reading drops, and its pieces are fetched again.
        platform::removeFile(temp);
        if (!writeFresh(path, text)) return nullptr;
    }
    std::FILE* appending = platform::openRegularFile(path, platform::FileOpen::ReadAppend);
    if (!appending) return nullptr;
    return std::shared_ptr<PieceJournal>(
        new PieceJournal(appending, std::move(flushPartial), std::move(named)));
}

PieceJournal::PieceJournal(std::FILE* file, std::function<bool()> flushPartial,
                           std::vector<bool> named)
    : flushPartial_(std::move(flushPartial)), named_(std::move(named)), file_(file) {
    for (bool piece : named_) namedCount_ += piece ? 1 : 0;
    writer_ = std::thread([this] { writeBatches(); });
}

PieceJournal::~PieceJournal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    // Lines still queued belong to a run torn down before its transfers ended (a complete
    // packet queues none): written as a batch of their own.
    if (!queued_.empty()) writeBatch(queued_);
    std::fclose(file_);
}

void PieceJournal::append(int index, const std::string& md5) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.empty()) {
            // The writer sleeps without a deadline while nothing is queued: the first line must
            // wake it so that it starts waiting for this line's batch delay.
            oldestQueued_ = std::chrono::steady_clock::now();
            wake = true;
        }
        queued_ += entryLine(index, md5);
        ++queuedCount_;
        if (index >= 0 && static_cast<size_t>(index) < named_.size() &&
            !named_[static_cast<size_t>(index)]) {
            named_[static_cast<size_t>(index)] = true;
            ++namedCount_;
        }
        if (queuedCount_ >= kBatchPieces) wake = true;
    }
    if (wake) wake_.notify_all();
}

void PieceJournal::writeSoon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (namedCount_ == named_.size()) {
            // Complete: the whole file's check comes next and the journal goes with it.
            queued_.clear();
            queuedCount_ = 0;
            return;
        }
        soon_ = true;
    }
    wake_.notify_all();
}

void PieceJournal::writeBatches() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (queued_.empty()) {
            soon_ = false;
            wake_.wait(lock);
            continue;
        }
        const auto due = oldestQueued_ + kBatchDelay;
        if (!soon_ && queuedCount_ < kBatchPieces && std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        std::string lines;
        lines.swap(queued_);
        queuedCount_ = 0;
        soon_ = false;
        lock.unlock();
        writeBatch(lines);
        lock.lock();
    }
}

void PieceJournal::writeBatch(const std::string& lines) {
    // Every line taken was queued after its piece's bytes were written: the flush that follows
    // covers them all. Without it the lines are dropped rather than written ahead of the bytes.
    if (!flushPartial_()) return;
    (void)writeAll(file_, lines);
}
