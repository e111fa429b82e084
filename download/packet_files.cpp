#include "download/packet_files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "download/md5.h"
#include "download/partial_file_name.h"
#include "download/piece_journal.h"
#include "network/download_file.h"
#include "network/http_client.h"
#include "platform/files.h"
#include "platform/patient_file_ops.h"

namespace {

using platform::FileOpResult;

// Removes `path` while `epoch` is current, waiting for a held file; true unless a cut stopped it.
bool removeUnlessCut(const FileSequence& sequence, uint64_t epoch, const std::string& path) {
    return platform::removeFilePatiently(path, [&] { return sequence.isCurrent(epoch); }) !=
           FileOpResult::Dropped;
}

// A link standing where the launcher keeps one of its own files is removed as a link, its target
// untouched, and the file is made afresh in its place.
void removeLinkInPlace(const std::string& path) {
    if (platform::removeLinkInPlace(path)) {
        std::printf("%s was a link: removed, its target left alone\n", path.c_str());
    }
}

// The journal and the fresh journal a kill may have left beside it.
std::vector<std::string> journalPaths(const std::string& partialPath) {
    const std::string journal = pieceJournalPath(partialPath);
    return {journal, journal + kPieceJournalTempSuffix};
}

FileCheck checkOnSequence(const FileSequence& sequence, uint64_t epoch,
                          const std::string& partialPath, const std::string& finalPath,
                          const std::string& md5, CheckPurpose purpose,
                          const std::optional<CarriedDigest>& transferDigest) {
    auto wanted = [&] { return sequence.isCurrent(epoch); };
    if (!wanted()) return FileCheck::Cut;
    if (purpose == CheckPurpose::FinishedTransfer) {
        // The carried digest decides only when it covers exactly the bytes the file holds;
        // otherwise the file is read.
        const bool covered =
            transferDigest && platform::fileSize(partialPath) == transferDigest->bytes;
        const FileOpResult moved = platform::renameFilePatiently(partialPath, finalPath, wanted);
        if (moved == FileOpResult::Dropped) return FileCheck::Cut;
        if (moved == FileOpResult::Held) return FileCheck::Held;
        // A folder in the final file's place, or a folder that refuses the new name: the
        // complete partial file is kept, as counting it as a mismatch would throw it away.
        if (moved == FileOpResult::Failed && platform::fileSize(partialPath) >= 0) {
            return FileCheck::CannotMove;
        }
        if (moved == FileOpResult::Done && covered) {
            return digestMatches(transferDigest->md5, md5) ? FileCheck::Matches
                                                            : FileCheck::Differs;
        }
        // A failed rename is caught by the verification: a missing final file does not match.
    }
    const std::optional<bool> same =
        verifyFileUnlessStopped(finalPath, md5, [&] { return !wanted(); });
    if (!same) return FileCheck::Cut;
    if (*same) return FileCheck::Matches;
    if (purpose == CheckPurpose::ExistingFinalFile) {
        // It makes room for the download.
        const FileOpResult removed = platform::removeFilePatiently(finalPath, wanted);
        if (removed == FileOpResult::Dropped) return FileCheck::Cut;
        if (removed == FileOpResult::Held) return FileCheck::Held;
    }
    return FileCheck::Differs;
}

// The partial file's length, -1 when there is none; a file longer than `packetSize` is not a
// beginning of the packet and is cut to nothing first. A link in its place is removed.
int64_t partialLengthOf(const std::string& path, PartialFileHandle& handle, int64_t packetSize) {
    removeLinkInPlace(path);
    const int64_t length = platform::fileSize(path);
    if (length <= packetSize) return length;
    (void)handle.cutTo(0);  // the checks that follow decide
    return platform::fileSize(path);
}

// True when a regular file stands at `finalPath`; a link there is removed as a link first.
bool finalFileStands(const std::string& finalPath) {
    removeLinkInPlace(finalPath);
    return platform::isRegularFile(finalPath);
}

// One removal attempt for each of `paths`; returns those another program holds.
std::vector<std::string> removeNowKeepingHeld(std::vector<std::string> paths) {
    std::vector<std::string> held;
    for (std::string& path : paths) {
        if (platform::removeFileOnce(path) == FileOpResult::Held) held.push_back(std::move(path));
    }
    return held;
}

}  // namespace

PacketFiles::PacketFiles(std::string partialPath, std::string finalPath,
                         std::function<void()> onIdle)
    : shared_(std::make_shared<Shared>()),
      partialHandle_(PartialFileHandle::forPath(partialPath)),
      partial_(std::move(partialPath)),
      final_(std::move(finalPath)) {
    shared_->sequence = FileSequence::forPath(final_);
    shared_->onIdle = std::move(onIdle);
    // An earlier owner's work (a check of a run torn down, its clean-up) stops here.
    cut();
}

PacketFiles::~PacketFiles() {
    shared_->gone = true;
    shared_->sequence->advance();
}

void PacketFiles::cut() {
    shared_->sequence->advance();
    // The replies of older work are not counted any more (a pause may even drop them with the
    // UI task queue); an empty piece of work behind them tells when they are over.
    shared_->outstanding = 0;
    waitForEarlierWork();
}

void PacketFiles::waitForEarlierWork() {
    if (!shared_->sequence->busy()) return;
    post([](const FileSequence&, uint64_t) { return FileCheck::Cut; }, nullptr);
}

void PacketFiles::post(Work work, std::function<void(FileCheck)> done, bool evenWhenCut) {
    std::shared_ptr<FileSequence> sequence = shared_->sequence;
    const uint64_t epoch = sequence->epoch();
    std::weak_ptr<Shared> owner = shared_;
    shared_->outstanding += 1;
    sequence->post([sequence, epoch, owner, evenWhenCut, work = std::move(work),
                    done = std::move(done)] {
        // Queued work of an older epoch is dropped without touching anything.
        const FileCheck result = evenWhenCut || sequence->isCurrent(epoch)
                                     ? work(*sequence, epoch)
                                     : FileCheck::Cut;
        network::HttpClient::postFromTransfer([sequence, epoch, owner, evenWhenCut, done, result] {
            std::shared_ptr<Shared> shared = owner.lock();
            if (!shared || shared->gone) return;
            if (!sequence->isCurrent(epoch)) {
                // Work of an older epoch reports nothing, unless it ran in spite of the cut; the
                // owner no longer counts it either way.
                if (evenWhenCut && done && result != FileCheck::Cut) done(result);
                return;
            }
            shared->outstanding -= 1;
            if (done && result != FileCheck::Cut) {
                done(result);
                // The owner may be gone now (the run switched states).
                if (shared->gone) return;
            }
            if (shared->outstanding == 0 && shared->onIdle) shared->onIdle();
        });
    });
}

void PacketFiles::check(CheckPurpose purpose, std::string md5,
                        std::optional<CarriedDigest> transferDigest,
                        std::function<void(FileCheck)> done) {
    post(
        [partial = partial_, final = final_, md5 = std::move(md5), purpose,
         transferDigest = std::move(transferDigest)](const FileSequence& sequence, uint64_t epoch) {
            return checkOnSequence(sequence, epoch, partial, final, md5, purpose, transferDigest);
        },
        std::move(done));
}

void PacketFiles::look(int64_t packetSize, std::function<void(Look)> done) {
    auto seen = std::make_shared<Look>();
    post(
        [seen, packetSize, partial = partial_, final = final_,
         handle = partialHandle_](const FileSequence&, uint64_t) {
            seen->finalStands = finalFileStands(final);
            seen->partialLength = partialLengthOf(partial, *handle, packetSize);
            return FileCheck::Matches;
        },
        // Read on the UI thread after the reply: the task queue orders them.
        [seen, done = std::move(done)](FileCheck) { done(*seen); });
}

void PacketFiles::cutPartialTo(int64_t length) {
    post(
        [length, partial = partial_, handle = partialHandle_](const FileSequence&, uint64_t) {
            if (platform::fileSize(partial) > length) (void)handle->cutTo(length);
            return FileCheck::Matches;
        },
        nullptr);
}

std::shared_ptr<network::FileLease> PacketFiles::lease(
    int64_t first, int64_t end, std::vector<std::pair<int64_t, int64_t>> kept, bool mayStartOver,
    platform::HandleRefusal* refusal) {
    // The first transfer of a packet may find the folder missing.
    network::makeParentDirectories(partial_);
    std::shared_ptr<platform::FileHandle> file;
    const platform::HandleRefusal why = partialHandle_->acquire(platform::HandleOpen::Keep, &file);
    if (refusal) *refusal = why;
    if (why != platform::HandleRefusal::None) {
        std::printf("%s cannot be written (refusal %d)\n", partial_.c_str(), static_cast<int>(why));
        return nullptr;
    }
    std::function<bool()> startOver;
    if (mayStartOver) {
        // The owner cuts the file, through the handle the lease holds.
        std::weak_ptr<PartialFileHandle> partial = partialHandle_;
        startOver = [partial] {
            std::shared_ptr<PartialFileHandle> open = partial.lock();
            return open && open->cutTo(0);
        };
    }
    return std::make_shared<network::FileLease>(std::move(file), first, end, std::move(kept),
                                                std::move(startOver));
}

void PacketFiles::openJournal(const UpdatePacketInfo& packet,
                              std::function<void(OpenedJournal)> done) {
    // Filled on the sequence, read on the UI thread after the reply: the task queue orders them.
    auto opened = std::make_shared<OpenedJournal>();
    post(
        [opened, packet, partial = partial_, final = final_, handle = partialHandle_,
         flush = journalFlush()](const FileSequence&, uint64_t) {
            if ((opened->finalStands = finalFileStands(final))) return FileCheck::Matches;
            const int64_t length =
                std::max<int64_t>(partialLengthOf(partial, *handle, packet.size), 0);
            if (length > 0 && length <= packet.size) {
                opened->verified = loadPieceJournal(partial, packet, length);
            } else {
                removePieceJournal(partial);
            }
            opened->journal = PieceJournal::create(partial, packet, opened->verified, flush);
            return FileCheck::Matches;
        },
        [opened, done = std::move(done)](FileCheck) { done(std::move(*opened)); });
}

void PacketFiles::rewriteJournal(const UpdatePacketInfo& packet, std::vector<int> verified,
                                 std::function<void(std::shared_ptr<PieceJournal>)> done) {
    auto made = std::make_shared<std::shared_ptr<PieceJournal>>();
    post(
        [made, packet, verified = std::move(verified), partial = partial_,
         flush = journalFlush()](const FileSequence&, uint64_t) {
            *made = PieceJournal::create(partial, packet, verified, flush);
            return FileCheck::Matches;
        },
        [made, done = std::move(done)](FileCheck) { done(std::move(*made)); }, true);
}

std::function<std::shared_ptr<platform::FileHandle>()> PacketFiles::partialReader() const {
    std::shared_ptr<PartialFileHandle> partial = partialHandle_;
    return [partial] {
        std::shared_ptr<platform::FileHandle> file;
        if (partial->acquire(platform::HandleOpen::Existing, &file) !=
            platform::HandleRefusal::None) {
            return std::shared_ptr<platform::FileHandle>();
        }
        return file;
    };
}

std::function<bool()> PacketFiles::journalFlush() const {
    // Through the handle the transfers write with: on Windows no second handle for writing could
    // be opened beside it.
    std::shared_ptr<PartialFileHandle> partial = partialHandle_;
    return [partial] { return partial->flush(); };
}

void PacketFiles::removePartial() {
    std::vector<std::string> paths = journalPaths(partial_);
    paths.insert(paths.begin(), partial_);
    removeInOrder(std::move(paths));
}

void PacketFiles::removeFinal() {
    std::vector<std::string> paths = journalPaths(partial_);
    paths.insert(paths.begin(), final_);
    removeInOrder(std::move(paths));
}

void PacketFiles::removeJournal() {
    removeInOrder(journalPaths(partial_));
}

void PacketFiles::removeInOrder(std::vector<std::string> paths) {
    post(
        [paths = std::move(paths)](const FileSequence& sequence, uint64_t epoch) {
            for (const std::string& path : paths) {
                if (!removeUnlessCut(sequence, epoch, path)) return FileCheck::Cut;
            }
            return FileCheck::Differs;
        },
        nullptr);
}

void PacketFiles::removeLeftovers(const std::string& finalPath, std::vector<std::string> paths) {
    std::shared_ptr<FileSequence> sequence = FileSequence::forPath(finalPath);
    if (!sequence->busy()) {
        // One attempt each at once: a file nobody holds is gone before this returns.
        paths = removeNowKeepingHeld(std::move(paths));
    }
    if (paths.empty()) return;
    const uint64_t epoch = sequence->epoch();
    sequence->post([sequence, epoch, paths = std::move(paths)] {
        for (const std::string& path : paths) {
            if (!removeUnlessCut(*sequence, epoch, path)) return;
        }
    });
}

void PacketFiles::removeLeftoversIn(const std::string& folder) {
    // By the final file they belong to, so that each removal goes on that packet's sequence.
    std::map<std::string, std::vector<std::string>> leftovers;
    auto add = [&](const std::string& name, const std::string& partialName) {
        leftovers[packetFilePath(folder, packetNameOfPartialFile(partialName))].push_back(
            packetFilePath(folder, name));
    };
    for (const std::string& name :
         platform::listFiles(folder, std::string("*") + kPartialFileSuffix)) {
        // Only the launcher's own names: a browser's unfinished download keeps its file.
        if (isLauncherPartialFileName(name)) add(name, name);
    }
    const std::string journals = std::string("*") + kPartialFileSuffix + kPieceJournalSuffix;
    const std::string journalSuffix = kPieceJournalSuffix;
    for (const std::string& pattern : {journals, journals + kPieceJournalTempSuffix}) {
        for (const std::string& name : platform::listFiles(folder, pattern)) {
            if (!isLauncherPieceJournalName(name)) continue;
            // The partial file's name is what comes before the journal's suffix.
            add(name, name.substr(0, name.rfind(journalSuffix)));
        }
    }
    // Those another program holds for a moment go once it lets go, without holding up the UI.
    for (auto& entry : leftovers) removeLeftovers(entry.first, std::move(entry.second));
}
