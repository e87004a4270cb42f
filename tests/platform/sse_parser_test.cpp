/*
 * Feeds server-sent event streams to the parser and compares the events it completes. The parser
 * keeps unfinished lines and events between calls to feed, so a stream may be cut at any byte. A
 * table covers the line endings, fields and size cap one by one, and a random test compares a
 * stream fed whole with the same stream fed in pieces. Once the cap is passed the parser is broken
 * for good.
 */
#include "platform/sse_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/named_case.h"

using namespace kl;

namespace {

using test_support::PrintTo;

// The chunks are fed in order to one parser, and events lists what all of them together must
// yield.
struct ParseCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<HttpStreamEvent> events;
    bool broken = false;
};

std::vector<HttpStreamEvent> parse(SseParser& parser, const std::vector<std::string>& chunks) {
    std::vector<HttpStreamEvent> out;
    for (const std::string& chunk : chunks) {
        parser.feed(chunk, out);
    }
    return out;
}

// Turns events into text such as "[put|x]", so that a failed comparison prints something readable.
std::string describe(const std::vector<HttpStreamEvent>& events) {
    std::string text;
    for (const HttpStreamEvent& e : events) {
        text += "[" + e.type + "|" + e.data + "]";
    }
    return text;
}

class SseParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SseParse, GivesTheEventsTheBytesComplete) {
    const ParseCase& c = GetParam();
    // The cap of 64 bytes is what the two over-the-cap cases in the table are sized against.
    SseParser parser(64);
    const auto events = parse(parser, c.chunks);
    EXPECT_EQ(describe(events), describe(c.events));
    EXPECT_EQ(parser.broken(), c.broken);
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const std::string kPut = R"(event: put)"
                         "\n"
                         R"(data: {"path":"/","data":{"a":1}})"
                         "\n\n";

// In the joining case one space after the colon is dropped and a bare "data" adds an empty line.
// In the last case each line has 16 bytes, but six values of 10 joined by five line feeds make 65,
// over the cap of 64. The binary case gives its length, 9, because the zero byte would otherwise
// end the string. The byte order mark is split from "data" because a hex escape would swallow the
// letters "da" as further digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SseParse,
    ::testing::Values(
        ParseCase{"OneEventWithLfLines", {kPut}, {{"put", R"({"path":"/","data":{"a":1}})"}}},
        ParseCase{"CrLfAndLoneCrEndLinesToo",
                  {"event: a\r\ndata: 1\r\n\r\nevent: b\rdata: 2\r\r"},
                  {{"a", "1"}, {"b", "2"}}},
        ParseCase{"CrLfSplitBetweenChunksEndsOneLine",
                  {"data: 1\r", "\n", "\r", "\ndata: 2\r", "\n\r\n"},
                  {{"message", "1"}, {"message", "2"}}},
        ParseCase{"EventSplitAtEveryByteStillArrivesWhole",
                  {"e", "vent", ":", " p", "ut\nda", "ta: x\n", "\n"},
                  {{"put", "x"}}},
        ParseCase{"DataLinesJoinWithLineFeeds",
                  {"data: one\ndata:two\ndata\ndata:  three\n\n"},
                  {{"message", "one\ntwo\n\n three"}}},
        ParseCase{"CommentsIdsRetriesAndUnknownFieldsAreIgnored",
                  {": hello\nid: 7\nretry: 10\nmystery: x\nevent: keep-alive\ndata: null\n\n"},
                  {{"keep-alive", "null"}}},
        ParseCase{"AnEventWithoutDataIsNotHandedOnAndItsTypeDoesNotLeak",
                  {"event: put\n\ndata: 1\n\n"},
                  {{"message", "1"}}},
        ParseCase{"AnEventNotEndedByABlankLineWaits", {"event: put\ndata: 1\n"}, {}},
        ParseCase{"ByteOrderMarkAtTheStartIsSkipped",
                  {"\xEF\xBB",
                   "\xBF"
                   "data: 1\n\n"},
                  {{"message", "1"}}},
        ParseCase{"BinaryBytesPassThroughAsData",
                  {std::string("data: \0\xff\x01", 9) + "\n\n"},
                  {{"message", std::string("\0\xff\x01", 3)}}},
        ParseCase{"ALineOverTheCapBreaksTheStream", {"data: " + std::string(100, 'x')}, {}, true},
        ParseCase{"AnEventOverTheCapBreaksItEvenInShortLines",
                  {"data: 1\n\n", repeated("data: 0123456789\n", 6) + "\ndata: 2\n\n"},
                  {{"message", "1"}},
                  true}));

// Whatever the network delivers, however it is cut: no crash, no event over the cap, and
// a well-formed stream cut anywhere reads as when it came whole.
TEST(SseParser, AnyBytesInAnyCutsNeverCrashAndCutsDoNotChangeTheEvents) {
    constexpr char kBytes[] = "data:event: \r\n\n:x{}\"\xff\0";
    // The explicit size keeps the zero byte written in the array and drops just the terminator
    // that the compiler adds.
    const std::string alphabet(kBytes, sizeof kBytes - 1);
    // The fixed seed repeats the same streams on each run, so a reported round can be replayed.
    std::minstd_rand random(24);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) {
            bytes += alphabet[random() % alphabet.size()];
        }
        SseParser whole(128);
        std::vector<HttpStreamEvent> expected;
        whole.feed(bytes, expected);

        SseParser cut(128);
        std::vector<HttpStreamEvent> got;
        for (std::size_t at = 0; at < bytes.size();) {
            // Pieces are 1 to 7 bytes long; the 1 guarantees progress. substr shortens the last
            // piece if it would pass the end.
            const std::size_t size = 1 + random() % 7;
            cut.feed(std::string_view(bytes).substr(at, size), got);
            at += size;
        }
        ASSERT_EQ(describe(got), describe(expected)) << "round " << round;
        for (const HttpStreamEvent& e : got) {
            // Type and data count together against the cap.
            ASSERT_LE(e.data.size() + e.type.size(), 128u);
        }
    }
}

TEST(SseParser, NothingIsReadOnceBroken) {
    SseParser parser(8);
    std::vector<HttpStreamEvent> out;
    // The line passes the cap of 8 before any line end arrives, and feed reports it at once. The
    // complete event in the next call must then yield nothing.
    EXPECT_FALSE(parser.feed("data: 0123456789", out));
    EXPECT_FALSE(parser.feed("\n\ndata: 1\n\n", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
