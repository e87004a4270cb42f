#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_path.h"

// Owned collections: under an owned collection, the record `<collection>/<name>` belongs to
// the device that holds `<name>`'s owner key. Others may change only the record's open members
// and never see its hidden ones. This module says what a path is; the keys are owner_keys.h.
namespace kl::store {

struct OwnedCollection {
    std::vector<std::string> path;    // the collection's names from the root down
    std::vector<std::string> open;    // members that any device may change
    std::vector<std::string> hidden;  // members only the owner reads
    bool registers = false;  // a create-only PUT of a record here registers the owner's key

    bool isOpen(std::string_view member) const;
    bool isHidden(std::string_view member) const;
};

// Where a path falls.
struct OwnedPlace {
    enum class Kind {
        Free,        // outside every owned collection
        Above,       // the collection itself or a path holding it: many owners' records
        Record,      // <collection>/<name> itself
        BelowRecord  // <collection>/<name>/<member>/...
    };
    Kind kind = Kind::Free;
    const OwnedCollection* collection = nullptr;  // for Record and BelowRecord
    std::string owner;                            // <name>, for Record and BelowRecord
    std::string member;                           // the first name below the record
};

class OwnerRules {
  public:
    // From JSON text such as
    //   {"users": {"open": ["isInGame"], "hidden": ["Password"], "registers": true},
    //    "games": {"open": ["isMyTurn"]}}
    // collection paths to their rules; the reason when it is not of that form.
    static std::expected<OwnerRules, std::string> parse(std::string_view json);
    static std::expected<OwnerRules, std::string> readFile(const std::string& path);

    // The rules of the packaged service: accounts in `users`, matches in `games1` to `games5`.
    static OwnerRules defaults();

    OwnedPlace place(const KeyPath& path) const;

    // Whether an answer read at `path` holds hidden members of some record.
    bool coversHidden(const KeyPath& path) const;

    // `answer`, compact JSON read at `path` (a plain read or a query's answer at a
    // collection), without the hidden members of the records it holds; the member itself
    // reads as null. Nothing when there is nothing to take out.
    std::optional<std::string> withoutHidden(const KeyPath& path, std::string_view answer) const;

    const std::vector<OwnedCollection>& collections() const { return collections_; }

  private:
    std::vector<OwnedCollection> collections_;
};

// `updated`, a whole record written by a device that read `stored` without its hidden
// members, with those members put back as stored where it left them out or wrote them as
// it read them (null, or empty text).
std::string withHiddenKept(const OwnedCollection& collection, std::string_view stored,
                           std::string_view updated);

// Whether `updated`, a whole record written over `stored` by a device that does not own it,
// leaves every member other than the open ones as stored (compared as JSON values).
bool changesOnlyOpenMembers(const OwnedCollection& collection, std::string_view stored,
                            std::string_view updated);

}  // namespace kl::store
