#include "store/change_log_text.h"

#include <unordered_map>

#include "store/stored_rows.h"

namespace kl::store {

std::string encodeBatch(const std::vector<const Change*>& changes,
                        const std::vector<WriteRecord>& writes) {
    std::string text;
    const auto entry = [&](char kind, std::string_view key, std::string_view value) {
        text += kind;
        text += key;
        text += '\n';
        text += value;
        text += '\n';
    };
    // The last value each key was put to, so that a write whose document is that value is
    // logged without it: the log entry then holds each written body once.
    std::unordered_map<std::string_view, std::string_view> putValues;
    for (const Change* change : changes) {
        entry(change->kind == Change::Kind::Put ? 'P' : 'E', change->key, change->value);
        if (change->kind == Change::Kind::Put) {
            putValues[change->key] = change->value;
        }
    }
    for (const WriteRecord& write : writes) {
        if (write.value && !write.patch) {
            const auto put = putValues.find(write.key);
            if (put != putValues.end() && put->second == *write.value) {
                entry('S', write.key, "");
                continue;
            }
        }
        entry(!write.value ? 'D' : write.patch ? 'H' : 'W', write.key, write.value.value_or(""));
    }
    return text;
}

std::expected<ForeignChanges, std::string> decodeBatch(std::string_view text) {
    ForeignChanges batch;
    std::unordered_map<std::string, std::size_t> putIndex;  // a key's last put in `changes`
    while (!text.empty()) {
        const std::size_t keyEnd = text.find('\n');
        const std::size_t valueEnd =
            keyEnd == std::string_view::npos ? keyEnd : text.find('\n', keyEnd + 1);
        if (valueEnd == std::string_view::npos) {
            return std::unexpected("a damaged change log entry");
        }
        std::string key(text.substr(1, keyEnd - 1));
        std::string value(text.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        if (text[0] == 'S') {
            // A write of the value its key was last put to in this entry.
            const auto put = putIndex.find(key);
            if (!value.empty() || put == putIndex.end()) {
                return std::unexpected("a damaged change log entry");
            }
            value = batch.changes[put->second].value;
        }
        // A logged value is applied as it stands, so it is checked as a stored row is.
        const bool erasure = text[0] == 'E' || text[0] == 'D';
        if (auto damage = storedRowDamage(key, erasure ? std::string_view("null") : value)) {
            return std::unexpected("a damaged change log entry: " + *damage);
        }
        switch (text[0]) {
            case 'P':
                if (!batch.writes.empty()) {
                    return std::unexpected("a damaged change log entry");  // changes come first
                }
                putIndex[key] = batch.changes.size();
                batch.changes.push_back({Change::Kind::Put, std::move(key), std::move(value)});
                break;
            case 'E':
                if (!batch.writes.empty()) {
                    return std::unexpected("a damaged change log entry");
                }
                batch.changes.push_back(
                    {Change::Kind::EraseSubtree, std::move(key), std::string()});
                break;
            case 'W':
            case 'S':
                batch.writes.push_back({std::move(key), std::move(value), false});
                break;
            case 'H':
                batch.writes.push_back({std::move(key), std::move(value), true});
                break;
            case 'D':
                batch.writes.push_back({std::move(key), std::nullopt, false});
                break;
            default:
                return std::unexpected("a damaged change log entry");
        }
        text.remove_prefix(valueEnd + 1);
    }
    return batch;
}

}  // namespace kl::store
