/*
 * Builds the complete text of a stream event once, so that every stream can send the same
 * immutable object. Data events carry a path and a value, control events only a name and null.
 */
#include "store/stream_event.h"

#include "store/json_text.h"

namespace kl::store {

SharedEvent makeDataEvent(StreamEvent::Kind kind, std::vector<std::string> path,
                          std::vector<std::string> children, std::string_view value) {
    auto event = std::make_shared<StreamEvent>();
    event->kind = kind;
    std::string location;
    for (const std::string& name : path) {
        location += '/';
        location += name;
    }
    if (location.empty()) {
        location = "/";
    }
    std::string& text = event->text;
    // The fixed text and the path's quotes take at most 40 bytes, so 48 is enough unless the path
    // needs escapes.
    text.reserve(value.size() + location.size() + 48);
    text += kind == StreamEvent::Kind::Patch ? "event: patch\ndata: {\"path\":"
                                             : "event: put\ndata: {\"path\":";
    appendJsonString(text, location);
    text += ",\"data\":";
    // Inserted as it is: a line break inside the value would end the data line early.
    text += value;
    text += "}\n\n";
    event->path = std::move(path);
    event->children = std::move(children);
    return event;
}

namespace {

SharedEvent controlEvent(StreamEvent::Kind kind, std::string_view name) {
    auto event = std::make_shared<StreamEvent>();
    event->kind = kind;
    event->text = "event: " + std::string(name) + "\ndata: null\n\n";
    return event;
}

}  // namespace

SharedEvent keepAliveEvent() {
    return controlEvent(StreamEvent::Kind::KeepAlive, "keep-alive");
}

SharedEvent cancelEvent() {
    return controlEvent(StreamEvent::Kind::Cancel, "cancel");
}

}  // namespace kl::store
