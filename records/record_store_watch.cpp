/*
 * Turns a watch on raw text into a watch on typed records. Each typed watch folds its two record
 * callbacks into one text callback and passes that to the virtual watch, so the stream, the state
 * changes and the life of the handle stay with the concrete store. A value is parsed when it
 * arrives and reaches at most one of the two callbacks.
 */
#include <utility>

#include "records/record_json.h"
#include "records/record_store.h"

namespace kl {

namespace {

template <class Record, class Parse>
RecordStore::WatchValueCallback parsedBy(std::function<void(Record)> onRecord,
                                         RecordStore::NoRecordCallback onNoRecord, Parse parse) {
    return [onRecord = std::move(onRecord), onNoRecord = std::move(onNoRecord),
            parse](std::optional<std::string> text) {
        auto parsed = text ? parse(*text) : decltype(parse(std::string_view{})){};
        // A default-made result says Failed, so an absent value has to be marked Missing here
        // before delivery.
        if (!text) {
            parsed.result = ReadResult::Missing;
        }
        deliverRead(std::move(parsed), onRecord, onNoRecord);
    };
}

}  // namespace

RecordWatch RecordStore::watchUser(const std::string& base, const std::string& name,
                                   UserCallback onRecord, NoRecordCallback onNoRecord,
                                   WatchStateCallback onState) {
    return watch(base, name,
                 parsedBy<User>(std::move(onRecord), std::move(onNoRecord),
                                [](std::string_view text) { return parseUser(text); }),
                 std::move(onState));
}

RecordWatch RecordStore::watchGameUser(const std::string& base, const std::string& name,
                                       GameUserCallback onRecord, NoRecordCallback onNoRecord,
                                       WatchStateCallback onState) {
    return watch(base, name,
                 parsedBy<GameUser>(std::move(onRecord), std::move(onNoRecord),
                                    [](std::string_view text) { return parseGameUser(text); }),
                 std::move(onState));
}

}  // namespace kl
