#include "download/file_digest.h"

#include <algorithm>
#include <limits>

void FileDigest::reset() {
    md5_ = Md5();
    bytes_ = 0;
    valid_ = true;
}

void FileDigest::update(const unsigned char* data, size_t length) {
    bytes_ += static_cast<int64_t>(length);
    // Md5 takes unsigned lengths; pieces from a transfer are far smaller, but stay exact anyway.
    while (length > 0) {
        const size_t piece = std::min<size_t>(length, std::numeric_limits<unsigned>::max());
        md5_.update(data, static_cast<unsigned>(piece));
        data += piece;
        length -= piece;
    }
}

std::string FileDigest::hexdigest() {
    return md5_.hexdigest();
}
