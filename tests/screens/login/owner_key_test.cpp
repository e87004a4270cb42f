#include "screens/login/owner_key.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

// As cheap as Argon2id allows: the derivation's properties, not its cost, are under test.
constexpr OwnerKeyCost kCheap{1, 8192};

TEST(OwnerKey, AnyDeviceDerivesTheSameKeyFromNameAndPasswordAndNothingElseGivesIt) {
    const auto key = deriveOwnerKey("alice", "secret", kCheap);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), kOwnerKeyHexDigits);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
    EXPECT_EQ(deriveOwnerKey("alice", "secret", kCheap), key);
    // Another password, another name (the salt), or another cost: another key.
    EXPECT_NE(deriveOwnerKey("alice", "secreT", kCheap), key);
    EXPECT_NE(deriveOwnerKey("alicf", "secret", kCheap), key);
    EXPECT_NE(deriveOwnerKey("alice", "secret", {2, 8192}), key);
}

}  // namespace
}  // namespace kl
