// The in-process store's tagged reads, conditional writes and queries, answered the way
// the real store answers them.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/in_process_state.h"
#include "records/record_address.h"
#include "records/tree_query.h"

namespace kl {

namespace {

// A null `text` is hashed as "null", so a missing record has a tag too, and a write can be made to
// depend on the record still being absent. The two quotes and 16 hex digits take 18 characters,
// which leaves room for the terminator.
std::string tagOf(const std::string* text) {
    char out[24];
    std::snprintf(out, sizeof out, "\"%016zx\"", std::hash<std::string>{}(text ? *text : "null"));
    return out;
}

// Text that does not parse still carries its tag, so a caller can replace a malformed record on
// condition that it has not changed since.
TaggedUser taggedOf(const std::string* text, bool tags) {
    TaggedUser out;
    if (tags) {
        out.etag = tagOf(text);
    }
    if (text == nullptr) {
        out.result = ReadResult::Missing;
        return out;
    }
    auto parsed = parseUser(*text);
    out.result = parsed.result;
    out.record = std::move(parsed.record);
    return out;
}

// Where a value sorts among siblings: null, false, true, numbers, strings, then the rest.
int rankOf(const nlohmann::json& v) {
    if (v.is_null()) {
        return 0;
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? 2 : 1;
    }
    if (v.is_number()) {
        return 3;
    }
    if (v.is_string()) {
        return 4;
    }
    return 5;
}

// Values of different rank are settled by rank alone: false (1) sorts before 7 (3), and 7 before
// "a" (4). Within a rank only numbers, as doubles, and strings, byte by byte, are told apart; two
// objects or arrays tie.
int compareValues(const nlohmann::json& a, const nlohmann::json& b) {
    const int ra = rankOf(a);
    const int rb = rankOf(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    if (ra == 3) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ra == 4) {
        return a.get<std::string>().compare(b.get<std::string>());
    }
    return 0;
}

// Three outcomes: nothing when there is no bound, a scalar, or a discarded value that makes
// answerQuery refuse the whole query. The bound is JSON text, so a string needs its quotes: "ann"
// with them is a bound, a bare ann is malformed.
std::optional<nlohmann::json> boundOf(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    auto v = nlohmann::json::parse(*text, nullptr, false);
    if (v.is_discarded() || v.is_object() || v.is_array()) {
        return nlohmann::json::value_t::discarded;
    }
    return v;
}

// The query's answer over one tree, or nothing when the query is malformed.
std::optional<std::string> answerQuery(const std::map<std::string, std::string>* tree,
                                       const TreeQuery& query) {
    const bool byKey = query.orderBy == "$key";
    const auto equal = boundOf(query.equalTo);
    const auto start = boundOf(query.startAt);
    const auto end = boundOf(query.endAt);
    for (const auto* bound : {&equal, &start, &end}) {
        if (*bound && (*bound)->is_discarded()) {
            return std::nullopt;
        }
    }
    if (query.orderBy.empty() || (query.limitToFirst && query.limitToLast)) {
        return std::nullopt;
    }
    // `key` and `text` point into the tree's map, which must stay unchanged until the answer text
    // is built.
    struct Row {
        nlohmann::json value;
        const std::string* key;
        const std::string* text;
    };
    std::vector<Row> rows;
    if (tree != nullptr) {
        for (const auto& [key, text] : *tree) {
            nlohmann::json value;
            if (byKey) {
                value = key;
            } else {
                // A record that cannot be parsed, is not an object or lacks the member keeps a
                // null value: it sorts with the nulls and matches an equalTo of null, instead of
                // being left out.
                auto record = nlohmann::json::parse(text, nullptr, false);
                if (record.is_object() && record.contains(query.orderBy)) {
                    value = record[query.orderBy];
                }
            }
            // Both ends are inclusive: startAt 3 with endAt 5 keeps 3 and 5. When ordering by key
            // the values are strings, so a numeric startAt admits every key and a numeric endAt
            // admits none.
            if ((equal && compareValues(value, *equal) != 0) ||
                (start && compareValues(value, *start) < 0) ||
                (end && compareValues(value, *end) > 0)) {
                continue;
            }
            rows.push_back({std::move(value), &key, &text});
        }
    }
    // Ties are broken by key, so a limit picks the same rows each time: with ann and bob both at
    // 10, limitToFirst 1 keeps ann.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int c = compareValues(a.value, b.value);
        return c != 0 ? c < 0 : *a.key < *b.key;
    });
    // The window is [from, to). Of 5 rows, limitToLast 2 gives from 3 and to 5, while limitToLast
    // 9 leaves from at 0, so the subtraction cannot wrap. A limit of 0, or no rows, leaves it
    // empty.
    std::size_t from = 0;
    std::size_t to = rows.size();
    if (query.limitToFirst) {
        to = std::min(to, *query.limitToFirst);
    }
    if (query.limitToLast && *query.limitToLast < to) {
        from = to - *query.limitToLast;
    }
    if (from >= to) {
        return std::string("null");
    }
    std::vector<const Row*> chosen;
    for (std::size_t k = from; k < to; ++k) {
        chosen.push_back(&rows[k]);
    }
    // Members in key order, as the real store writes an object.
    std::sort(chosen.begin(), chosen.end(),
              [](const Row* a, const Row* b) { return *a->key < *b->key; });
    std::string text = "{";
    for (const Row* row : chosen) {
        if (text.size() > 1) {
            text += ',';
        }
        text += jsonQuote(*row->key);
        text += ':';
        text += *row->text;
    }
    text += '}';
    return text;
}

}  // namespace

void InProcessRecordStore::readUserTagged(const std::string& base, const std::string& name,
                                          TaggedUserCallback done) {
    // Failure and the tag setting are fixed at sending, so a setter called before the answer is
    // due does not alter this request.
    const bool fail = !sendRead(base, name);
    const bool tags = entityTags_;
    schedule([=, done = std::move(done)](const State& state) {
        if (done) {
            done(fail ? TaggedUser{} : taggedOf(state.counted(state.find(base, name)), tags));
        }
    });
}

void InProcessRecordStore::writeIf(const std::string& base, const std::string& name,
                                   const User& record, WriteCondition condition,
                                   WriteAnswerCallback done) {
    // Without a name there is no record address. The default answer still goes through schedule,
    // but nothing is logged and no failNext count is spent.
    if (name.empty()) {
        schedule([done = std::move(done)](State&) {
            if (done) {
                done(WriteAnswer{});
            }
        });
        return;
    }
    log_.push_back({Method::Put, recordAddress(base, name)});
    const bool fail = takeFailure();
    const bool tags = entityTags_;
    schedule(
        [=, body = toJson(record), done = std::move(done)](State& state) {
            WriteAnswer answer;
            if (!fail) {
                // The condition is judged against the text stored when the write is carried out.
                // Of two writes sent with the same ifMatch, the first stores a different text and
                // the second then gets Conflict.
                const std::string* current = state.find(base, name);
                bool allowed = true;
                if (tags && !condition.ifMatch.empty()) {
                    allowed = condition.ifMatch == tagOf(current);
                }
                if (tags && condition.ifNoneMatchAny && current != nullptr) {
                    allowed = false;
                }
                if (allowed) {
                    state.records[base][name] = body;
                    // changed() reads the record back from `records`, so it has to follow the
                    // assignment.
                    state.changed(base, name);
                    answer.outcome = WriteAnswer::Outcome::Written;
                    answer.etag = tags ? tagOf(&body) : std::string();
                } else {
                    answer.outcome = WriteAnswer::Outcome::Conflict;
                    // A conflict hands back the stored record with its tag, enough to try again
                    // without another read.
                    answer.current = taggedOf(current, tags);
                    answer.etag = answer.current.etag;
                }
            }
            if (done) {
                done(std::move(answer));
            }
        },
        &log_.back().address);
}

void InProcessRecordStore::queryTree(const std::string& base, const TreeQuery& query,
                                     QueryCallback done) {
    log_.push_back({Method::Query, queryAddress(base, query)});
    const bool fail = takeFailure();
    const bool queries = queries_;
    schedule([=, done = std::move(done)](const State& state) {
        QueryAnswer answer;
        if (!fail) {
            auto tree = state.records.find(base);
            // A base with nothing stored is answered with "null"; only a malformed query or
            // queries switched off end as Refused.
            auto text =
                queries ? answerQuery(tree == state.records.end() ? nullptr : &tree->second, query)
                        : std::nullopt;
            if (text) {
                answer.outcome = QueryAnswer::Outcome::Answered;
                state.bytesAnswered += text->size();
                answer.text = std::move(*text);
            } else {
                answer.outcome = QueryAnswer::Outcome::Refused;
            }
        }
        if (done) {
            done(std::move(answer));
        }
    });
}

}  // namespace kl
