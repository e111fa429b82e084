/*
 * Holds the whole source in memory and closes it before opening the target, so a failed read
 * leaves an existing target untouched.
 */
#include "update/copy_file.h"

#include <cstdio>
#include <vector>

#include "network/download_file.h"
#include "platform/file_path.h"

bool copyFile(const char* source, const char* target) {
    std::FILE* in = platform::openFile(source, "rb");
    if (!in) {
        std::printf("fopen %s failed.\n", source);
        return false;
    }
    // Read to its end rather than measured first: the C runtime's ftell returns a long, 32 bits
    // on Windows.
    std::vector<char> buffer;
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        buffer.insert(buffer.end(), chunk, chunk + got);
    }
    // fread returns 0 at the end and on an error alike; ferror, asked before fclose, tells them
    // apart.
    const bool readOk = !std::ferror(in);
    std::fclose(in);
    if (!readOk) return false;

    network::makeParentDirectories(target);
    std::FILE* out = platform::openFile(target, "wb");
    if (!out) {
        std::printf("fopen %s failed.\n", target);
        return false;
    }
    bool written =
        buffer.empty() || std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    // fclose flushes buffered bytes, so a write error may first show here.
    bool closed = std::fclose(out) == 0;
    return written && closed;
}
