/*
 * Checks how a request target becomes a list of names, and how such a list becomes a storage key.
 * A table of targets runs through parseTarget, each row giving the expected status and, for 200,
 * the decoded names. The second part compares results of storageKey as bytes, since that order
 * decides whether a record's descendants lie next to it. The two parts share no state, and each
 * row runs as a test of its own.
 */
#include "store/key_path.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <string>
#include <vector>

namespace kl::store {
namespace {

using test_support::PrintTo;

struct TargetCase {
    const char* name;
    std::string target;
    unsigned status;
    std::vector<std::string> names;  // when the status is 200
};

class ParseTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The status is checked without stopping, so a wrong one still shows the parser's error text. A
// refusal must carry a message as well as its status, whether 400 or 404.
TEST_P(ParseTargetTest, ParsesOrRefuses) {
    const auto& c = GetParam();
    const ParsedTarget parsed = parseTarget(c.target);
    EXPECT_EQ(parsed.status, c.status) << parsed.error;
    if (c.status == 200) {
        EXPECT_EQ(parsed.path.names, c.names);
    } else {
        EXPECT_FALSE(parsed.error.empty());
    }
}

// Targets are split at slashes before percent signs are decoded: "/a%2Fb/c%2fd.json" gives the two
// names "a/b" and "c/d", and "%2E%2e" gives the name ".." though a raw ".." is refused. The name
// length is tried on both sides of its limit: kMaxNameBytes bytes pass, one more gives 400. The
// row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Targets, ParseTargetTest,
    ::testing::Values(
        TargetCase{"Record", "/users/alice.json", 200, {"users", "alice"}},
        TargetCase{"TreeFormWithSlash", "/users/.json", 200, {"users"}},
        TargetCase{"TreeFormPlain", "/users.json", 200, {"users"}},
        TargetCase{"Root", "/.json", 200, {}},
        TargetCase{"QueryIgnored", "/users/alice.json?print=pretty&x=/..", 200, {"users", "alice"}},
        TargetCase{"EncodedSlashStaysInName", "/a%2Fb/c%2fd.json", 200, {"a/b", "c/d"}},
        TargetCase{"PercentDecoded", "/u/J%C3%BCrgen%20K.json", 200, {"u", "J\xC3\xBCrgen K"}},
        TargetCase{
            "RawUtf8", "/u/\xE5\xA4\xAA\xE9\x83\x8E.json", 200, {"u", "\xE5\xA4\xAA\xE9\x83\x8E"}},
        TargetCase{"OnlyLastJsonStripped", "/a.json.json", 200, {"a.json"}},
        TargetCase{"DotsInsideName", "/a/.../b..c.json", 200, {"a", "...", "b..c"}},
        TargetCase{"LongestName",
                   "/" + std::string(kMaxNameBytes, 'n') + ".json",
                   200,
                   {std::string(kMaxNameBytes, 'n')}},
        TargetCase{"NoJsonSuffix", "/users/alice", 404, {}},
        TargetCase{"OnlySuffix", ".json", 400, {}},
        TargetCase{"JsonInQueryOnly", "/users?x=.json", 404, {}},
        TargetCase{"AbsoluteForm", "http://host/a/b.json", 200, {"a", "b"}},
        TargetCase{"AbsoluteFormSchemeCase", "HTTPS://host:8787/a.json?x=1", 200, {"a"}},
        TargetCase{"AbsoluteFormNoPath", "http://host", 404, {}},
        TargetCase{"OtherScheme", "ftp://host/a.json", 400, {}},
        TargetCase{"EmptyMiddleName", "/users//alice.json", 400, {}},
        TargetCase{"EmptyFirstName", "//.json", 400, {}},
        TargetCase{"TwoTrailingSlashes", "/users//.json", 400, {}},
        TargetCase{"Dot", "/users/./alice.json", 400, {}},
        TargetCase{"DotDot", "/users/../alice.json", 400, {}},
        TargetCase{"EncodedDotDotIsAName", "/users/%2E%2e.json", 200, {"users", ".."}},
        TargetCase{"EncodedControl", "/users/a%0Ab.json", 400, {}},
        TargetCase{"EncodedNul", "/users/a%00.json", 400, {}},
        TargetCase{"EncodedDelete", "/users/a%7F.json", 400, {}},
        TargetCase{"RawControl", "/users/a\tb.json", 400, {}},
        TargetCase{"BadPercentDigits", "/users/a%zz.json", 400, {}},
        TargetCase{"TruncatedPercent", "/users/a%4.json", 400, {}},
        TargetCase{"PercentAtEnd", "/users/a%.json", 400, {}},
        TargetCase{"EncodedInvalidUtf8", "/users/%C3%28.json", 400, {}},
        TargetCase{"EncodedOverlong", "/users/%C0%AF.json", 400, {}},
        TargetCase{"NameTooLong", "/" + std::string(kMaxNameBytes + 1, 'n') + ".json", 400, {}},
        TargetCase{"PathTooLong", "/" + std::string(kMaxPathBytes, 'a') + ".json", 400, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageKeyTest, SubtreeFollowsItsKeyInByteOrder) {
    const std::string parent = storageKey({{"a"}});
    const std::string child = storageKey({{"a", "~"}});
    // This name has a space just where the child's key has its separator, so the last check holds
    // only if the separator sorts below a space. The child's "~" is a high byte, which shows that
    // what follows the separator has no say.
    const std::string sibling = storageKey({{"a b"}});
    EXPECT_EQ(storageKey({}), "");
    EXPECT_LT(parent, child);
    EXPECT_LT(child, sibling);  // every key below "a" sorts before "a b", "a!" and so on
}

}  // namespace
}  // namespace kl::store
