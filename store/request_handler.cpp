#include "store/request_handler.h"

#include "store/json_text.h"
#include "store/key_path.h"

namespace kl::store {

namespace {

// Compares without stopping at the first difference, so that the time taken tells nothing
// about how much of a guessed token was right.
bool sameSecret(std::string_view given, std::string_view secret) {
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0;
}
}  // namespace

Response errorResponse(unsigned status, std::string_view message) {
    std::string body = "{\"error\":";
    appendJsonString(body, message);
    body += '}';
    return {status, makeText(std::move(body))};
}

RequestHandler::RequestHandler(const RecordTree& tree, Committer& committer, HandlerOptions options)
    : tree_(tree), committer_(committer), options_(std::move(options)) {}

bool RequestHandler::authorized(const Request& request) const {
    if (options_.token.empty()) {
        return true;
    }
    constexpr std::string_view kBearer = "Bearer ";
    if (startsWithNoCase(request.authorization, kBearer)) {
        std::string_view given = request.authorization.substr(kBearer.size());
        while (given.starts_with(' ')) {
            given.remove_prefix(1);
        }
        if (sameSecret(given, options_.token)) {
            return true;
        }
    }
    const auto given = queryParameter(request.target, "auth");
    return given && sameSecret(*given, options_.token);
}

void RequestHandler::handle(const Request& request, Respond respond) const {
    if (!authorized(request)) {
        Response response = errorResponse(401, "a valid token is required");
        response.askForToken = true;
        respond(std::move(response));
        return;
    }
    if (request.method == Method::Other) {
        Response response = errorResponse(405, "method not allowed");
        response.allowHeader = true;
        respond(std::move(response));
        return;
    }
    ParsedTarget target = parseTarget(request.target);
    if (target.status != 200) {
        respond(errorResponse(target.status, target.error));
        return;
    }
    if (request.method == Method::Get) {
        auto text = tree_.read(target.path);
        if (!text) {
            respond(errorResponse(503, text.error()));
            return;
        }
        respond({200, std::move(*text)});
        return;
    }

    std::optional<std::string> value;
    if (request.method == Method::Put) {
        if (request.body.size() > options_.maxBody) {
            respond(errorResponse(413, "request body too large"));
            return;
        }
        // A stored value is read back nested under its path, so the path counts in the depth.
        const std::size_t depth = target.path.names.size();
        CompactJson json =
            compactJson(request.body, depth < kMaxJsonDepth ? kMaxJsonDepth - depth : 0);
        if (!json.ok()) {
            respond(errorResponse(400, json.error));
            return;
        }
        if (json.text != "null") {
            if (depth > kMaxJsonDepth) {
                respond(errorResponse(400, "path nested too deeply"));
                return;
            }
            value = std::move(json.text);
        }
    }
    Text answer = makeText(value ? *value : "null");
    committer_.submit({std::move(target.path), std::move(value),
                       [respond = std::move(respond), answer = std::move(answer)](bool committed) {
                           if (committed) {
                               respond({200, answer});
                           } else {
                               respond(errorResponse(500, "the write could not be stored"));
                           }
                       }});
}

}  // namespace kl::store
