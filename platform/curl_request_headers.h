#pragma once
// The header lines of one request as libcurl sends them: what it accepts, the bearer token
// where it is due, its conditions, its further headers and, for a PUT, its body's type.

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "platform/http_client.h"

namespace kl {

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Printable text without spaces: a token or an entity tag that is safe in a header line.
bool headerSafe(std::string_view text);

// `authorization` is the whole "Authorization: ..." line, empty for none. Null when a
// further header is not one line of plain text (the request is never sent: it could end
// its line early and smuggle in one of its own), or when memory ran out.
CurlHeaderList requestHeaders(const HttpRequest& request, bool streamed,
                              std::string_view authorization);

}  // namespace kl
