#include "download/piece_journal.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "network/download_file.h"
#include "platform/file_path.h"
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

// Writes all of `text`; false on a short write.
bool writeAll(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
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
    // The wide path on Windows: a narrow one would be read in the ANSI code page and miss a
    // journal in a folder such as BMGame\石沼传说, which would then be removed as not matching.
    std::ifstream in(platform::nativePath(path), std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header) || header + "\n" != headerLine(packet)) {
        in.close();
        platform::removeFile(path);
        return {};
    }
    std::set<int> verified;
    const int count = static_cast<int>(packet.pieceMd5.size());
    std::string line;
    // A line without its end was cut while it was written: it is not trusted, nor is anything
    // after it.
    while (std::getline(in, line) && !in.eof()) {
        std::istringstream fields(line);
        int index = -1;
        std::string md5;
        std::string rest;
        if (!(fields >> index >> md5) || (fields >> rest)) continue;
        if (index < 0 || index >= count) continue;
        if (lowerCase(md5) != lowerCase(packet.pieceMd5[static_cast<size_t>(index)])) continue;
        const int64_t end =
            std::min(packet.size, (static_cast<int64_t>(index) + 1) * packet.pieceSize);
        // The partial file must hold the piece: a shorter file is not the one the journal saw.
        if (end > partialSize) continue;
        verified.insert(index);
    }
    return std::vector<int>(verified.begin(), verified.end());
}

std::shared_ptr<PieceJournal> PieceJournal::create(const std::string& partialPath,
                                                   const UpdatePacketInfo& packet,
                                                   const std::vector<int>& verified) {
    const std::string path = pieceJournalPath(partialPath);
    const std::string temp = path + kPieceJournalTempSuffix;
    // The journal is made before the first transfer, which would make the folder otherwise.
    network::makeParentDirectories(path);
    std::FILE* file = platform::openRegularFile(temp, platform::FileOpen::Replace);
    if (!file) return nullptr;
    std::string text = headerLine(packet);
    for (int index : verified) {
        if (index >= 0 && static_cast<size_t>(index) < packet.pieceMd5.size()) {
            text += entryLine(index, packet.pieceMd5[static_cast<size_t>(index)]);
        }
    }
    const bool written = writeAll(file, text);
    std::fclose(file);
    if (!written || !platform::renameFile(temp, path)) {
        platform::removeFile(temp);
        return nullptr;
    }
    std::FILE* appending = platform::openRegularFile(path, platform::FileOpen::ReadAppend);
    if (!appending) return nullptr;
    return std::shared_ptr<PieceJournal>(new PieceJournal(appending));
}

PieceJournal::~PieceJournal() {
    if (file_) std::fclose(file_);
}

void PieceJournal::append(int index, const std::string& md5) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) (void)writeAll(file_, entryLine(index, md5));
}
