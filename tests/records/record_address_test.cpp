/*
 * Pins down how a user name becomes part of a record's web address. The table drives
 * escapePathSegment alone; the last test checks the complete addresses built around the escaped
 * name. Letters, digits, `-`, `_` and `~` pass through, while the dot is escaped although URLs
 * allow it, so a name cannot act as `..` or bring its own `.json` ending.
 */
#include "records/record_address.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <string>

using namespace kl;

namespace {

using test_support::PrintTo;

struct Segment {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    std::string userName;
    std::string escaped;
};

class Segments : public ::testing::TestWithParam<Segment> {};

TEST_P(Segments, EscapeAsOnePathSegment) {
    EXPECT_EQ(escapePathSegment(GetParam().userName), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Segments,
    ::testing::Values(Segment{"unreserved", "AZaz09-_~", "AZaz09-_~"}, Segment{"dot", ".", "%2E"},
                      Segment{"dot_dot", "..", "%2E%2E"},
                      Segment{"json_suffix", "a.json", "a%2Ejson"},
                      Segment{"slash_space_percent", "a b/c.d%e", "a%20b%2Fc%2Ed%25e"},
                      Segment{"query_fragment", "?#&+=;:@", "%3F%23%26%2B%3D%3B%3A%40"},
                      Segment{"backslash_quote", "\\\"'", "%5C%22%27"},
                      Segment{"non_ascii", "Zo\xC3\xAB", "Zo%C3%AB"},
                      Segment{"control_and_high", std::string("\0\x1f\x7f\xff", 4),
                              "%00%1F%7F%FF"}),
    [](const auto& info) { return info.param.name; });

TEST(Addresses, RecordAndTree) {
    EXPECT_EQ(recordAddress("http://127.0.0.1:8787/users/", "bob"),
              "http://127.0.0.1:8787/users/bob.json");
    // The slash is escaped too, so the name stays one segment below users/; only the appended
    // .json keeps its dot.
    EXPECT_EQ(recordAddress("http://127.0.0.1:8787/users/", "../x"),
              "http://127.0.0.1:8787/users/%2E%2E%2Fx.json");
    EXPECT_EQ(treeAddress("http://127.0.0.1:8787/users/"), "http://127.0.0.1:8787/users/.json");
    // An empty name would address the whole tree.
    EXPECT_EQ(recordAddress("http://127.0.0.1:8787/users/", ""), "");
}

}  // namespace
