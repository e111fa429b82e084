// Files that hold a secret, such as the publisher's signing key: written into a file that is
// created new and belongs to the current user alone from the moment it exists, and read without
// the C or C++ library keeping a copy of the bytes in a buffer of its own. Paths are the
// program's path texts (UTF-8 on Windows, opened there with the wide calls). Thread-safe.
//
//   switch (platform::createSecretFile(path, text.view())) {
//       case platform::SecretFileWrite::Written: ...
//       case platform::SecretFileWrite::Exists: ... nothing was changed at `path`
//       case platform::SecretFileWrite::Failed: ...
//   }
#pragma once

#include <string>
#include <string_view>

#include "platform/secret_buffer.h"

namespace platform {

enum class SecretFileWrite {
    Written,  // the file holds the bytes, flushed to the device
    Exists,   // something stands at the path (a file, a folder, a link, even one that leads
              // nowhere); it was neither followed nor changed
    Failed,   // it could not be created or written; a file this call created is removed
};

// Creates the file at `path` and writes `bytes` into it. It is created only where nothing
// stands, never through a link, and with access for the current user alone from its creation
// on: on POSIX open(O_CREAT | O_EXCL | O_NOFOLLOW) with mode 0600, which the umask can only
// narrow; on Windows CreateFileW(CREATE_NEW) on the name itself (a reparse point there counts
// as existing) with a security descriptor whose owner is the user of the process token and
// whose protected DACL holds one entry, full control for that user, nothing inherited.
[[nodiscard]] SecretFileWrite createSecretFile(const std::string& path, std::string_view bytes);

enum class SecretFileRead {
    Read,      // `bytes` holds the whole file
    Missing,   // nothing can be opened at the path
    TooLarge,  // the file holds more than the buffer's capacity; `bytes` is empty
    Failed,    // it opened but could not be read; `bytes` is empty
};

// Reads the whole file at `path` (a link in its place is followed, as for any file the user
// names) straight into `bytes`, replacing what it held, through the system's own read calls.
[[nodiscard]] SecretFileRead readSecretFile(const std::string& path, SecretBuffer& bytes);

}  // namespace platform
