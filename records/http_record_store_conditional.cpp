// The conditional requests of the HTTP record store: tagged reads, writes on a tag and
// queries. They go straight to the client, beside the write lanes, because each needs its
// own answer and none may be merged with a later write.

#include <utility>

#include "records/http_record_store.h"
#include "records/record_address.h"
#include "records/record_json.h"
#include "records/tree_query.h"

namespace kl {

namespace {

// Serves tagged reads as well as the conflict answers of writeIf(). The tag is copied first, so it
// survives each early return below.
TaggedUser taggedOf(const HttpResponse& response) {
    TaggedUser out;
    out.etag = response.etag;
    if (!response.transportOk) {
        return out;
    }
    if (response.status == 404) {
        out.result = ReadResult::Missing;
        return out;
    }
    // A 412 is let through to the parser because its body is taken as the value stored now.
    // Another error, such as 500, leaves the result at Failed.
    if (!response.ok() && response.status != 412) {
        return out;
    }
    auto parsed = parseUser(response.body);
    out.result = parsed.result;
    out.record = std::move(parsed.record);
    return out;
}

}  // namespace

void HttpRecordStore::readUserTagged(const std::string& base, const std::string& name,
                                     TaggedUserCallback done) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        if (done) {
            // A default TaggedUser reads as Failed with no tag. It is posted so that `done` does
            // not run inside this call.
            queue_.post([done = std::move(done)] { done(TaggedUser{}); });
        }
        return;
    }
    http_.request(requestFor(HttpMethod::Get, address, name),
                  [done = std::move(done)](HttpResponse response) {
                      if (done) {
                          done(taggedOf(response));
                      }
                  });
}

void HttpRecordStore::writeIf(const std::string& base, const std::string& name, const User& record,
                              WriteCondition condition, WriteAnswerCallback done) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        if (done) {
            // A default WriteAnswer has the outcome Failed, although here nothing was sent.
            queue_.post([done = std::move(done)] { done(WriteAnswer{}); });
        }
        return;
    }
    // The PUT gets the owner key under the same rule as a plain write; the condition travels in
    // fields of the request beside it.
    HttpRequest request = requestFor(HttpMethod::Put, address, name, toJson(record));
    request.ifMatch = std::move(condition.ifMatch);
    request.ifNoneMatchAny = condition.ifNoneMatchAny;
    http_.request(std::move(request), [done = std::move(done)](HttpResponse response) {
        // Starts as Failed, and a status not named below leaves it so: after a 500 the caller
        // cannot tell whether the record was stored, and nothing here sends it again.
        WriteAnswer answer;
        if (response.ok()) {
            answer.outcome = WriteAnswer::Outcome::Written;
            answer.etag = response.etag;
        } else if (response.transportOk && response.status == 412) {
            answer.outcome = WriteAnswer::Outcome::Conflict;
            answer.current = taggedOf(response);
            // The tag is set at the top level too, so after Written and Conflict alike the caller
            // finds the stored value's tag in answer.etag.
            answer.etag = answer.current.etag;
        } else if (response.transportOk && response.status == 403) {
            answer.outcome = WriteAnswer::Outcome::Refused;
            answer.reason = errorReason(response.body, response.status);
        }
        if (done) {
            done(std::move(answer));
        }
    });
}

// Sent without an owner key, since a query names no record. A body of null still counts as
// Answered; only a 400 tells the caller to fall back to reading the whole tree.
void HttpRecordStore::queryTree(const std::string& base, const TreeQuery& query,
                                QueryCallback done) {
    http_.get(queryAddress(base, query), [done = std::move(done)](HttpResponse response) {
        QueryAnswer answer;
        if (response.ok()) {
            answer.outcome = QueryAnswer::Outcome::Answered;
            answer.text = std::move(response.body);
        } else if (response.transportOk && response.status == 400) {
            answer.outcome = QueryAnswer::Outcome::Refused;
        }
        if (done) {
            done(std::move(answer));
        }
    });
}

}  // namespace kl
