// The process umask set for a scope: tests of files created with an exact mode run under several
// masks and put the old one back when the scope ends. POSIX only.
#pragma once

#include <sys/stat.h>

namespace testing_support {

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t saved_;
};

}  // namespace testing_support
