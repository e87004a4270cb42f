#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "store/answer_memory.h"
#include "store/answer_stream.h"
#include "store/committer.h"
#include "store/owner_keys.h"
#include "store/owner_rules.h"
#include "store/record_tree.h"
#include "store/scan_limiter.h"
#include "store/watch_registry.h"

namespace kl::store {

enum class Method { Get, Put, Patch, Delete, Other };

struct Request {
    Method method = Method::Get;
    std::string_view target;  // as sent: path and optional query
    std::string_view body;
    std::string_view authorization;  // the Authorization header, if any
    // The If-Match and If-None-Match headers: a null view when not sent, an empty one (not
    // null) when sent without a value.
    std::string_view ifMatch;
    std::string_view ifNoneMatch;
    bool eventStream = false;  // a GET that accepts text/event-stream
    // The client's address, which limits what one client may cost; empty when not known.
    std::string_view peer = {};
    // The X-Owner-Key header: a null view when not sent.
    std::string_view ownerKey = {};
};

struct Response {
    unsigned status = 200;
    Text body;  // always JSON; empty for a 304
    // A large answer instead of `body`, sent in chunks as it is written.
    std::shared_ptr<AnswerStream> stream;
    // A streamed read instead of a body: its first value, then events until it ends.
    std::shared_ptr<WatchRegistry::Watch> watch;
    std::string etag;          // the ETag header, when not empty
    bool allowHeader = false;  // a 405 names the methods that are allowed
    bool askForToken = false;  // a 401 names the scheme it takes

    std::string_view text() const { return body ? std::string_view(*body) : std::string_view{}; }
};

inline constexpr std::string_view kOwnerKeyHeader = "X-Owner-Key";
inline constexpr std::string_view kAllowedMethods = "GET, PUT, PATCH, DELETE";
inline constexpr std::size_t kDefaultMaxBody = 256 * 1024;
inline constexpr std::size_t kDefaultStreamBudget = 1024 * 1024;

// A JSON error body: {"error":"<message>"}.
Response errorResponse(unsigned status, std::string_view message);

struct HandlerOptions {
    std::size_t maxBody = kDefaultMaxBody;
    // When not empty, every request must carry it, as "Authorization: Bearer <token>" or as
    // the query parameter "auth"; others are answered 401.
    std::string token;
    // Without queries, a read with query parameters is refused, as by a store that has none.
    bool queries = true;
    // Without streams, a GET that accepts text/event-stream is answered as a plain one.
    bool streams = true;
    // The bytes of events that may wait for one stream's reader before the stream is closed.
    std::size_t streamBudget = kDefaultStreamBudget;
    // How often one client may order a small collection by a member that has no index.
    std::chrono::milliseconds unindexedQueryInterval{1000};
    // With both set, the owned collections are written only by their records' owners.
    std::shared_ptr<const OwnerRules> owners = nullptr;
    std::shared_ptr<OwnerKeys> ownerKeys = nullptr;
};

// The store's HTTP contract over the tree and the writer, without sockets. Reads and refusals
// are answered before handle() returns; a write is answered once it is committed, possibly
// from the writer thread.
class RequestHandler {
  public:
    using Respond = std::function<void(Response)>;

    // `watches`: where streamed reads register; without it every read is plain.
    RequestHandler(const RecordTree& tree, Committer& committer, HandlerOptions options = {},
                   WatchRegistry* watches = nullptr);

    void handle(const Request& request, Respond respond) const;

    // Whether a request with this target and Authorization header carries the token; the
    // server asks before reading a request's body.
    bool authorized(std::string_view target, std::string_view authorization) const;

  private:
    void read(const KeyPath& path, const Request& request, const Respond& respond) const;
    void stream(const KeyPath& path, const Request& request, const Respond& respond) const;
    // A PATCH body: a compact object whose member names are key names, or why not.
    std::expected<std::string, std::string> patchObject(const KeyPath& path,
                                                        std::string_view body) const;
    // For a write into an owned collection: the refusal, or nothing when it may go ahead,
    // the condition then made to hold the record as it was checked (and a whole record from
    // another device given back the hidden members it could not read). `registration`: the
    // write creates the record and keeps the verifier of the key it carries.
    std::optional<Response> ownersRefusal(const KeyPath& path, const Request& request,
                                          std::optional<std::string>& value, bool patch,
                                          WriteCondition& condition, bool& registration) const;
    // Whether a read at `path` must leave out the members only the owner reads.
    bool hidesFrom(const KeyPath& path, const Request& request) const;
    // `answer` without those members, or a refusal when it is too large to take them out.
    std::optional<Response> withoutHidden(const KeyPath& path, Answer& answer) const;

    const RecordTree& tree_;
    Committer& committer_;
    HandlerOptions options_;
    WatchRegistry* watches_;
    mutable ScanLimiter unindexedQueries_;
};

}  // namespace kl::store
