// The journal of verified pieces on its own: written, appended to and read back in folders whose
// names players' folders have (the default one is BMGame/石沼传说), and the lines a reading skips.
// Journals of another packet or piece size, lines cut by a kill and digests that are not the
// piece's are covered by the download run's own test (delivery_run_test.cpp).
#include "download/piece_journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_path.h"
#include "platform/files.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_content.h"

namespace {

namespace fs = std::filesystem;
using platform::nativePath;
using testing_support::bodyOf;
using testing_support::md5Of;
using testing_support::readFile;
using testing_support::writeFile;

constexpr int64_t kPiece = 1024;
constexpr int kPieces = 10;

// A packet of ten pieces, the last one shorter, with its digests.
UpdatePacketInfo packetOf(const std::string& body) {
    UpdatePacketInfo packet;
    packet.size = static_cast<int64_t>(body.size());
    packet.md5 = md5Of(body);
    packet.pieceSize = kPiece;
    for (int64_t first = 0; first < packet.size; first += kPiece) {
        packet.pieceMd5.push_back(md5Of(body.substr(static_cast<size_t>(first), kPiece)));
    }
    return packet;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `names` joined with the platform's separator below `base`.
std::string pathBelow(const std::string& base, const std::vector<std::string>& names) {
    std::string path = base;
    for (const std::string& name : names) path += platform::kPathSeparator + name;
    return path;
}

// A journal is written, appended to from a fresh start and read back whole wherever the partial
// file lies, and the reading leaves it in place for the appends of the next run.
TEST(PieceJournalTest, AJournalIsReadBackInFoldersOfAnyName) {
    const std::string body = bodyOf(kPieces * kPiece - 300, 3);
    const UpdatePacketInfo packet = packetOf(body);
    ASSERT_EQ(packet.pieceMd5.size(), static_cast<size_t>(kPieces));
    const struct Case {
        const char* name;
        std::vector<std::string> folders;  // below the temporary folder; made by the journal
    } cases[] = {
        {"ASCII folder", {"BMGame", "Game"}},
        {"the default download folder", {"BMGame", "石沼传说"}},
        {"letters of several scripts", {"Ωμέγα", "Jürgen", "ゲーム"}},
    };
    testing_support::TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string partial = pathBelow(temp.path(), c.folders) + platform::kPathSeparator +
                                    "1.0_p0.a.bin.crdownload";
        const std::string journalPath = pieceJournalPath(partial);
        {
            // Index 10 is past the packet's pieces: create() leaves it out.
            auto journal = PieceJournal::create(partial, packet, {0, 2, kPieces});
            ASSERT_NE(journal, nullptr);
            journal->append(5, packet.pieceMd5[5]);
        }
        writeFile(partial, body);
        EXPECT_EQ(loadPieceJournal(partial, packet, packet.size), (std::vector<int>{0, 2, 5}));
        EXPECT_TRUE(fs::is_regular_file(nativePath(journalPath)));
        EXPECT_FALSE(fs::exists(nativePath(journalPath + kPieceJournalTempSuffix)));

        // The next run starts from what the journal names and appends to it.
        {
            auto journal = PieceJournal::create(partial, packet, {0, 2, 5});
            ASSERT_NE(journal, nullptr);
            journal->append(9, packet.pieceMd5[9]);
            journal->append(1, packet.pieceMd5[1]);
        }
        EXPECT_EQ(loadPieceJournal(partial, packet, packet.size),
                  (std::vector<int>{0, 1, 2, 5, 9}));

        removePieceJournal(partial);
        EXPECT_FALSE(fs::exists(nativePath(journalPath)));
        EXPECT_TRUE(loadPieceJournal(partial, packet, packet.size).empty());
    }
}

// A journal that another program is reading when a run starts (a virus scanner; on Windows it
// holds the file without delete sharing, so no rename can replace it) is still written afresh
// and appended to, and reads back whole once that program let go.
TEST(PieceJournalTest, AJournalAnotherProgramIsReadingIsStillWritten) {
    const std::string body = bodyOf(kPieces * kPiece, 4);
    const UpdatePacketInfo packet = packetOf(body);
    testing_support::TempFolder temp;
    const std::string partial = pathBelow(temp.path(), {"BMGame", "石沼传说"}) +
                                platform::kPathSeparator + "1.0_p0.a.bin.crdownload";
    {
        auto journal = PieceJournal::create(partial, packet, {0, 1, 2, 3, 4, 5, 6});
        ASSERT_NE(journal, nullptr);
    }
    writeFile(partial, body);
    std::FILE* reader = platform::openFile(pieceJournalPath(partial), "rb");
    ASSERT_NE(reader, nullptr);
    {
        // Fewer pieces than it names (one lost its mark), so a stale line would show.
        auto journal = PieceJournal::create(partial, packet, {0, 2});
        ASSERT_NE(journal, nullptr);
        journal->append(7, packet.pieceMd5[7]);
    }
    std::fclose(reader);
    EXPECT_EQ(loadPieceJournal(partial, packet, packet.size), (std::vector<int>{0, 2, 7}));
    EXPECT_FALSE(fs::exists(nativePath(pieceJournalPath(partial) + kPieceJournalTempSuffix)));
}

// Lines between two good ones that name no piece of the packet are skipped; the good ones on
// either side still count.
TEST(PieceJournalTest, LinesThatNameNoPieceOfThePacketAreSkipped) {
    const std::string body = bodyOf(kPieces * kPiece - 300, 5);
    const UpdatePacketInfo packet = packetOf(body);
    const std::string header = "orv-pieces 1 " + std::to_string(kPiece) + " " +
                               std::to_string(kPieces) + " " + packet.md5 + "\n";
    auto line = [&](int index) { return std::to_string(index) + " " + packet.pieceMd5[index]; };
    const struct Case {
        const char* name;
        std::string line;  // between the lines of pieces 0 and 3
        std::vector<int> verified;
    } cases[] = {
        {"a negative index", "-1 " + packet.pieceMd5[1], {0, 3}},
        {"the piece count", std::to_string(kPieces) + " " + packet.pieceMd5[9], {0, 3}},
        {"an index past int's range", "4294967297 " + packet.pieceMd5[1], {0, 3}},
        {"an index that is no number", "one " + packet.pieceMd5[1], {0, 3}},
        {"no digest", "1", {0, 3}},
        {"a field after the digest", line(1) + " 1", {0, 3}},
        {"an empty line", "", {0, 3}},
        {"a digest in capitals", "1 " + upperCase(packet.pieceMd5[1]), {0, 1, 3}},
        {"a line longer than any the journal writes", line(1) + std::string(64, ' '), {0, 3}},
    };
    testing_support::TempFolder temp;
    const std::string partial =
        pathBelow(temp.path(), {"石沼传说"}) + platform::kPathSeparator + "1.0_p0.a.bin.crdownload";
    ASSERT_TRUE(platform::makeDirectory(pathBelow(temp.path(), {"石沼传说"})));
    writeFile(partial, body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = header + line(0) + "\n" + c.line + "\n" + line(3) + "\n";
        writeFile(pieceJournalPath(partial), text);
        EXPECT_EQ(loadPieceJournal(partial, packet, packet.size), c.verified);
        // A journal that fits the packet stays, whatever lines it holds.
        EXPECT_EQ(readFile(pieceJournalPath(partial)), text);
    }
}

// A journal larger than the packet's journal can be is dropped without being read whole, and its
// pieces are fetched again: one of 4 GiB and one whose last line runs on for 64 MiB without an
// end (sparse files: the test writes almost nothing).
TEST(PieceJournalTest, AJournalLargerThanThePacketsCanBeIsDroppedUnread) {
    const std::string body = bodyOf(kPieces * kPiece - 300, 6);
    const UpdatePacketInfo packet = packetOf(body);
    const std::string header = "orv-pieces 1 " + std::to_string(kPiece) + " " +
                               std::to_string(kPieces) + " " + packet.md5 + "\n";
    const std::string good = header + "0 " + packet.pieceMd5[0] + "\n";
    const struct Case {
        const char* name;
        std::string start;  // the journal's first bytes; zero bytes follow up to `size`
        uint64_t size;
    } cases[] = {
        {"4 GiB after the header", header, uint64_t{4} << 30},
        {"a line without end after a good one", good + "1 ", uint64_t{64} << 20},
    };
    testing_support::TempFolder temp;
    const std::string folder = pathBelow(temp.path(), {"BMGame", "石沼传说"});
    ASSERT_TRUE(platform::makeDirectory(pathBelow(temp.path(), {"BMGame"})));
    ASSERT_TRUE(platform::makeDirectory(folder));
    const std::string partial = folder + platform::kPathSeparator + "1.0_p0.a.bin.crdownload";
    writeFile(partial, body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path journal = nativePath(pieceJournalPath(partial));
        writeFile(pieceJournalPath(partial), c.start);
        std::error_code error;
        fs::resize_file(journal, c.size, error);
        ASSERT_FALSE(error) << error.message();
        EXPECT_TRUE(loadPieceJournal(partial, packet, packet.size).empty());
        EXPECT_FALSE(fs::exists(journal));
    }
}

// A power loss keeps only what was flushed: the fake flush records what the partial file held
// at each flush, and at every moment of the run (after each piece, at each flush, at the end)
// every line of the journal on disk must name a piece those flushed bytes hold. The pieces are
// written as a transfer writes them (bytes first, then the journal told), and the run ends in
// each way a transfer's run can end.
TEST(PieceJournalTest, NoLineIsWrittenBeforeItsPiecesBytesWereFlushed) {
    constexpr int kManyPieces = static_cast<int>(kBatchPieces) + 4;
    const std::string body = bodyOf(kManyPieces * kPiece - 100, 7);
    const UpdatePacketInfo packet = packetOf(body);
    ASSERT_EQ(packet.pieceMd5.size(), static_cast<size_t>(kManyPieces));
    enum class End {
        TransferEnded,   // writeSoon(), as a transfer's end calls it
        BatchFull,       // kBatchPieces pieces queued
        Waited,          // the oldest queued line waited kBatchDelay
        JournalDropped,  // the run torn down: the journal destroyed with lines queued
    };
    const struct Case {
        const char* name;
        std::vector<int> pieces;  // written in this order (several connections interleave)
        End end;
        std::vector<int> journaled;  // the journal's lines once the batch is written
        bool late = false;  // the first piece comes once the journal's writer is idle, as in a run
    } cases[] = {
        {"a transfer ends", {3, 0, 1, 2}, End::TransferEnded, {0, 1, 2, 3}},
        {"a batch is full", {}, End::BatchFull, {}},
        {"the oldest line waited", {5, 6}, End::Waited, {5, 6}},
        {"the first line waited, long after the journal was made", {7}, End::Waited, {7}, true},
        {"the run is torn down", {1, 4, 2}, End::JournalDropped, {1, 2, 4}},
    };
    testing_support::TempFolder temp;
    const std::string folder = pathBelow(temp.path(), {"BMGame", "石沼传说"});
    const std::string partial = folder + platform::kPathSeparator + "1.0_p0.a.bin.crdownload";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> pieces = c.pieces;
        std::vector<int> journaled = c.journaled;
        if (c.end == End::BatchFull) {
            for (int p = 0; p < static_cast<int>(kBatchPieces); ++p) pieces.push_back(p);
            journaled = pieces;
        }
        std::mutex mutex;
        std::string flushed;     // what the partial file held at its last flush
        int flushes = 0;
        std::vector<std::string> faults;
        // Every complete line of the journal on disk must name a piece `flushed` holds.
        auto checkJournal = [&](const char* moment) {
            std::istringstream lines(readFile(pieceJournalPath(partial)));
            std::string line;
            std::getline(lines, line);  // the header
            while (std::getline(lines, line) && !lines.eof()) {
                std::istringstream fields(line);
                int index = -1;
                std::string md5;
                fields >> index >> md5;
                const size_t first = static_cast<size_t>(index) * kPiece;
                const bool held = index >= 0 && first < flushed.size() &&
                                  md5Of(flushed.substr(first, kPiece)) == md5 &&
                                  (first + kPiece <= flushed.size() || first + kPiece > body.size());
                if (!held) faults.push_back(std::string(moment) + ": line of piece " +
                                            std::to_string(index) + " before its bytes were flushed");
            }
        };
        platform::FilesFakes fakes;
        fakes.flushFileData = [&](std::FILE* file) {
            std::lock_guard<std::mutex> lock(mutex);
            checkJournal("at a flush");
            // Taken before the flush: a byte written meanwhile counts as lost.
            flushed = readFile(partial);
            const bool done = platform::systemFlushFileData(file);
            ++flushes;
            return done;
        };
        platform::setFilesForTesting(fakes);
        fs::remove_all(nativePath(folder));
        {
            auto journal = PieceJournal::create(partial, packet, {});
            ASSERT_NE(journal, nullptr);
            // Time passes, as it does before a transfer's first piece: not a synchronisation,
            // the case only loses its point if the writer was not idle yet.
            if (c.late) std::this_thread::sleep_for(kBatchDelay / 4);
            for (int p : pieces) {
                // The transfer writes the piece's bytes, then tells the journal.
                std::FILE* file = platform::openRegularFile(partial, platform::FileOpen::Update);
                ASSERT_NE(file, nullptr);
                ASSERT_TRUE(platform::seekFile(file, p * kPiece));
                const std::string bytes = body.substr(static_cast<size_t>(p * kPiece), kPiece);
                ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
                std::fclose(file);
                journal->append(p, packet.pieceMd5[static_cast<size_t>(p)]);
                std::lock_guard<std::mutex> lock(mutex);
                checkJournal("after a piece");
            }
            if (c.end == End::TransferEnded) journal->writeSoon();
            if (c.end != End::JournalDropped) {
                // Written by the journal's thread while the journal lives: within the batch
                // delay, and well before it for a full batch or an ended transfer.
                const auto deadline = std::chrono::steady_clock::now() + kBatchDelay * 10;
                bool written = false;
                while (!(written = loadPieceJournal(partial, packet, packet.size) == journaled) &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_TRUE(written) << "not written while the journal lived";
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        checkJournal("at the end");
        EXPECT_EQ(loadPieceJournal(partial, packet, packet.size), journaled);
        EXPECT_GE(flushes, 1);
        EXPECT_EQ(faults, std::vector<std::string>{});
        platform::setFilesForTesting({});
    }
}

// A transfer that ends once the journal names every piece writes no lines: the packet is
// complete, and its journal is removed after the whole file's check.
TEST(PieceJournalTest, TheLastTransferOfACompletePacketWritesNoLines) {
    const std::string body = bodyOf(4 * kPiece, 8);
    const UpdatePacketInfo packet = packetOf(body);
    testing_support::TempFolder temp;
    const std::string partial = temp.path() + platform::kPathSeparator + "1.0_p0.a.bin.crdownload";
    writeFile(partial, body);
    int flushes = 0;
    platform::FilesFakes fakes;
    fakes.flushFileData = [&](std::FILE* file) {
        ++flushes;
        return platform::systemFlushFileData(file);
    };
    platform::setFilesForTesting(fakes);
    {
        auto journal = PieceJournal::create(partial, packet, {0, 1});
        ASSERT_NE(journal, nullptr);
        EXPECT_EQ(flushes, 1);  // the pieces it names first
        journal->append(2, packet.pieceMd5[2]);
        journal->append(3, packet.pieceMd5[3]);
        journal->writeSoon();
    }
    platform::setFilesForTesting({});
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(loadPieceJournal(partial, packet, packet.size), (std::vector<int>{0, 1}));
}

}  // namespace
