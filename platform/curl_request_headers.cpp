/*
 * Builds the curl header list for one request, line by line, with text supplied by the request
 * checked before it is joined into a line. The list is owned throughout by a smart pointer, so
 * every early return frees what was built. Callers must take null as "do not send".
 */
#include "platform/curl_request_headers.h"

#include <algorithm>
#include <string>

namespace kl {

namespace {

bool headerName(std::string_view name) {
    return !name.empty() && headerSafe(name) && name.find(':') == std::string_view::npos;
}

// Visible text and inner spaces, nothing that ends a line.
bool headerValue(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c >= ' ' && c < '\x7f'; });
}

}  // namespace

bool headerSafe(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c > ' ' && c < '\x7f'; });
}

CurlHeaderList requestHeaders(const HttpRequest& request, bool streamed,
                              std::string_view authorization) {
    CurlHeaderList list;
    bool ok = true;
    const auto add = [&](const std::string& line) {
        // A failed append returns null and leaves the old list whole, so `list` still owns it. On
        // success the result is normally the same head pointer, so it must be released before the
        // reset, which would otherwise free the list just extended.
        if (curl_slist* longer = curl_slist_append(list.get(), line.c_str())) {
            list.release();
            list.reset(longer);
        } else {
            ok = false;
        }
    };
    add(streamed ? "Accept: text/event-stream" : "Accept: application/json");
    if (!authorization.empty()) {
        add(std::string(authorization));
    }
    if (!request.ifMatch.empty() && headerSafe(request.ifMatch)) {
        add("If-Match: " + request.ifMatch);
    }
    if (request.ifNoneMatchAny) {
        add("If-None-Match: *");
    }
    for (const HttpHeader& extra : request.headers) {
        // A name such as "X-A: b" is refused for its colon and space, while a value may hold inner
        // spaces.
        if (!headerName(extra.name) || !headerValue(extra.value)) {
            return nullptr;
        }
        add(extra.name + ": " + extra.value);
    }
    if (request.method == HttpMethod::Put) {
        add("Content-Type: application/json");
        // No round trip for "100 Continue" before the body.
        add("Expect:");
    }
    return ok ? std::move(list) : nullptr;
}

}  // namespace kl
