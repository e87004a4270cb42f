// The owned collections' rules on the request handler's path.
#include "store/json_text.h"
#include "store/request_handler.h"

namespace kl::store {

namespace {

constexpr std::string_view kNoKey =
    "this record is written only by its owner's device: the write carries no owner key "
    "(X-Owner-Key)";

Response refused(std::string_view reason) {
    return errorResponse(403, reason);
}

std::string quoted(std::string_view member) {
    std::string text;
    appendJsonString(text, member);
    return text;
}

}  // namespace

// Checks run from cheap to costly: the kind of place, the form of the key, the owner, and only
// then the stored record. Nullopt lets the write go on; `value`, `condition` and `registration`
// are changed only on some of those paths.
std::optional<Response> RequestHandler::ownersRefusal(const KeyPath& path, const Request& request,
                                                      std::optional<std::string>& value, bool patch,
                                                      WriteCondition& condition,
                                                      bool& registration) const {
    if (!options_.owners || !options_.ownerKeys) {
        return std::nullopt;
    }
    const OwnedPlace where = options_.owners->place(path);
    if (where.kind == OwnedPlace::Kind::Free) {
        return std::nullopt;
    }
    // Decided before the key is looked at, so even an owner's key does not open a write that spans
    // several records.
    if (where.kind == OwnedPlace::Kind::Above) {
        return refused("an owned collection is written one record at a time, each by its owner");
    }
    std::optional<std::string> key;
    // Tests the pointer, not the length: a header sent without a value still goes to the parser,
    // while one not sent leaves `key` unset.
    if (request.ownerKey.data() != nullptr) {
        key = parseOwnerKey(request.ownerKey);
        if (!key) {
            return errorResponse(400, "malformed X-Owner-Key header (64 hex digits)");
        }
    }
    const OwnedCollection& collection = *where.collection;
    const OwnerKeys::Match match = options_.ownerKeys->check(where.owner, key.value_or(""));
    if (match == OwnerKeys::Match::Owner) {
        return std::nullopt;
    }
    // A key is kept for a name that has none by a whole-record write of a registering
    // collection: one that creates the record (create-only), or one that rewrites a record
    // stored before owners were kept (its player's next login binds it, first come).
    const bool createOnly = condition.ifNoneMatch && condition.ifNoneMatch->any;
    // Example: a PUT with a new key and If-None-Match: * registers. Without that header, and with
    // no record stored, both halves of the last test are false, so it falls through to the 403
    // saying only the owner creates the record.
    if (match == OwnerKeys::Match::NoOwner && key && collection.registers &&
        where.kind == OwnedPlace::Kind::Record && !patch && value && !condition.ifMatch &&
        (createOnly || !tree_.currentTag(path).isNull)) {
        // The key is kept before the write goes on, so a failure here stops the write instead of
        // leaving a new record without its owner.
        if (!options_.ownerKeys->add(where.owner, *key)) {
            return errorResponse(503, "the owner key could not be kept");
        }
        registration = true;
        return std::nullopt;
    }

    // Another device: open members of a record that exists, nothing else.
    const auto refusedAs = [&](std::string reason) {
        // Comes before the WrongKey test, so a write without a key is told that the key is
        // missing, not that it does not match.
        if (!key) {
            return refused(kNoKey);
        }
        if (match == OwnerKeys::Match::WrongKey) {
            reason = "the owner key does not match this record's owner: " + reason;
        }
        return refused(reason);
    };
    const std::string created = "only the owner creates this record";
    KeyPath record{collection.path};
    record.names.push_back(where.owner);
    if (where.kind == OwnedPlace::Kind::BelowRecord) {
        // `value` is not looked at here, so deleting an open member is allowed just as setting it
        // is.
        if (!collection.isOpen(where.member)) {
            return refusedAs("only the owner changes " + quoted(where.member));
        }
        if (tree_.currentTag(record).isNull) {
            return refusedAs(created);
        }
        return std::nullopt;
    }
    if (!value) {
        return refusedAs("only the owner deletes this record");
    }
    if (patch) {
        std::string closed;
        // Keeps the first closed name for the message: with only `a` open, a patch of `a`, `b` and
        // `c` is refused over `b`.
        forEachMember(*value, [&](std::string_view name, std::string_view) {
            if (closed.empty() && !collection.isOpen(name)) {
                closed = name;
            }
        });
        if (!closed.empty()) {
            return refusedAs("only the owner changes " + quoted(closed));
        }
        if (tree_.currentTag(record).isNull) {
            return refusedAs(created);
        }
        return std::nullopt;
    }
    auto current = tree_.read(record);
    if (!current) {
        return errorResponse(503, current.error());
    }
    if (current->isNull) {
        return refusedAs(created);
    }
    // A streamed answer has no text in hand to compare the new record with.
    if (current->stream || !current->text) {
        return refused("this record is too large to be written by another device");
    }
    // Must precede the comparison: the other device never saw the hidden members, so their absence
    // from its body would otherwise count as a change.
    std::string kept = withHiddenKept(collection, *current->text, *value);
    if (!changesOnlyOpenMembers(collection, *current->text, kept)) {
        return refusedAs("another device may change only the open members of this record");
    }
    // The client's own condition is tested here because the If-Match set below replaces it. The
    // 412 carries the current record, so hidden members are taken out of it first.
    if (!condition.allows(current->etag, false)) {
        if (auto stripped = options_.owners->withoutHidden(record, *current->text)) {
            current->text = makeText(std::move(*stripped));
        }
        Response response;
        response.status = 412;
        response.body = std::move(current->text);
        response.etag = std::move(current->etag);
        return response;
    }
    // The write goes ahead only over the record that was checked.
    condition.ifMatch = TagList{false, {current->etag}};
    value = std::move(kept);
    return std::nullopt;
}

// Every doubtful case hides: no key, a malformed key, or a path above single records, where one
// key cannot speak for all owners. Unlike a write, a read with a malformed key is not refused.
bool RequestHandler::hidesFrom(const KeyPath& path, const Request& request) const {
    if (!options_.owners || !options_.ownerKeys || !options_.owners->coversHidden(path)) {
        return false;
    }
    const OwnedPlace where = options_.owners->place(path);
    if (where.kind == OwnedPlace::Kind::Above || request.ownerKey.data() == nullptr) {
        return true;
    }
    const auto key = parseOwnerKey(request.ownerKey);
    if (!key) {
        return true;
    }
    // A record nobody owns yet (stored before owners were kept) reads whole with any key:
    // its player's device checks the password against it before it binds the record.
    const OwnerKeys::Match match = options_.ownerKeys->check(where.owner, *key);
    return match != OwnerKeys::Match::Owner && match != OwnerKeys::Match::NoOwner;
}

// Call only when hidesFrom() returned true, since `owners` is used here without a null test.
std::optional<Response> RequestHandler::withoutHidden(const KeyPath& path, Answer& answer) const {
    if (answer.stream) {
        return refused(
            "an answer this large is not sent to others with its hidden members taken out: "
            "read the records one by one, or with a query");
    }
    if (!answer.text) {
        return std::nullopt;
    }
    // With no stripped text returned, the answer keeps the text it has.
    if (auto stripped = options_.owners->withoutHidden(path, *answer.text)) {
        answer.text = makeText(std::move(*stripped));
    }
    return std::nullopt;
}

}  // namespace kl::store
