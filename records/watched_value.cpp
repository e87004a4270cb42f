/*
 * Keeps a JSON tree in step with a stream of put and patch events. An event is parsed and checked,
 * its path is split into segments, and the change is made on a copy that replaces the kept tree
 * only when the whole event has been applied. Null stands for no value throughout, and text()
 * turns it into none.
 */
#include "records/watched_value.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace kl {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = 64;

std::vector<std::string> segmentsOf(std::string_view path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Empty segments are dropped, so "/" gives no segments and "/a//b" gives a and b.
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            out.emplace_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    return out;
}

bool isNothing(const Json& value) {
    return value.is_null() || (value.is_object() && value.empty());
}

// Replaces the value at `path` under `node` (null or an empty object removes it), and
// removes the objects the removal leaves empty.
void putAt(Json& node, const std::vector<std::string>& path, std::size_t at, Json value) {
    // The path is used up, so this node is the target. An empty object is stored as null, which
    // the caller one level up then erases.
    if (at == path.size()) {
        node = isNothing(value) ? Json() : std::move(value);
        return;
    }
    // A plain value in the way gives place to an object, but only for a real value: deleting below
    // it changes nothing.
    if (!node.is_object()) {
        if (isNothing(value)) {
            return;
        }
        node = Json::object();
    }
    auto child = node.find(path[at]);
    if (child == node.end()) {
        if (isNothing(value)) {
            return;
        }
        child = node.emplace(path[at], Json()).first;
    }
    putAt(*child, path, at + 1, std::move(value));
    // Removal works its way up: deleting a/b from {"a":{"b":1}} makes b null, then a empty and so
    // null, then the root null.
    if (child->is_null()) {
        node.erase(child);
    }
    if (node.empty()) {
        node = Json();
    }
}

}  // namespace

struct WatchedValue::Tree {
    Json value;
};

WatchedValue::WatchedValue() : tree_(std::make_unique<Tree>()) {}
WatchedValue::~WatchedValue() = default;
WatchedValue::WatchedValue(WatchedValue&&) noexcept = default;
WatchedValue& WatchedValue::operator=(WatchedValue&&) noexcept = default;

bool WatchedValue::apply(std::string_view type, std::string_view eventData) {
    try {
        bool tooDeep = false;
        Json event = Json::parse(
            eventData,
            [&tooDeep](int depth, Json::parse_event_t, Json&) {
                tooDeep = tooDeep || depth > kMaxDepth;
                return !tooDeep;
            },
            false);
        // The depth flag is tested by itself because the callback only drops the parts that are
        // too deep, and what remains could still pass as an event.
        if (tooDeep || event.is_discarded() || !event.is_object()) {
            return false;
        }
        const auto path = event.find("path");
        const auto data = event.find("data");
        if (path == event.end() || !path->is_string() || data == event.end()) {
            return false;
        }
        const auto segments = segmentsOf(path->get_ref<const std::string&>());
        if (segments.size() > kMaxDepth) {
            return false;
        }
        // A patch can fail at a later child, so the work is done on a copy and the kept value
        // stays whole.
        Json next = tree_->value;
        if (type == "put") {
            putAt(next, segments, 0, std::move(*data));
        } else if (type == "patch" && data->is_object()) {
            for (auto& [key, child] : data->items()) {
                // A patch key may itself be a path: key "b/c" under "/a" changes a/b/c.
                auto childPath = segments;
                for (std::string& s : segmentsOf(key)) {
                    childPath.push_back(std::move(s));
                }
                if (childPath.size() > kMaxDepth) {
                    return false;
                }
                putAt(next, childPath, 0, std::move(child));
            }
        } else {
            return false;
        }
        tree_->value = std::move(next);
        return true;
    } catch (...) {
        return false;
    }
}

void WatchedValue::clear() {
    tree_->value = Json();
}

std::optional<std::string> WatchedValue::text() const {
    if (tree_->value.is_null()) {
        return std::nullopt;
    }
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    return tree_->value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kl
