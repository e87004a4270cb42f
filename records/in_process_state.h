#pragma once
// The in-process store's records, shared by the files that carry out its requests.

#include <map>
#include <string>

#include "records/in_process_record_store.h"
#include "records/record_json.h"

namespace kl {

struct InProcessRecordStore::State {
    // base -> user name -> record text, names in byte order.
    std::map<std::string, std::map<std::string, std::string>> records;
    // Bytes of the record texts, trees and query answers handed out so far.
    mutable std::size_t bytesAnswered = 0;

    const std::string* counted(const std::string* text) const {
        bytesAnswered += text != nullptr ? text->size() : 0;
        return text;
    }

    const std::string* find(const std::string& base, const std::string& name) const {
        auto tree = records.find(base);
        if (tree == records.end()) {
            return nullptr;
        }
        auto it = tree->second.find(name);
        return it == tree->second.end() ? nullptr : &it->second;
    }

    // What the real store answers for a tree read: one compact object keyed by user name,
    // or null when nothing is stored under the base.
    std::string treeText(const std::string& base) const {
        auto tree = records.find(base);
        if (tree == records.end() || tree->second.empty()) {
            return "null";
        }
        std::string text = "{";
        for (const auto& [name, record] : tree->second) {
            if (text.size() > 1) {
                text += ',';
            }
            text += jsonQuote(name);
            text += ':';
            text += record;
        }
        text += '}';
        return text;
    }
};

}  // namespace kl
