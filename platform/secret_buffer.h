// A buffer for secret bytes (passwords, key files, their text): its storage is allocated once,
// at its full capacity, in memory of its own (libsodium's guarded allocation, kept out of swap
// where the system allows), and wiped when the buffer is cleared, shrunk or destroyed. It never
// grows, so no reallocation leaves a copy of a secret behind in freed memory: an append past the
// capacity fails and changes nothing.
//
//   platform::SecretBuffer password(platform::SecretBuffer::kPasswordCapacity);
//   if (!password.append(c)) ... too long
//   use(password.view());   // no copy; gone with the buffer
//
// One buffer belongs to one thread at a time; copying is not allowed (moving is).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

class SecretBuffer {
  public:
    // Room for a password typed or given in the environment.
    static constexpr size_t kPasswordCapacity = 4096;

    // Allocates `capacity` bytes. When the memory cannot be had, the buffer is empty with
    // capacity 0 (every append fails).
    explicit SecretBuffer(size_t capacity);
    ~SecretBuffer();  // wipes and frees the storage
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    size_t capacity() const { return capacity_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char* data() { return bytes_; }
    const char* data() const { return bytes_; }
    std::string_view view() const { return std::string_view(bytes_, size_); }

    // Adds bytes at the end. False (nothing added) when they do not fit in the capacity.
    [[nodiscard]] bool append(char c);
    [[nodiscard]] bool append(std::string_view bytes);

    // Sets the size to `size` (at most the capacity; false otherwise). Bytes past a smaller size
    // are wiped; bytes up to a larger one are zero or what the caller wrote there through data().
    [[nodiscard]] bool resize(size_t size);

    // Removes the last byte, wiping it. Nothing when empty.
    void popBack();

    // Wipes the bytes and sets the size to 0; the capacity stays.
    void clear();

    // True when both hold the same bytes; the time taken depends only on the sizes.
    bool sameBytes(const SecretBuffer& other) const;

  private:
    char* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

}  // namespace platform
