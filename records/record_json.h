#pragma once
// The text form of the records: one compact JSON object, one member per field, in
// declaration order. Reading checks the text once, here, and never throws.

#include <functional>
#include <string>
#include <string_view>

#include "records/game_user.h"
#include "records/read_result.h"
#include "records/user.h"

namespace kl {

std::string toJson(const User& record);
std::string toJson(const GameUser& record);

// `record` is meaningful only when `result` is Found.
template <class Record>
struct ParsedRecord {
    ReadResult result = ReadResult::Failed;
    Record record{};
};

// Empty text or `null`: Missing. Not an object, a member of the wrong type, an integer
// outside int range: Failed. A match record without `isMyTurn`, `CurrentPieceId`,
// `FinalMoveRow`, `FinalMoveColumn` or `RoundTimer` is Failed too; any other member the
// text lacks keeps its default. Unknown members are ignored. A string field may be null
// (read as empty text, or none where the field is optional). None is written as empty
// text, so it reads back as empty text.
ParsedRecord<User> parseUser(std::string_view text);
ParsedRecord<GameUser> parseGameUser(std::string_view text);

// The reason an error answer of the store gives: its `error` member (the form the hosted
// JSON stores and knightline-store answer with), else the start of its text, else
// "HTTP <status>". Printable text only, at most 300 characters.
std::string errorReason(std::string_view body, int status);

// `text` as a JSON string literal, quotes included.
std::string jsonQuote(std::string_view text);

// Hands a read's outcome to the caller: the record to `onRecord` when one was found,
// otherwise Missing or Failed to `onNoRecord` (when given).
template <class Record, class NoRecord>
void deliverRead(ParsedRecord<Record> parsed, const std::function<void(Record)>& onRecord,
                 const NoRecord& onNoRecord) {
    if (parsed.result == ReadResult::Found) {
        if (onRecord) {
            onRecord(std::move(parsed.record));
        }
    } else if (onNoRecord) {
        onNoRecord(parsed.result);
    }
}

}  // namespace kl
