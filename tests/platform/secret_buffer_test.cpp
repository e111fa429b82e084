// The buffer secrets live in: it never grows (so no reallocation leaves a copy behind), and what
// it drops is wiped. Runs on Linux and under wine.
#include "platform/secret_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

bool allZero(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(SecretBuffer, NeverGrowsPastItsCapacityAndStaysWhereItWas) {
    platform::SecretBuffer buffer(8);
    ASSERT_EQ(buffer.capacity(), 8u);
    // Kept for the last check: any reallocation on the way would change the address.
    const char* storage = buffer.data();
    ASSERT_TRUE(buffer.append("secret"));
    EXPECT_FALSE(buffer.append("123")) << "three more bytes do not fit in the two left";
    EXPECT_EQ(buffer.view(), "secret") << "a refused append adds nothing";
    ASSERT_TRUE(buffer.append('!'));
    ASSERT_TRUE(buffer.append('?'));
    EXPECT_FALSE(buffer.append('x'));
    // Growing past the capacity is refused outright, not cut to 8, so the text below is unchanged.
    EXPECT_FALSE(buffer.resize(9));
    EXPECT_EQ(buffer.view(), "secret!?");
    EXPECT_EQ(buffer.data(), storage) << "the storage was never moved";
}

TEST(SecretBuffer, WhatItDropsIsWiped) {
    platform::SecretBuffer buffer(16);
    ASSERT_TRUE(buffer.append("password"));
    ASSERT_TRUE(buffer.resize(4));
    EXPECT_EQ(buffer.view(), "pass");
    // Looks past the size but stays within the storage, which spans all 16 bytes: 4 kept and 12
    // wiped.
    EXPECT_TRUE(allZero(buffer.data() + 4, 12)) << "the bytes past the new size are wiped";
    buffer.popBack();
    EXPECT_EQ(buffer.view(), "pas");
    EXPECT_TRUE(allZero(buffer.data() + 3, 13));
    ASSERT_TRUE(buffer.resize(5));
    // The explicit length is needed, since a plain literal would end at the first zero byte and
    // compare only "pas".
    EXPECT_EQ(std::string(buffer.view()), std::string("pas\0\0", 5))
        << "growing within the capacity shows zeros, not what was there";
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_TRUE(allZero(buffer.data(), 16));
}

TEST(SecretBuffer, MovesItsStorageAndComparesBytes) {
    platform::SecretBuffer first(8);
    platform::SecretBuffer second(8);
    ASSERT_TRUE(first.append("abc"));
    ASSERT_TRUE(second.append("abd"));
    EXPECT_FALSE(first.sameBytes(second));
    // Replacing the d with c makes the contents equal while the two storages stay separate, so it
    // is bytes that are compared, not addresses.
    second.popBack();
    ASSERT_TRUE(second.append('c'));
    EXPECT_TRUE(first.sameBytes(second));
    // A common beginning is not enough: "abc" and "abcd" differ in length.
    ASSERT_TRUE(second.append('d'));
    EXPECT_FALSE(first.sameBytes(second));

    // Read before the move, as the moved-from buffer no longer has this storage.
    const char* storage = first.data();
    platform::SecretBuffer moved(std::move(first));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(moved.view(), "abc");
    EXPECT_EQ(first.capacity(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state
    // With a capacity of 0 every byte is one too many, so the append is refused and cannot write
    // into storage that now belongs to `moved`.
    EXPECT_FALSE(first.append('x'));
}

}  // namespace
