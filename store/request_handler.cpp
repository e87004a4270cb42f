#include "store/request_handler.h"

#include "store/json_text.h"
#include "store/key_path.h"

namespace kl::store {

Response errorResponse(unsigned status, std::string_view message) {
    Response response{status, "{\"error\":", false};
    appendJsonString(response.body, message);
    response.body += '}';
    return response;
}

RequestHandler::RequestHandler(const RecordTree& tree, Committer& committer, std::size_t maxBody)
    : tree_(tree), committer_(committer), maxBody_(maxBody) {}

void RequestHandler::handle(const Request& request, Respond respond) const {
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
        respond({200, tree_.read(target.path), false});
        return;
    }

    std::optional<std::string> value;
    if (request.method == Method::Put) {
        if (request.body.size() > maxBody_) {
            respond(errorResponse(413, "request body too large"));
            return;
        }
        CompactJson json = compactJson(request.body);
        if (!json.ok()) {
            respond(errorResponse(400, json.error));
            return;
        }
        if (json.text != "null") {
            value = std::move(json.text);
        }
    }
    std::string answer = value ? *value : "null";
    committer_.submit({std::move(target.path), std::move(value),
                       [respond = std::move(respond), answer = std::move(answer)](bool committed) {
                           if (committed) {
                               respond({200, answer, false});
                           } else {
                               respond(errorResponse(500, "the write could not be stored"));
                           }
                       }});
}

}  // namespace kl::store
