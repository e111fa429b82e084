/*
 * Manages one fixed libsodium allocation, with size_ counting the bytes in use. Every change of
 * size keeps size_ within capacity_, and the checks in both append overloads and resize rely on
 * that. A failed or moved-from buffer has a null pointer and zero counts, which the methods
 * accept.
 */
#include "platform/secret_buffer.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace platform {

SecretBuffer::SecretBuffer(size_t capacity) {
    // sodium_malloc needs the library's page size, which sodium_init sets (idempotent,
    // thread-safe).
    if (capacity == 0 || sodium_init() < 0) return;
    bytes_ = static_cast<char*>(sodium_malloc(capacity));
    if (!bytes_) return;
    // sodium_malloc fills fresh memory with a marker byte; every byte not yet written is zero.
    sodium_memzero(bytes_, capacity);
    capacity_ = capacity;
}

SecretBuffer::~SecretBuffer() {
    // sodium_free wipes the whole allocation before giving it back.
    if (bytes_) sodium_free(bytes_);
}

// Clearing the source leaves a single owner, so the storage is freed once.
SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    // Without this test a self-move would free the storage it is about to keep.
    if (this != &other) {
        if (bytes_) sodium_free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool SecretBuffer::append(char c) {
    if (size_ >= capacity_) return false;
    bytes_[size_++] = c;
    return true;
}

bool SecretBuffer::append(std::string_view bytes) {
    // Subtracting can't wrap because size_ never exceeds capacity_, whereas adding the lengths
    // could overflow.
    if (bytes.size() > capacity_ - size_) return false;
    if (!bytes.empty()) std::memcpy(bytes_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

bool SecretBuffer::resize(size_t size) {
    if (size > capacity_) return false;
    if (size < size_) sodium_memzero(bytes_ + size, size_ - size);
    size_ = size;
    return true;
}

void SecretBuffer::popBack() {
    if (size_ == 0) return;
    --size_;
    sodium_memzero(bytes_ + size_, 1);
}

void SecretBuffer::clear() {
    // Wipes the full capacity, since a caller may have written past size_ through data().
    if (bytes_) sodium_memzero(bytes_, capacity_);
    size_ = 0;
}

bool SecretBuffer::sameBytes(const SecretBuffer& other) const {
    if (size_ != other.size_) return false;
    // Two empty buffers are equal without touching their pointers, which may be null.
    if (size_ == 0) return true;
    return sodium_memcmp(bytes_, other.bytes_, size_) == 0;
}

}  // namespace platform
