/*
 * Holds the JSON text functions to exact output: what is compacted, what is refused, and how a
 * member is found, set or removed directly in the text. A table of fixed texts comes first, then
 * thousands of randomly edited ones are judged side by side with nlohmann::json, which serves as
 * the reference for both acceptance and meaning. Lookups and edits follow with documents of their
 * own and take paths as lists of decoded names. The results are compared as text, so member order
 * and the spelling of numbers count.
 */
#include "store/json_text.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace kl::store {
namespace {

using test_support::PrintTo;

struct CompactCase {
    const char* name;
    std::string input;
    std::string expected;  // empty: refused
};

class CompactJsonTest : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactJsonTest, CompactsOrRefuses) {
    const auto& c = GetParam();
    const CompactJson result = compactJson(c.input);
    // No valid JSON text is empty, so an empty expectation can mark a refusal without a field of
    // its own.
    if (c.expected.empty()) {
        EXPECT_FALSE(result.ok()) << "accepted as " << result.text;
    } else {
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.text, c.expected);
    }
}

// nested(2) is [[]]. The cases use it at kMaxJsonDepth and one level deeper, which fixes the limit
// from both sides.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"m0":0,"m1":1,... without the closing brace.
std::string manyMembers(int count) {
    // The object is left open so that a case can either close it or add one more member first,
    // such as a repeated m3 after forty names.
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CompactJsonTest,
    ::testing::Values(
        CompactCase{"MemberOrderKept", R"({ "b" : 1 ,"a":2, "c" : 3 })", R"({"b":1,"a":2,"c":3})"},
        CompactCase{"SpaceInStringsKept", "{\"k\" :\t\"a b\\n\"\r\n}", R"({"k":"a b\n"})"},
        CompactCase{"NumbersAsSpelled", "[ -0, 2.50e3, 1E+2, 0.10, 12345678901234567890123 ]",
                    "[-0,2.50e3,1E+2,0.10,12345678901234567890123]"},
        CompactCase{"EscapesAsSent", R"([ "\u00e9\/\"\\", "\ud83d\ude00" ])",
                    R"(["\u00e9\/\"\\","\ud83d\ude00"])"},
        CompactCase{"RawUtf8", "{\"Usern\xC3\xA4me\": \"\xE2\x99\x9E\xF0\x9F\x98\x80\"}",
                    "{\"Usern\xC3\xA4me\":\"\xE2\x99\x9E\xF0\x9F\x98\x80\"}"},
        CompactCase{"Scalars", " true ", "true"}, CompactCase{"Null", "null", "null"},
        CompactCase{"EmptyContainers", "{ \"a\" : [ ] , \"b\" : { } }", R"({"a":[],"b":{}})"},
        CompactCase{"DeepButAllowed", nested(kMaxJsonDepth), nested(kMaxJsonDepth)},
        CompactCase{"Empty", "", ""}, CompactCase{"OnlySpace", "  ", ""},
        CompactCase{"Unclosed", R"({"a":1)", ""}, CompactCase{"TrailingComma", "[1,]", ""},
        CompactCase{"TrailingMemberComma", R"({"a":1,})", ""}, CompactCase{"LeadingZero", "01", ""},
        CompactCase{"BareDot", "1.", ""}, CompactCase{"NoIntegerPart", ".5", ""},
        CompactCase{"PlusSign", "+1", ""}, CompactCase{"EmptyExponent", "1e", ""},
        CompactCase{"NaN", "NaN", ""}, CompactCase{"ShortLiteral", "tru", ""},
        CompactCase{"SingleQuotes", "'a'", ""}, CompactCase{"UnquotedName", "{a:1}", ""},
        CompactCase{"MissingColon", R"({"a" 1})", ""}, CompactCase{"TwoValues", "1 2", ""},
        CompactCase{"TextAfter", "{}x", ""}, CompactCase{"RawControlInString", "\"a\x01\"", ""},
        CompactCase{"RawNewlineInString", "\"a\nb\"", ""},
        CompactCase{"UnknownEscape", R"("\x41")", ""},
        CompactCase{"ShortUnicodeEscape", R"("\u12")", ""},
        CompactCase{"LoneHighSurrogate", R"("\ud800")", ""},
        CompactCase{"LoneLowSurrogate", R"("\udc00x")", ""},
        CompactCase{"HighThenNonLow", R"("\ud800\u0041")", ""},
        CompactCase{"OverlongUtf8", "\"\xC0\x80\"", ""},
        CompactCase{"EncodedSurrogate", "\"\xED\xA0\x80\"", ""},
        CompactCase{"BeyondUnicode", "\"\xF4\x90\x80\x80\"", ""},
        CompactCase{"TruncatedUtf8", "\"\xE2\x99\"", ""},
        CompactCase{"ByteOrderMark", "\xEF\xBB\xBF{}", ""},
        CompactCase{"NulAfterValue", std::string("{}\0", 3), ""},
        CompactCase{"TooDeep", nested(kMaxJsonDepth + 1), ""},
        CompactCase{"SameNameInOtherObjects", R"({"a":{"a":1},"b":{"a":2}})",
                    R"({"a":{"a":1},"b":{"a":2}})"},
        CompactCase{"DuplicateName", R"({"a":1,"a":2})", ""},
        CompactCase{"DuplicateNameEscaped", R"({"a":1,"\u0061":2})", ""},
        CompactCase{"DuplicateNameNested", R"([{"x":{"k":1,"k":1}}])", ""},
        CompactCase{"DuplicateAfterManyNames", manyMembers(40) + ",\"m3\":0}", ""},
        CompactCase{"ManyDistinctNames", manyMembers(40) + "}", manyMembers(40) + "}"},
        CompactCase{"LargestDouble", "[1.7976931348623157e308,-1e308,1e-400]",
                    "[1.7976931348623157e308,-1e308,1e-400]"},
        CompactCase{"BeyondDouble", "1e400", ""},
        CompactCase{"BeyondDoubleNegative", "-2E+309", ""},
        CompactCase{"IntegerBeyondDouble", "1" + std::string(400, '0'), ""},
        CompactCase{"LongFractionFits", "0." + std::string(400, '1'),
                    "0." + std::string(400, '1')}),
    [](const auto& info) { return std::string(info.param.name); });

// Random edits of valid texts must be judged as a mature parser judges them, and whatever is
// accepted must keep its meaning and compact to itself again.
TEST(CompactJsonTest, AgreesWithNlohmannOnMutatedTexts) {
    const std::vector<std::string> seeds = {
        R"({"Username":"alice","enemyUsername":"default1","GameCode":"0","isInGame":false,)"
        R"("Password":"$argon2id$v=19$m=65536","isLookingForGame":true,"Coins":-5,)"
        R"("isOnline":true,"CurrentGameLink":"http://127.0.0.1:8787/games1/"})",
        "[1, -2.5e-3, \"\\u00e9\\ud83d\\ude00\", null, true, {\"a\": [ {} ]}]",
        "{\"\xC3\xA9t\xC3\xA9\" : \"\xF0\x9F\x98\x80 \\\" \\\\ \\/\"}"};
    // Brackets, quotes, digits, letters of the literals, a control character and single bytes of
    // UTF-8 sequences: characters that can break a valid text or keep it just valid.
    const std::string alphabet = "{}[]\":,\\ \t\n-+.0123456789eEtrufalsn\xC3\xA9\x80\xFF\x01u";
    // The fixed seed makes every run produce the same texts, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position may be one past the end. An insertion there appends, while erasing and
            // replacing have no character to act on and are skipped.
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0:
                    text.insert(text.begin() + at, c);
                    break;
                case 1:
                    if (at < text.size()) {
                        text.erase(at, 1);
                    }
                    break;
                default:
                    if (at < text.size()) {
                        text[at] = c;
                    }
                    break;
            }
        }
        const CompactJson result = compactJson(text);
        // nlohmann::json accepts repeated names in an object and compactJson refuses them, so a
        // new seed with names only an edit or two apart could fail here without either being at
        // fault.
        ASSERT_EQ(result.ok(), nlohmann::json::accept(text)) << text;
        if (result.ok()) {
            ASSERT_EQ(nlohmann::json::parse(result.text), nlohmann::json::parse(text)) << text;
            // Compacting what is already compact must change nothing.
            ASSERT_EQ(compactJson(result.text).text, result.text);
        }
    }
}

TEST(JsonPathsTest, FindsAndDescendsByDecodedNames) {
    // The name is written with an escape but asked for below as "b c". The brace inside the string
    // must not be taken for the end of an object. The repeated d goes straight to findMember,
    // since compactJson would refuse this text.
    const std::string doc = R"({"a":{"b\u0020c":[1,{"x":"}"}]},"d":2,"d":3})";
    EXPECT_EQ(findMember(doc, "a").value(), R"({"b\u0020c":[1,{"x":"}"}]})");
    EXPECT_EQ(findMember(doc, "d").value(), "3");  // the last duplicate counts
    EXPECT_FALSE(findMember(doc, "x"));
    // An array has no members, so an index given as a name finds nothing.
    EXPECT_FALSE(findMember("[1]", "0"));
    const std::vector<std::string> path = {"a", "b c"};
    EXPECT_EQ(descend(doc, path).value(), R"([1,{"x":"}"}])");
}

struct EditCase {
    const char* name;
    std::string doc;
    std::vector<std::string> path;
    std::string value;     // empty: remove
    std::string expected;  // empty: nothing to remove
};

class JsonEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(JsonEditTest, EditsInPlace) {
    const auto& c = GetParam();
    // The value chooses the operation: an empty one removes, any other is written with setAt.
    if (c.value.empty()) {
        const auto removed = removeAt(c.doc, c.path);
        // A removal that found nothing turns into an empty string, which stays distinct from "{}",
        // the result of removing the only member.
        EXPECT_EQ(removed.value_or(""), c.expected);
    } else {
        EXPECT_EQ(setAt(c.doc, c.path, c.value), c.expected);
    }
}

// A replaced member keeps its place and a new one goes to the end. setAt makes the objects missing
// on the way and overwrites anything there that is not an object: path a, q in {"a":5} gives
// {"a":{"q":1}}. Names in a path are plain text and are escaped when written. A removal takes one
// comma along, whether the member stood in the middle or last, and finds nothing below a scalar.
INSTANTIATE_TEST_SUITE_P(
    Edits, JsonEditTest,
    ::testing::Values(
        EditCase{"ReplaceKeepsPlace",
                 R"({"a":1,"b":2,"c":3})",
                 {"b"},
                 "[9]",
                 R"({"a":1,"b":[9],"c":3})"},
        EditCase{"AppendMissing", R"({"a":1})", {"b"}, "2", R"({"a":1,"b":2})"},
        EditCase{"AppendToEmpty", "{}", {"b"}, "2", R"({"b":2})"},
        EditCase{"NestedNew", R"({"a":1})", {"b", "c"}, "2", R"({"a":1,"b":{"c":2}})"},
        EditCase{"NonObjectReplaced", R"({"a":5})", {"a", "q"}, "1", R"({"a":{"q":1}})"},
        EditCase{"ScalarDocReplaced", "7", {"q"}, "1", R"({"q":1})"},
        EditCase{"NameEscaped", "{}", {"say \"hi\"\\"}, "1", R"({"say \"hi\"\\":1})"},
        EditCase{"RemoveMiddle", R"({"a":1,"b":2,"c":3})", {"b"}, "", R"({"a":1,"c":3})"},
        EditCase{"RemoveLast", R"({"a":1,"b":{"x":2}})", {"b"}, "", R"({"a":1})"},
        EditCase{"RemoveOnly", R"({"a":1})", {"a"}, "", "{}"},
        EditCase{"RemoveNested", R"({"a":{"x":1,"y":2}})", {"a", "x"}, "", R"({"a":{"y":2}})"},
        EditCase{"RemoveMissing", R"({"a":1})", {"b"}, "", ""},
        EditCase{"RemoveBelowScalar", R"({"a":1})", {"a", "b"}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kl::store
