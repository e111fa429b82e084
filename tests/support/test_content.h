// Content for the tests' packets and the digest they are checked against: bodyOf() makes a body
// of any size that differs by seed and is not one repeated byte, md5Of() gives its MD5 as the
// manifest writes it (32 lower-case hex digits).
//
//   const std::string body = testing_support::bodyOf(40000, 3);
//   packet->md5 = testing_support::md5Of(body);
#pragma once

#include <cstddef>
#include <string>

#include "download/md5.h"

namespace testing_support {

inline std::string md5Of(const std::string& bytes) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned>(bytes.size()));
    return md5.hexdigest();
}

inline std::string bodyOf(size_t size, unsigned seed) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + seed * 17) >> 3);
    return body;
}

}  // namespace testing_support
