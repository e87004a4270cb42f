#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One Server-Sent Event of a streamed read, made once and shared by every stream it goes to.
namespace kl::store {

struct StreamEvent {
    enum class Kind { Put, Patch, KeepAlive, Cancel };
    Kind kind = Kind::Put;
    std::vector<std::string> path;      // where it lands, relative to the streamed location
    std::vector<std::string> children;  // the children a patch replaces, below `path`
    std::string text;                   // "event: <kind>\ndata: <data>\n\n"
};
using SharedEvent = std::shared_ptr<const StreamEvent>;

// A put or patch event: data {"path":"/a/b","data":<value>}; `value` is compact JSON.
SharedEvent makeDataEvent(StreamEvent::Kind kind, std::vector<std::string> path,
                          std::vector<std::string> children, std::string_view value);

// The event that keeps a quiet stream alive, and the one that ends it; both carry data null.
SharedEvent keepAliveEvent();
SharedEvent cancelEvent();

// What precedes and follows a value of the first put, whose data may be sent in parts.
inline constexpr std::string_view kFirstPutHead = "event: put\ndata: {\"path\":\"/\",\"data\":";
inline constexpr std::string_view kFirstPutTail = "}\n\n";

}  // namespace kl::store
