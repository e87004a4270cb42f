// The queue of one stream's events: coalescing for a reader that falls behind, its budget.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/event_queue.h"

namespace kl::store {
namespace {

SharedEvent put(std::vector<std::string> path, std::string value) {
    return makeDataEvent(StreamEvent::Kind::Put, std::move(path), {}, value);
}

SharedEvent patch(std::vector<std::string> path, std::vector<std::string> children) {
    // patch({"a"}, {"x", "y"}) carries {"x":0,"y":0}. A length above 1 means that a child is
    // already in the text and a comma is due. The names are moved into the event only after this
    // loop has read them.
    std::string object = "{";
    for (const std::string& child : children) {
        object += (object.size() > 1 ? ",\"" : "\"") + child + "\":0";
    }
    return makeDataEvent(StreamEvent::Kind::Patch, std::move(path), std::move(children),
                         object + "}");
}

// Takes all that waits and reports it written at once, as if the reader had kept up. Without that
// report the events would still count as being sent, and the memory check in the first test could
// not expect zero.
std::vector<std::string> texts(EventQueue& queue) {
    std::vector<SharedEvent> taken;
    queue.written(queue.take(taken));
    std::vector<std::string> out;
    for (const auto& event : taken) {
        out.push_back(event->text);
    }
    return out;
}

TEST(EventQueueTest, AWaitingEventIsDroppedOnlyWhenALaterOneReplacesAllItWrites) {
    struct Case {
        const char* why;
        std::vector<SharedEvent> offered;
        std::vector<std::size_t> kept;  // indexes into offered, in order
    };
    // An event that replaces another takes its own place at the end: in "siblings" the second put
    // of a comes after b. A put below an earlier put drops nothing, since the earlier one also
    // wrote the rest of the value. A patch replaces only what lies at or below the children it
    // lists.
    const std::vector<Case> cases = {
        {"same path", {put({"a"}, "1"), put({"a"}, "2")}, {1}},
        {"below a later put", {put({"a", "b"}, "1"), put({"a"}, "2")}, {1}},
        {"above a later put", {put({"a"}, "1"), put({"a", "b"}, "2")}, {0, 1}},
        {"siblings", {put({"a"}, "1"), put({"b"}, "2"), put({"a"}, "3")}, {1, 2}},
        {"a later put of the root", {put({"a"}, "1"), patch({}, {"x"}), put({}, "2")}, {2}},
        {"a child the later patch lists", {put({"a", "x"}, "1"), patch({"a"}, {"x", "y"})}, {1}},
        {"a child it does not list", {put({"a", "z"}, "1"), patch({"a"}, {"x"})}, {0, 1}},
        {"a patch of fewer children", {patch({"a"}, {"x"}), patch({"a"}, {"x", "y"})}, {1}},
        {"a patch of more children", {patch({"a"}, {"x", "y"}), patch({"a"}, {"x"})}, {0, 1}},
        {"keep-alive stays", {keepAliveEvent(), put({}, "1")}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AnswerMemory memory(1 << 20);
        EventQueue queue(memory, 1 << 16);
        for (const auto& event : c.offered) {
            queue.offer(event);
        }
        std::vector<std::string> expected;
        for (std::size_t i : c.kept) {
            expected.push_back(c.offered[i]->text);
        }
        EXPECT_EQ(texts(queue), expected);
        // Nothing is left charged, neither for the events taken nor for those dropped while
        // waiting.
        EXPECT_EQ(memory.used(), 0u);
    }
}

TEST(EventQueueTest, WakesOncePerEmptyingAndOverflowsPastItsBudgetOrTheAnswerMemory) {
    AnswerMemory memory(1 << 20);
    EventQueue queue(memory, 200);
    int wakes = 0;
    queue.offer(put({"a"}, "1"));
    queue.setWake([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // something was already waiting
    queue.offer(put({"b"}, "1"));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(texts(queue).size(), 2u);
    std::vector<SharedEvent> none;
    // Taking from an empty queue gives 0. The next offer then wakes the reader again, whereas the
    // offer of b did not, because the first wake had not been followed by a take.
    EXPECT_EQ(queue.take(none), 0u);
    queue.offer(put({"c"}, "1"));
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(queue.overflowed());
    // Each event has its own path, so none replaces another and their sizes add up past the 200
    // allowed. The queue then gives up everything that waits and returns its memory.
    for (int i = 0; i < 10; ++i) {
        queue.offer(put({"d" + std::to_string(i)}, "1"));
    }
    EXPECT_TRUE(queue.overflowed());
    EXPECT_EQ(queue.waitingBytes(), 0u);
    EXPECT_EQ(memory.used(), 0u);

    // The limits are the other way round here: the queue's own budget is ample, but one event with
    // a value of 100 characters does not fit into 64 bytes of shared memory.
    AnswerMemory scarce(64);
    EventQueue starved(scarce, 1 << 16);
    starved.offer(put({"a"}, std::string(100, '1')));
    EXPECT_TRUE(starved.overflowed());
}

}  // namespace
}  // namespace kl::store
