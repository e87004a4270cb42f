/*
 * Plays a list of change events into an empty WatchedValue and compares what is left with an
 * expected text. Every table row becomes a named test that feeds its events in order through
 * apply, then looks at two results: the answer to the last event and the final text. Rows for
 * refused events often start from a good put, so that the unchanged text proves the refusal left
 * the earlier value alone. Texts are compared character by character, so member order counts as
 * much as content.
 */
#include "records/watched_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/named_case.h"

using namespace kl;

namespace {

using test_support::PrintTo;

struct Event {
    std::string type;
    std::string data;
};

// A row gives lastTaken only when its final event must be refused; otherwise the default of true
// stands.
struct ValueCase {
    const char* name;
    std::vector<Event> events;
    // The text after them; "none" for nothing.
    std::string text;
    // Whether the last event was taken.
    bool lastTaken = true;
};

class WatchedValueCase : public ::testing::TestWithParam<ValueCase> {};

TEST_P(WatchedValueCase, ApplyingTheEventsLeavesTheValue) {
    const ValueCase& c = GetParam();
    WatchedValue value;
    // Overwritten by each event, so the refusal of an earlier one would show only through the
    // final text.
    bool taken = true;
    for (const Event& e : c.events) {
        taken = value.apply(e.type, e.data);
    }
    EXPECT_EQ(taken, c.lastTaken);
    // "none" is not valid JSON, so it can't be mistaken for a real value's text.
    EXPECT_EQ(value.text().value_or("none"), c.text);
}

// Common starting value: the path /b/c names the 2 in it. A patch at /b with c 5, e 6 and d null
// replaces c, adds e after it and drops d, leaving a untouched.
const Event kWhole{"put", R"({"path":"/","data":{"a":1,"b":{"c":2,"d":3}}})"};

// Deletion works upwards: with {"a":{"b":{"c":1}}}, a null at /a/b/c empties b, then a, then the
// whole value, which gives "none". Writing below a plain value turns it into an object, so 0 at
// /a/z replaces a's 1, but a null there has nothing to delete and a stays 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchedValueCase,
    ::testing::Values(
        ValueCase{"WholePutKeepsMemberOrder", {kWhole}, R"({"a":1,"b":{"c":2,"d":3}})"},
        ValueCase{"PutAtNullIsNothing", {kWhole, {"put", R"({"path":"/","data":null})"}}, "none"},
        ValueCase{"PutBelowReplacesThatChild",
                  {kWhole, {"put", R"({"path":"/b/c","data":[7]})"}},
                  R"({"a":1,"b":{"c":[7],"d":3}})"},
        ValueCase{"PutBelowNothingMakesTheObjects",
                  {{"put", R"({"path":"/x/y","data":true})"}},
                  R"({"x":{"y":true}})"},
        ValueCase{"PathsWithoutOrWithExtraSlashesMeanTheSame",
                  {kWhole, {"put", R"({"path":"b//d/","data":4})"}},
                  R"({"a":1,"b":{"c":2,"d":4}})"},
        ValueCase{"DeletingTheLastChildRemovesTheEmptyParents",
                  {{"put", R"({"path":"/","data":{"a":{"b":{"c":1}}}})"},
                   {"put", R"({"path":"/a/b/c","data":null})"}},
                  "none"},
        ValueCase{"PutOfAnEmptyObjectDeletes",
                  {kWhole, {"put", R"({"path":"/b","data":{}})"}},
                  R"({"a":1})"},
        ValueCase{"PatchReplacesEachListedChildOnly",
                  {kWhole, {"patch", R"({"path":"/b","data":{"c":5,"e":6,"d":null}})"}},
                  R"({"a":1,"b":{"c":5,"e":6}})"},
        ValueCase{"PatchKeysMayBePaths",
                  {kWhole, {"patch", R"({"path":"/","data":{"b/c":9}})"}},
                  R"({"a":1,"b":{"c":9,"d":3}})"},
        ValueCase{"PutThroughAValueReplacesItWithAnObject",
                  {kWhole, {"put", R"({"path":"/a/z","data":0})"}},
                  R"({"a":{"z":0},"b":{"c":2,"d":3}})"},
        ValueCase{"DeletingWhatIsNotThereChangesNothing",
                  {kWhole, {"put", R"({"path":"/a/z","data":null})"}},
                  R"({"a":1,"b":{"c":2,"d":3}})"},
        ValueCase{"NotJsonIsRefusedAndChangesNothing",
                  {kWhole, {"put", R"({"path":"/","data":)"}},
                  R"({"a":1,"b":{"c":2,"d":3}})",
                  false},
        ValueCase{"NoStringPathIsRefused",
                  {kWhole, {"put", R"({"path":3,"data":1})"}},
                  R"({"a":1,"b":{"c":2,"d":3}})",
                  false},
        ValueCase{"NoDataIsRefused", {{"put", R"({"path":"/"})"}}, "none", false},
        ValueCase{"PatchOfANonObjectIsRefused",
                  {kWhole, {"patch", R"({"path":"/","data":5})"}},
                  R"({"a":1,"b":{"c":2,"d":3}})",
                  false},
        ValueCase{"OtherEventTypesAreRefused", {{"keep-alive", "null"}}, "none", false},
        ValueCase{"DeepNestingIsRefused",
                  {{"put", R"({"path":"/","data":)" + std::string(100, '[') +
                               std::string(100, ']') + "}"}},
                  "none",
                  false},
        ValueCase{"ALongKeyBetweenRepeatedSlashesIsOneSegment",
                  {{"put", R"({"path":")" + std::string(1000, 'a') + std::string(2000, '/') +
                               R"(","data":1})"}},
                  R"({")" + std::string(1000, 'a') + R"(":1})"},
        ValueCase{"AVeryDeepPathIsRefused",
                  {{"put", R"({"path":")" +
                               [] {
                                   // A thousand segments in 2000 characters. The row before has a
                                   // longer path, 3000 characters, but a single segment, and is
                                   // taken: depth is what gets refused, not length.
                                   std::string p;
                                   for (int i = 0; i < 1000; ++i) {
                                       p += "/a";
                                   }
                                   return p;
                               }() +
                               R"(","data":1})"}},
                  "none",
                  false}));

}  // namespace
