/*
 * Takes a request through authorization and target parsing, then answers it from the tree or turns
 * it into a write for the committer. Reads and event streams are answered before handle returns,
 * while a write is answered from the callback given to submit, once its outcome is known. The tree
 * is const here, so changes go only through the committer. Members hidden from a reader are taken
 * out after the value is found and before it is sent. The write callbacks keep `this`, so the
 * handler has to outlive the writes it has submitted.
 */
#include "store/request_handler.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "store/entity_tag.h"
#include "store/json_text.h"
#include "store/key_path.h"
#include "store/query.h"

namespace kl::store {

namespace {

// Compares without stopping at the first difference, so that the time taken tells nothing
// about how much of a guessed token was right.
bool sameSecret(std::string_view given, std::string_view secret) {
    // A difference in length is noted first because the loop covers only the secret's bytes:
    // without it, "abcd" would match the secret "abc". A shorter guess is compared as if filled up
    // with zero bytes.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    }
    return difference == 0;
}
Response answerOf(unsigned status, Text body, std::shared_ptr<AnswerStream> stream,
                  std::string etag) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.stream = std::move(stream);
    response.etag = std::move(etag);
    return response;
}

}  // namespace

// The message goes through appendJsonString, so quotes in it cannot break the JSON body.
Response errorResponse(unsigned status, std::string_view message) {
    std::string body = "{\"error\":";
    appendJsonString(body, message);
    body += '}';
    Response response;
    response.status = status;
    response.body = makeText(std::move(body));
    return response;
}

// unindexedQueries_ is built from options_, as the parameter has been moved from by then; options_
// therefore has to be declared before it in the class. `watches` may be null, and event stream
// requests are then answered as plain reads.
RequestHandler::RequestHandler(const RecordTree& tree, Committer& committer, HandlerOptions options,
                               WatchRegistry* watches)
    : tree_(tree),
      committer_(committer),
      options_(std::move(options)),
      watches_(watches),
      unindexedQueries_(options_.unindexedQueryInterval) {}

// An empty token in the options turns the check off. Otherwise the header is tried first, and a
// wrong or missing one still leaves the `auth` parameter of the target to be tried.
bool RequestHandler::authorized(std::string_view target, std::string_view authorization) const {
    if (options_.token.empty()) {
        return true;
    }
    constexpr std::string_view kBearer = "Bearer ";
    if (startsWithNoCase(authorization, kBearer)) {
        std::string_view given = authorization.substr(kBearer.size());
        while (given.starts_with(' ')) {
            given.remove_prefix(1);
        }
        if (sameSecret(given, options_.token)) {
            return true;
        }
    }
    const auto given = queryParameter(target, "auth");
    return given && sameSecret(*given, options_.token);
}

// The token is checked before the method and the target, so a caller without it learns nothing
// about either. Each refusal returns at once, and a write reaches the committer only after all
// checks have passed.
void RequestHandler::handle(const Request& request, Respond respond) const {
    if (!authorized(request.target, request.authorization)) {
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
        // A stream would send the hidden members with every change: such a reader polls.
        if (request.eventStream && options_.streams && watches_ &&
            !hidesFrom(target.path, request)) {
            stream(target.path, request, respond);
        } else {
            read(target.path, request, respond);
        }
        return;
    }

    WriteCondition condition;
    for (auto [header, slot] : {std::pair{request.ifMatch, &condition.ifMatch},
                                std::pair{request.ifNoneMatch, &condition.ifNoneMatch}}) {
        if (header.data() == nullptr) {
            continue;  // not sent; sent empty or only spaces, it is malformed
        }
        *slot = parseTagList(header);
        if (!*slot) {
            respond(errorResponse(400, header == request.ifMatch
                                           ? "malformed If-Match header"
                                           : "malformed If-None-Match header"));
            return;
        }
    }
    // Stays empty for a PUT of null and for a method without a body to store; an empty value means
    // that the path is to be removed.
    std::optional<std::string> value;
    const bool patch = request.method == Method::Patch;
    if (request.method == Method::Put || patch) {
        if (request.body.size() > options_.maxBody) {
            respond(errorResponse(413, "request body too large"));
            return;
        }
        // A stored value is read back nested under its path, so the path counts in the depth.
        const std::size_t depth = target.path.names.size() + (patch ? 1 : 0);
        // The body may use only the levels the path leaves over: with 3 names in a PUT's path,
        // kMaxJsonDepth - 3. The comparison comes first because the subtraction is unsigned and
        // would wrap round for a longer path.
        CompactJson json =
            compactJson(request.body, depth < kMaxJsonDepth ? kMaxJsonDepth - depth : 0);
        if (!json.ok()) {
            respond(errorResponse(400, json.error));
            return;
        }
        // Null is let through at any depth, as it stores nothing.
        if (depth > kMaxJsonDepth && json.text != "null") {
            respond(errorResponse(400, "path nested too deeply"));
            return;
        }
        // A PATCH body of null is refused in patchObject as not being an object, so a patch never
        // reaches the committer without a value.
        if (patch) {
            auto object = patchObject(target.path, json.text);
            if (!object) {
                respond(errorResponse(400, object.error()));
                return;
            }
            value = std::move(*object);
        } else if (json.text != "null") {
            value = std::move(json.text);
        }
    }
    bool registration = false;
    if (auto refusal = ownersRefusal(target.path, request, value, patch, condition, registration)) {
        respond(std::move(*refusal));
        return;
    }
    if (registration) {
        // Wraps the callback so that the owner key is taken back if the write ends in anything but
        // 200, be it a failure or an unmet condition. The name is copied here because target.path
        // is moved away below.
        respond = [this, name = target.path.names.back(),
                   respond = std::move(respond)](Response response) {
            if (response.status != 200) {
                options_.ownerKeys->remove(name);
            }
            respond(std::move(response));
        };
    }
    // Made before `value` is moved into the write. The tag is also taken now, from the full value,
    // so that it stays the tag of what is stored even if hidden members are then cut from the
    // answer.
    Text answer = makeText(value ? *value : "null");
    // A patch's tag is that of the whole value it leaves, known once it is committed.
    std::string etag = patch ? std::string() : entityTagOfText(*answer);
    // A copy, as the write takes target.path while the callback still needs the path for its tag
    // or for reading the current value.
    KeyPath path = target.path;
    const bool hide = hidesFrom(path, request);
    if (hide && value) {
        if (auto stripped = options_.owners->withoutHidden(path, *answer)) {
            answer = makeText(std::move(*stripped));
        }
    }
    committer_.submit(
        {std::move(target.path), std::move(value),
         [this, path = std::move(path), respond = std::move(respond), answer = std::move(answer),
          etag = std::move(etag), hide](WriteOutcome outcome) {
             switch (outcome) {
                 case WriteOutcome::Committed:
                     // The tag is empty only for a patch, and is then asked of the tree.
                     respond(answerOf(200, answer, nullptr,
                                      etag.empty() ? tree_.currentTag(path).etag : etag));
                     return;
                 case WriteOutcome::Failed:
                     respond(errorResponse(500, "the write could not be stored"));
                     return;
                 case WriteOutcome::PreconditionFailed: {
                     // The value that is there now, with its tag, so the client can
                     // try again.
                     auto current = tree_.read(path);
                     // The current value may be too large to hold just now; the client then gets
                     // 503 and is not told that its condition failed.
                     if (!current) {
                         respond(errorResponse(503, current.error()));
                         return;
                     }
                     if (hide) {
                         if (auto refusal = withoutHidden(path, *current)) {
                             respond(std::move(*refusal));
                             return;
                         }
                     }
                     respond(answerOf(412, std::move(current->text), std::move(current->stream),
                                      std::move(current->etag)));
                     return;
                 }
             }
         },
         std::move(condition), patch});
}

// Checks the member names and rebuilds the body with each name once. The values are views into
// `body`, which has to stay in place until the new object is written.
std::expected<std::string, std::string> RequestHandler::patchObject(const KeyPath& path,
                                                                    std::string_view body) const {
    if (body.empty() || body.front() != '{') {
        return std::unexpected("a PATCH body must be a JSON object");
    }
    std::string refusal;
    std::vector<std::pair<std::string, std::string_view>> members;
    forEachMember(body, [&](std::string_view name, std::string_view value) {
        const bool control = std::ranges::any_of(
            name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        // Only the first bad name sets the refusal, though the walk goes on to the end. A name
        // such as "a/b" is refused because it would stand for two levels.
        if (refusal.empty() &&
            (name.empty() || name.size() > kMaxNameBytes || control || name.contains('/'))) {
            refusal = "a PATCH member name must be a key name (not empty, no '/')";
        }
        members.emplace_back(name, value);
    });
    if (!refusal.empty()) {
        return std::unexpected(refusal);
    }
    // A repeated name counts once, with its last value and in its last place, as a JSON
    // parser reads it; found in one pass, so a body of many names costs what it holds.
    std::unordered_map<std::string_view, std::size_t> lastOf;
    lastOf.reserve(members.size());
    // For a:1, b:2, a:3 the later index overwrites the earlier, giving a at 2 and b at 1. Two
    // names for three members shows a repeat, and only places 1 and 2 are kept: b:2, a:3.
    for (std::size_t i = 0; i < members.size(); ++i) {
        lastOf[members[i].first] = i;
    }
    if (lastOf.size() != members.size()) {
        std::vector<bool> last(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            last[i] = lastOf[members[i].first] == i;
        }
        lastOf.clear();  // its keys view the names about to move
        std::vector<std::pair<std::string, std::string_view>> kept;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (last[i]) {
                kept.push_back(std::move(members[i]));
            }
        }
        members = std::move(kept);
    }
    // Counts one byte beside each name for its separator. The path a, bc comes to 2 + 3 = 5, and a
    // member d brings it to 7, which may not exceed kMaxPathBytes. The sum is checked for each
    // member, since each becomes a path of its own.
    std::size_t bytes = path.names.size();
    for (const std::string& name : path.names) {
        bytes += name.size();
    }
    std::string object = "{";
    for (const auto& [name, value] : members) {
        if (bytes + name.size() + 1 > kMaxPathBytes) {
            return std::unexpected("path too long");
        }
        if (object.size() > 1) {
            object += ',';
        }
        appendJsonString(object, name);
        object += ':';
        object += value;
    }
    object += '}';
    return object;
}

// The query is parsed only to refuse it: a bad one and a good one both end in 400, before a queue
// or a watch is made.
void RequestHandler::stream(const KeyPath& path, const Request& request,
                            const Respond& respond) const {
    auto query = parseQuery(request.target);
    if (!query) {
        respond(errorResponse(400, query.error()));
        return;
    }
    if (*query) {
        respond(errorResponse(400, "a streamed read takes no query"));
        return;
    }
    auto queue = std::make_shared<EventQueue>(tree_.answerMemory(), options_.streamBudget);
    auto watch = watches_->watch(path, std::move(queue));
    if (!watch) {
        respond(errorResponse(503, watch.error()));
        return;
    }
    Response response;
    // Read through the watch before the next line moves it into the response.
    response.etag = (*watch)->first().etag;
    response.watch = std::move(*watch);
    respond(std::move(response));
}

void RequestHandler::read(const KeyPath& path, const Request& request,
                          const Respond& respond) const {
    auto query = parseQuery(request.target);
    if (!query) {
        respond(errorResponse(400, query.error()));
        return;
    }
    if (*query && !options_.queries) {
        respond(errorResponse(400, "this store does not answer queries"));
        return;
    }
    std::expected<Answer, QueryRefusal> answer;
    if (*query) {
        // The limiter is asked only if the tree has to scan for want of an index, so other queries
        // do not count against the peer.
        answer = tree_.query(path, **query, [&] { return unindexedQueries_.allow(request.peer); });
    } else if (auto whole = tree_.read(path)) {
        answer = std::move(*whole);
    } else {
        answer = std::unexpected(QueryRefusal{503, std::move(whole.error())});
    }
    if (!answer) {
        respond(errorResponse(answer.error().status, answer.error().reason));
        return;
    }
    // withoutHidden changes the answer in place or gives a response to send instead. It runs
    // before the tags are compared, so the comparison uses the tag this reader would be sent.
    if (hidesFrom(path, request)) {
        if (auto refusal = withoutHidden(path, *answer)) {
            respond(std::move(*refusal));
            return;
        }
    }
    // A malformed header is ignored here and the full answer sent, whereas a write is refused for
    // it. An answer without a tag, such as one drawn from an index, is never turned into a 304.
    if (!request.ifNoneMatch.empty() && !answer->etag.empty()) {
        const auto tags = parseTagList(request.ifNoneMatch);
        if (tags && !noneMatchHolds(*tags, answer->etag, answer->isNull)) {
            respond(answerOf(304, nullptr, nullptr, std::move(answer->etag)));
            return;
        }
    }
    respond(
        answerOf(200, std::move(answer->text), std::move(answer->stream), std::move(answer->etag)));
}

}  // namespace kl::store
