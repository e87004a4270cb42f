#pragma once
// What conditional writes, tagged reads and queries of the record store carry. An entity
// tag names one stored value (the same text gives the same tag); a store that gives none
// leaves every tag empty, and a write made on an empty tag is unconditional.

#include <cstddef>
#include <optional>
#include <string>

#include "records/read_result.h"
#include "records/user.h"

namespace kl {

// A record read with the tag of the value it was read from. `record` is meaningful only
// when `result` is Found; `etag` may be set for Missing too (the tag of nothing stored).
struct TaggedUser {
    ReadResult result = ReadResult::Failed;
    User record{};
    std::string etag;
};

// When a write may go ahead: over the value of that tag, only where nothing is stored, or
// (neither set) always.
struct WriteCondition {
    std::string ifMatch;
    bool ifNoneMatchAny = false;

    static WriteCondition matching(std::string etag) { return {std::move(etag), false}; }
    static WriteCondition nothingStored() { return {{}, true}; }
};

struct WriteAnswer {
    enum class Outcome {
        Written,   // the record was stored; `etag` is its tag (empty when the store gives none)
        Conflict,  // the condition failed; `current` holds what is stored now
        Refused,   // not this device's to write (403): `reason` says why; not made
        Failed,    // no answer, or another error: the write may or may not have been made
    };
    Outcome outcome = Outcome::Failed;
    std::string etag;
    TaggedUser current;
    std::string reason;
};

// A query on the children of a tree: ordered by one member (or "$key"), cut by values
// given as JSON text and by count.
struct TreeQuery {
    std::string orderBy;  // a member name, or "$key"
    std::optional<std::string> equalTo;
    std::optional<std::string> startAt;
    std::optional<std::string> endAt;
    std::optional<std::size_t> limitToFirst;
    std::optional<std::size_t> limitToLast;
};

struct QueryAnswer {
    enum class Outcome {
        Answered,  // `text`: the matching children as one JSON object (or null)
        Refused,   // the store does not answer this query (400): read the whole tree instead
        Failed,    // no answer, or another error
    };
    Outcome outcome = Outcome::Failed;
    std::string text;
};

}  // namespace kl
