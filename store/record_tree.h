#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/answer_memory.h"
#include "store/answer_stream.h"
#include "store/index_declarations.h"
#include "store/key_path.h"
#include "store/query.h"
#include "store/writer_first_mutex.h"

namespace kl::store {

// One step of a write, as applied to the tree and to the database alike.
struct Change {
    enum class Kind { EraseSubtree, Put };
    Kind kind;
    std::string key;    // storage key
    std::string value;  // compact JSON, for Put
};

// What one write does: its changes, all inside the subtree of `scope`.
struct WritePlan {
    std::string scope;
    std::vector<Change> changes;
};

// A read's answer: its text whole, or a stream for a large one.
struct Answer {
    Text text;
    std::shared_ptr<AnswerStream> stream;
    std::string etag;     // the value's entity tag; empty for a query's answer
    bool isNull = false;  // nothing is stored there
};

// Why a query is not answered: its status (400 or 503) and the reason.
struct QueryRefusal {
    unsigned status = 400;
    std::string reason;
};

// The entity tag of the value at a path, and whether nothing is stored there.
struct CurrentTag {
    std::string etag;
    bool isNull = true;
};

// The store's content in memory, served to readers while the writer commits.
//
// Documents are kept whole at the key they were written to, and a key holds a document or
// children, never both: no stored key is an ancestor of another. So:
// - a write to a key replaces the key's whole subtree;
// - a write below a stored document changes that document: the member at the remaining path is
//   set (or removed), keeping the place of the members around it; a value on the way that is
//   not an object becomes an object that holds only the path. A document larger than
//   kSplitSize is first split into one document per member, so that a write costs what it
//   writes, not the size of the document it lands in;
// - a read answers the document at the key, or the part of an ancestor document at the rest of
//   the path, or else the key's subtree assembled into nested objects, or null.
//
// Reads may run on any thread. plan() and apply() belong to the single writer, which waits
// only for the reads in progress (a subtree read holds the lock only to take a snapshot of its
// documents): readers arriving after it wait for it. A small assembled subtree is kept until a
// write touches it, so readers of an unchanged tree share one text; a large one is streamed
// from its snapshot.
//
// Queries on a subtree by a member use the index the declarations name for that collection
// and member, kept up to date by apply(), so that a query costs about what it answers; the
// children of a declared collection are kept one document each, however they were written, so
// that each has its place in the indexes. An order by an undeclared member is answered only
// for a collection of at most kMaxScannedChildren, by going through them. Orders by key or by
// value use an index built on first use, the least used going first when kMaxIndexes are
// kept or the index memory runs out.
class RecordTree {
  public:
    // `answerMemory`: the bytes that answers built for readers may hold at once;
    // `indexMemory`: the bytes indexes may take (declared ones are kept even beyond it).
    explicit RecordTree(std::size_t answerMemory = kDefaultAnswerMemory,
                        IndexDeclarations declarations = IndexDeclarations::defaults(),
                        std::size_t indexMemory = kDefaultIndexMemory);
    ~RecordTree();
    RecordTree(const RecordTree&) = delete;
    RecordTree& operator=(const RecordTree&) = delete;

    // Fills the tree from storage at start, before any reader runs. Keys in ascending order
    // load fastest.
    void load(std::string key, std::string value);

    // The value at `path` ("null" when nothing is stored there); an error when the answer
    // would take more memory than answers may hold now.
    std::expected<Answer, std::string> read(const KeyPath& path) const;

    // Builds every declared index, before the store answers; the rest of the time they are
    // built when first used.
    void buildDeclaredIndexes();

    // The writes that lay out loaded declared collections one document per child, where a
    // document holds one (stored before it was declared, or by an older store): each writes
    // the value that is there again. For the start, before the store answers.
    std::vector<std::pair<KeyPath, std::string>> collectionsToSplit() const;

    // The children of `path` that `query` selects, as one object (or, shallow, each child's
    // name with true or its scalar value). An order by an undeclared member of a collection
    // of at most kMaxScannedChildren is answered only when `mayScan` agrees.
    std::expected<Answer, QueryRefusal> query(
        const KeyPath& path, const Query& query,
        const std::function<bool()>& mayScan = [] { return true; }) const;

    // The tag of the value at `path` now.
    CurrentTag currentTag(const KeyPath& path) const;

    // The changes that store `value` (compact JSON, not null) at `path`, or delete the
    // subtree when `value` is empty; computed against the current content.
    WritePlan plan(const KeyPath& path, std::optional<std::string_view> value) const;

    void apply(const std::vector<const Change*>& changes);

    std::size_t documentCount() const;
    std::size_t indexCount() const;
    std::size_t indexMemoryUsed() const;
    AnswerMemory& answerMemory() const { return answerMemory_; }

    static constexpr std::size_t kSplitSize = 16 * 1024;
    // Larger answers are streamed.
    static constexpr std::size_t kStreamSize = 1 << 20;
    static constexpr std::size_t kMaxIndexes = 64;
    // A subtree of at least this many documents keeps its digest once it is asked for.
    static constexpr std::size_t kKeptDigestDocuments = 1024;
    static constexpr std::size_t kMaxKeptDigests = 64;
    static constexpr std::size_t kMaxScannedChildren = 10000;
    static constexpr std::size_t kDefaultIndexMemory = std::size_t{1} << 30;

  private:
    // The key is kept in the node as well as in the document: lookups then compare keys
    // without reaching into every document on the way.
    using Documents = std::map<std::string, Doc, std::less<>>;
    struct CachedTree {
        std::string key;
        Text text;
        std::string etag;
    };
    struct Index;
    struct Subtree {
        std::vector<Doc> documents;
        std::size_t size = 0;  // of the answer, about
    };

    std::optional<std::pair<Documents::const_iterator, std::size_t>> ancestorDocument(
        std::string_view key, std::size_t nameCount) const;
    std::pair<Documents::const_iterator, Documents::const_iterator> descendants(
        std::string_view key) const;
    bool hasDescendants(std::string_view key) const;
    std::expected<Answer, std::string> answerSubtree(
        std::string_view key, std::shared_lock<WriterFirstMutex>& lock) const;
    // The answer of a subtree's (or a query's) documents below `key`: whole, or streamed.
    std::expected<Answer, std::string> answerDocuments(Subtree subtree, std::string_view key,
                                                       std::string etag) const;
    // Tells the streams still sending documents that `changes` are about to let go of.
    void chargeStreams(const std::vector<const Change*>& changes);
    std::expected<Answer, std::string> answerMembers(std::string_view doc,
                                                     const Query& query) const;
    std::expected<Answer, std::string> answerShallow(std::string_view key) const;
    std::optional<SortValue> childValue(const Index& index, std::string_view child) const;
    // The same, given the child's own document, or null when it has none.
    std::optional<SortValue> childValue(const Index& index, std::string_view child,
                                        const Document* own) const;
    // The values of `child` in each index of its parent (`byName`, in that map's order), with
    // one lookup of its document.
    using IndexesByName = std::map<std::string, std::unique_ptr<Index>>;
    void childValues(const IndexesByName& byName, std::string_view child,
                     std::vector<std::optional<SortValue>>& values) const;
    // The index of the query's order at `key`: declared, or of key or value; null when the
    // index memory has no room for it.
    Index* indexFor(std::string_view key, const Query& query) const;
    void fillIndex(Index& index) const;
    // More children than `most` below `key`?
    bool hasMoreChildren(std::string_view key, std::size_t most) const;
    // Whether the children of `key` are too many to order without an index, counted at most
    // once a second per key: a client asking again and again costs no walk each time.
    bool tooManyToScan(std::string_view key) const;
    // The documents of the children `query` selects from `index`.
    Subtree selected(std::string_view key, const Index& index, const Query& query) const;
    // The changes of `plan` with each document that is or holds a declared collection put
    // down as one document per child of the collection.
    void splitCollections(WritePlan& plan) const;
    void putSplitting(std::string key, std::string_view value, std::vector<Change>& out) const;
    bool reserve(std::size_t size) const;
    std::optional<CachedTree> cachedTree(std::string_view key) const;
    void cacheTree(std::string_view key, const Answer& answer, std::uint64_t version) const;
    void forgetTreesOverlapping(std::string_view key);
    void eraseSubtree(const std::string& key);
    // Puts `doc` at its key; the document it replaces, or null.
    Doc putDocument(Doc doc);
    // The digest of the subtree below `key` (no document of its own; `first` to `last` its
    // documents): kept, or summed over its documents, then kept when they are many (or
    // `keep`). Under the lock, shared or not.
    ValueDigest subtreeDigest(std::string_view key, Documents::const_iterator first,
                              Documents::const_iterator last, bool keep = false) const;
    std::optional<ValueDigest> keptDigest(std::string_view key) const;
    // For apply(), before each change: the kept digests that the change makes wrong are
    // made right, or let go.
    void keepDigestsOfErase(const std::string& key);
    void keepDigestsOfPut(std::string_view key, const Document* before, const Document& after);
    // Adds `delta`, the change of the value at `key`, to the kept digests of its ancestors.
    void addToKeptAncestors(std::string_view key, ValueDigest delta);

    mutable WriterFirstMutex mutex_;
    Documents documents_;
    mutable AnswerMemory answerMemory_;
    mutable std::mutex cacheMutex_;
    mutable std::mutex largeMutex_;
    // Keys found with more children than may be scanned, and when.
    mutable std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> knownLarge_;
    mutable std::vector<CachedTree> cache_;
    mutable std::size_t nextCacheSlot_ = 0;
    std::atomic<std::uint64_t> treeVersion_{0};  // counts applied batches
    // Indexes by the key whose children they order, then by their order's name. Made by
    // readers (under the shared lock and indexMutex_), kept up to date by the writer.
    mutable std::mutex indexMutex_;
    mutable std::map<std::string, IndexesByName, std::less<>> indexes_;
    mutable std::uint64_t indexUses_ = 0;
    // The streamed answers that may still be sending, to charge what writes leave to them.
    mutable std::mutex streamsMutex_;
    mutable std::vector<std::weak_ptr<AnswerStream>> streams_;
    // The digests of large subtrees by their key, kept up to date by apply(), so that the tag of
    // a large collection costs no walk through its documents. Added by readers (under the
    // shared lock and digestMutex_) and by the writer.
    mutable std::mutex digestMutex_;
    mutable std::map<std::string, ValueDigest, std::less<>> keptDigests_;
    const IndexDeclarations declarations_;
    const std::size_t indexMemory_;
    mutable std::size_t indexBytes_ = 0;  // of every index; under indexMutex_ or the writer's lock
};

}  // namespace kl::store
