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
    std::vector<char> buffer;
    bool readOk = std::fseek(in, 0, SEEK_END) == 0;
    long length = readOk ? std::ftell(in) : -1;
    if (length > 0 && std::fseek(in, 0, SEEK_SET) == 0) {
        buffer.resize(static_cast<size_t>(length));
        readOk = std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size();
    } else {
        readOk = readOk && length == 0;
    }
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
    bool closed = std::fclose(out) == 0;
    return written && closed;
}
