/*
 * Checks the hash texts that are stored in place of passwords: how they are made, recognised and
 * verified. A text carries its own salt and cost, so verifying needs nothing but the text and the
 * password. That also means a text from a record decides how much work is asked for, which is why
 * costs beyond a limit have to be refused.
 */
#include "screens/login/password_hash.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <string>

using namespace kl;

namespace {

TEST(PasswordHash, HashTextVerifiesItsPasswordOnlyAndCarriesAFreshSalt) {
    const SodiumPasswordHasher hasher;
    const auto first = hasher.hash("correct horse");
    const auto second = hasher.hash("correct horse");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->starts_with("$argon2id$")) << *first;
    EXPECT_TRUE(isPasswordHashText(*first)) << *first;
    // Both texts still verify below, because each brings the salt it was made with.
    EXPECT_NE(*first, *second) << "the same password twice, the same salt";
    EXPECT_TRUE(hasher.verify(*first, "correct horse"));
    EXPECT_TRUE(hasher.verify(*second, "correct horse"));
    EXPECT_FALSE(hasher.verify(*first, "correct horsE"));
    EXPECT_FALSE(hasher.verify(*first, ""));
    EXPECT_EQ(first->find("correct horse"), std::string::npos);
}

TEST(PasswordHash, AtLeastTheInteractiveCost) {
    const auto text = SodiumPasswordHasher().hash("x");
    ASSERT_TRUE(text);
    // 65536 KiB is 64 MiB, with two passes and one lane. The dollar signs at both ends pin the
    // whole cost part, so a change of cost has to be made here too.
    EXPECT_NE(text->find("$m=65536,t=2,p=1$"), std::string::npos) << *text;
}

using test_support::PrintTo;

struct HashTextCase {
    const char* name;
    const char* text;
    bool hashText;
};

class HashTextForm : public ::testing::TestWithParam<HashTextCase> {};

TEST_P(HashTextForm, IsRecognised) {
    EXPECT_EQ(isPasswordHashText(GetParam().text), GetParam().hashText) << GetParam().text;
}

// Two variants are accepted, with or without a version part. The refused texts each spoil one
// thing, such as a missing or empty hash, a cost in letters, a space in the salt or a part too
// many.
INSTANTIATE_TEST_SUITE_P(
    Texts, HashTextForm,
    ::testing::Values(
        HashTextCase{"Argon2id", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true},
        HashTextCase{"Argon2i", "$argon2i$v=19$m=32768,t=4,p=1$c2FsdA$aGFzaA", true},
        HashTextCase{"NoVersion", "$argon2i$m=4096,t=3,p=1$c2FsdA$aGFzaA", true},
        HashTextCase{"Plain", "hunter2", false}, HashTextCase{"Empty", "", false},
        HashTextCase{"PrefixOnly", "$argon2id$", false},
        HashTextCase{"Argon2d", "$argon2d$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", false},
        HashTextCase{"NoHash", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA", false},
        HashTextCase{"EmptyHash", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$", false},
        HashTextCase{"CostNotANumber", "$argon2id$v=19$m=lots,t=2,p=1$c2FsdA$aGFzaA", false},
        HashTextCase{"NotBase64", "$argon2id$v=19$m=65536,t=2,p=1$c2Fs dA$aGFzaA", false},
        HashTextCase{"TrailingPart", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA$eA", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordHash, HashTextAskingForTooMuchIsRefusedWithoutRunning) {
    // 4 GiB or a thousand passes from a record anyone could have written.
    const SodiumPasswordHasher hasher;
    // Only the memory is raised here and only the passes in the next line, so each limit is tested
    // alone.
    EXPECT_FALSE(hasher.verify("$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "x"));
    EXPECT_FALSE(hasher.verify("$argon2id$v=19$m=65536,t=1000,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "x"));
    // A clear text is not a hash text, so it does not verify even against itself.
    EXPECT_FALSE(hasher.verify("hunter2", "hunter2"));
}

}  // namespace
