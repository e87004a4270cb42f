/*
 * Checks who may write and read records in owned collections, by sending requests through a real
 * handler, committer and in-memory database, without a network. OwnedStore builds that chain; its
 * registerAccount sends a create-only write that binds a name to a key, and later calls are judged
 * against that binding. Several tests read a record back with different keys to see what each
 * reader is shown. The last tests leave the handler out and check the rules themselves: how they
 * are parsed, how a path is placed among them, and that the packaged file equals the built-in
 * defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "store/committer.h"
#include "store/owner_keys.h"
#include "store/owner_rules.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"

namespace kl::store {
namespace {

// Both have the 64 characters of a well-formed key, so a refusal of kBobKey comes from whose it
// is; the short "abc" in the table below gets 400 instead of 403.
const std::string kAliceKey(64, 'a');
const std::string kBobKey(64, 'b');
// The tests look for "argon2id" in an answer to tell whether the password was shown, so that text
// must occur in no other member.
constexpr std::string_view kAccount =
    R"({"Username":"alice","Password":"$argon2id$secret","Coins":100,"isInGame":false,)"
    R"("enemyUsername":"","isLookingForGame":true,"CurrentGameLink":"","GameCode":7})";
constexpr std::string_view kMatch = R"({"isMyTurn":false,"iLostNow":false,"RoundTimer":90})";

// The handler with the packaged service's owned collections over an in-memory database.
class OwnedStore {
  public:
    explicit OwnedStore(bool owned = true, const std::string& keysFile = {})
        : tree_(kDefaultAnswerMemory, IndexDeclarations::defaults()) {
        storage_ = std::move(*SqliteStorage::open({":memory:", false}));
        committer_.emplace(tree_, *storage_);
        HandlerOptions options;
        if (owned) {
            options.owners = std::make_shared<const OwnerRules>(OwnerRules::defaults());
            auto keys = OwnerKeys::open(keysFile);
            // EXPECT is used because a fatal gtest ASSERT returns from the function, which does
            // not compile in a constructor.
            EXPECT_TRUE(keys) << keys.error();
            options.ownerKeys = std::make_shared<OwnerKeys>(std::move(*keys));
            // Shared with the handler, so that forgetOwner changes the very set the handler
            // consults.
            keys_ = options.ownerKeys;
        }
        handler_.emplace(tree_, *committer_, std::move(options));
    }

    // The text members are views, so what they point to must outlive the call. A key left out
    // reaches the handler as an empty view.
    struct Call {
        Method method;
        std::string_view target;
        std::string_view body = {};
        std::optional<std::string_view> key = std::nullopt;
        std::string_view ifNoneMatch = {};
    };
    Response call(const Call& c) {
        Request request{c.method, c.target, c.body, {}, {}, c.ifNoneMatch, false, {}};
        request.ownerKey = c.key ? *c.key : std::string_view{};
        std::optional<Response> answer;
        // The callback writes to a local, so the answer must come before handle returns; the check
        // below fails if it does not. Status 0 is then returned, which matches no expected status,
        // so the test goes on without reading an empty optional.
        handler_->handle(request, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(answer);
        return answer.value_or(errorResponse(0, ""));
    }
    // Registers `name` with `key` and an account record of its own.
    void registerAccount(std::string_view name, std::string_view key) {
        auto account = nlohmann::json::parse(kAccount);
        account["Username"] = name;
        const std::string target = "/users/" + std::string(name) + ".json";
        const std::string body = account.dump();
        // The "*" makes the write create-only, which is what binds the key. A failed ASSERT here
        // ends only this helper, not the calling test.
        const Response r = call({Method::Put, target, body, key, "*"});
        ASSERT_EQ(r.status, 200u) << r.text();
    }

    // `name`'s records as a store that kept no owners left them: no verifier.
    void forgetOwner(const std::string& name) { keys_->remove(name); }

  private:
    std::shared_ptr<OwnerKeys> keys_;
    // Declared before the members that are built on it: destruction runs in reverse, so the
    // handler goes first, then the committer, the storage and the tree.
    RecordTree tree_;
    std::unique_ptr<SqliteStorage> storage_;
    std::optional<Committer> committer_;
    std::optional<RequestHandler> handler_;
};

// Replaces the member, or adds it if the record has none, as with isOnline in a later test. The
// JSON library writes members back in sorted order, so the text can differ from the stored one by
// more than the edit. The turn hand-over below is accepted all the same, so member order does not
// count as a change.
std::string edited(std::string_view record, std::string_view member, nlohmann::json value) {
    auto json = nlohmann::json::parse(record);
    json[std::string(member)] = std::move(value);
    return json.dump();
}

TEST(OwnedCollections, WritesFollowTheOwnerAndTheOpenMembers) {
    // Each value differs from the stored record in one member, so the expected status hangs on
    // that member alone. isInGame and isMyTurn are open; Coins, Password and iLostNow are not, and
    // bob may not change them.
    const std::string claim = edited(kAccount, "isInGame", true);
    const std::string coins = edited(kAccount, "Coins", 1000000);
    const std::string password = edited(kAccount, "Password", "x");
    const std::string handOver = edited(kMatch, "isMyTurn", true);
    const std::string lost = edited(kMatch, "iLostNow", true);
    struct Case {
        const char* what;
        OwnedStore::Call call;
        unsigned status;
    };
    // Open members may be changed by others only in a record that exists: bob may set isMyTurn for
    // alice, yet cannot use it to create carol's record. One closed member refuses a whole patch,
    // as with isInGame and Password together. Writes to the whole collection or the root would
    // reach beyond one record, so even a registered key gets 403.
    const Case cases[] = {
        {"the owner rewrites its account",
         {Method::Put, "/users/alice.json", coins, kAliceKey},
         200},
        {"the owner writes a member",
         {Method::Put, "/users/alice/Coins.json", "5", kAliceKey},
         200},
        {"the owner writes its match record",
         {Method::Put, "/games1/alice.json", kMatch, kAliceKey},
         200},
        {"another claims the account whole",
         {Method::Put, "/users/alice.json", claim, kBobKey},
         200},
        {"another claims by member",
         {Method::Put, "/users/alice/enemyUsername.json", "\"bob\"", kBobKey},
         200},
        {"another patches open members",
         {Method::Patch, "/users/alice.json", R"({"isLookingForGame":false,"CurrentGameLink":"x"})",
          kBobKey},
         200},
        {"another hands the turn over",
         {Method::Put, "/games1/alice.json", handOver, kBobKey},
         200},
        {"another replaces the password whole",
         {Method::Put, "/users/alice.json", password, kBobKey},
         403},
        {"another changes the coins whole",
         {Method::Put, "/users/alice.json", coins, kBobKey},
         403},
        {"another writes the coins", {Method::Put, "/users/alice/Coins.json", "5", kBobKey}, 403},
        {"another patches a closed member",
         {Method::Patch, "/users/alice.json", R"({"isInGame":true,"Password":"x"})", kBobKey},
         403},
        {"another marks the match lost", {Method::Put, "/games1/alice.json", lost, kBobKey}, 403},
        {"another deletes the account", {Method::Delete, "/users/alice.json", {}, kBobKey}, 403},
        {"another deletes the match record",
         {Method::Delete, "/games1/alice.json", {}, kBobKey},
         403},
        {"another creates a record in one's name",
         {Method::Put, "/games1/carol.json", kMatch, kBobKey},
         403},
        {"another creates it by an open member",
         {Method::Put, "/games1/carol/isMyTurn.json", "true", kBobKey},
         403},
        {"a wrong key", {Method::Put, "/users/alice/Coins.json", "5", kBobKey}, 403},
        {"a key of another form", {Method::Put, "/users/alice/Coins.json", "5", "abc"}, 400},
        {"no key, a closed member", {Method::Put, "/users/alice/Coins.json", "5"}, 403},
        {"no key, an open member", {Method::Put, "/users/alice/isInGame.json", "true"}, 200},
        {"the owner deletes its match record",
         {Method::Delete, "/games1/alice.json", {}, kAliceKey},
         200},
        {"the whole collection", {Method::Put, "/users.json", "{}", kAliceKey}, 403},
        {"the root", {Method::Patch, "/.json", R"({"users":null})", kAliceKey}, 403},
        {"outside the owned collections", {Method::Put, "/other/x.json", "1"}, 200},
    };
    for (const Case& c : cases) {
        // Each case gets a new store, because some cases change or delete the records that others
        // start from.
        OwnedStore store;
        store.registerAccount("alice", kAliceKey);
        store.registerAccount("bob", kBobKey);
        // The key was bound by the write to users, yet it also counts in games1: the owner is the
        // name, across collections.
        ASSERT_EQ(store.call({Method::Put, "/games1/alice.json", kMatch, kAliceKey}).status, 200u);
        const Response r = store.call(c.call);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text();
        if (c.status == 403) {
            EXPECT_FALSE(nlohmann::json::parse(r.text()).value("error", "").empty()) << c.what;
        }
    }
}

TEST(OwnedCollections, TheRefusalSaysWhy) {
    OwnedStore store;
    store.registerAccount("alice", kAliceKey);
    const Response noKey = store.call({Method::Put, "/users/alice/Coins.json", "5"});
    EXPECT_NE(noKey.text().find("X-Owner-Key"), std::string_view::npos) << noKey.text();
    const Response wrong = store.call({Method::Put, "/users/alice/Coins.json", "5", kBobKey});
    EXPECT_NE(wrong.text().find("does not match"), std::string_view::npos) << wrong.text();
}

TEST(OwnedCollections, ThePasswordIsReadByItsOwnerOnly) {
    OwnedStore store;
    store.registerAccount("alice", kAliceKey);
    store.registerAccount("bob", kBobKey);
    // A hidden member does not turn a read into an error: the status stays 200 and only the text
    // is missing, even when the member itself is asked for.
    const auto hasPassword = [&](std::string_view target, std::optional<std::string_view> key) {
        const Response r = store.call({Method::Get, target, {}, key});
        EXPECT_EQ(r.status, 200u) << target << ": " << r.text();
        return r.text().find("argon2id") != std::string_view::npos;
    };
    EXPECT_TRUE(hasPassword("/users/alice.json", kAliceKey));
    EXPECT_TRUE(hasPassword("/users/alice/Password.json", kAliceKey));
    EXPECT_FALSE(hasPassword("/users/alice.json", kBobKey));
    EXPECT_FALSE(hasPassword("/users/alice.json", std::nullopt));
    EXPECT_FALSE(hasPassword("/users/alice/Password.json", kBobKey));
    // Reads above a single record leave the password out, even for a key that owns one of the
    // records inside.
    EXPECT_FALSE(hasPassword("/users.json", kAliceKey));
    EXPECT_FALSE(hasPassword("/.json", kAliceKey));
    EXPECT_FALSE(hasPassword("/users.json?orderBy=%22Coins%22&limitToLast=5", kAliceKey));
    // The rest of the record stays readable.
    const Response other = store.call({Method::Get, "/users/alice.json"});
    EXPECT_EQ(nlohmann::json::parse(other.text()).value("Coins", 0), 100);
    // A create-only registration of a taken name answers with the record as others see it.
    const Response taken = store.call({Method::Put, "/users/alice.json", kAccount, kBobKey, "*"});
    EXPECT_EQ(taken.status, 412u);
    EXPECT_EQ(taken.text().find("argon2id"), std::string_view::npos) << taken.text();
}

TEST(OwnedCollections, AClaimWrittenBackWholeAsReadKeepsThePassword) {
    // The opponent reads the account without its password (null) and writes it back
    // claimed: as read, without the member, or with the empty text a client writes for null.
    const std::function<void(nlohmann::json&)> forms[] = {
        [](nlohmann::json&) {},
        [](nlohmann::json& record) { record.erase("Password"); },
        [](nlohmann::json& record) { record["Password"] = ""; },
    };
    for (std::size_t form = 0; form < std::size(forms); ++form) {
        SCOPED_TRACE(form);
        OwnedStore store;
        store.registerAccount("alice", kAliceKey);
        const Response read = store.call({Method::Get, "/users/alice.json", {}, kBobKey});
        auto claimed = nlohmann::json::parse(edited(read.text(), "isInGame", true));
        forms[form](claimed);
        // A hidden member that is missing or empty in another's rewrite counts as untouched,
        // unlike the password "x" in the table above, which gets 403.
        const Response written =
            store.call({Method::Put, "/users/alice.json", claimed.dump(), kBobKey});
        ASSERT_EQ(written.status, 200u) << written.text();
        EXPECT_EQ(written.text().find("argon2id"), std::string_view::npos) << written.text();
        const auto stored = nlohmann::json::parse(
            store.call({Method::Get, "/users/alice.json", {}, kAliceKey}).text());
        EXPECT_EQ(stored.value("Password", ""), "$argon2id$secret");
        EXPECT_EQ(stored.value("isInGame", false), true);
    }
}

TEST(OwnedCollections, RegistrationKeepsTheVerifierOnce) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("owners_test_" + std::to_string(::getpid()) + ".owners");
    std::filesystem::remove(file);
    {
        OwnedStore store(true, file.string());
        store.registerAccount("alice", kAliceKey);
        // A second registration of the name, with another key or the same, changes nothing.
        EXPECT_EQ(store.call({Method::Put, "/users/alice.json", kAccount, kBobKey, "*"}).status,
                  412u);
        EXPECT_EQ(store.call({Method::Put, "/users/alice.json", kAccount, kAliceKey, "*"}).status,
                  412u);
        // Without a key nobody registers.
        EXPECT_EQ(
            store.call({Method::Put, "/users/carol.json", kAccount, std::nullopt, "*"}).status,
            403u);
        // Only a create-only write registers.
        EXPECT_EQ(store.call({Method::Put, "/users/carol.json", kAccount, kBobKey, "\"x\""}).status,
                  403u);
    }
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text.find(kAliceKey.substr(0, 16)), std::string::npos) << "the key itself is kept";
    // Only alice was bound, so one line is expected; the refused attempts for alice and carol must
    // have added none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    {
        // Kept across a restart: the key still writes, another still does not.
        OwnedStore store(true, file.string());
        // The new store's database is in memory and starts empty, so no record vouches for alice:
        // only the verifier read from the file can let this write through.
        EXPECT_EQ(store.call({Method::Put, "/games1/alice.json", kMatch, kAliceKey}).status, 200u);
        EXPECT_EQ(store
                      .call({Method::Put, "/games1/alice.json", edited(kMatch, "iLostNow", true),
                             kBobKey})
                      .status,
                  403u);
    }
    std::filesystem::remove(file);
}

// Accounts stored before owners were kept: the first key that rewrites one whole (its
// player's next login, which checks the password against the record it read) binds it.
TEST(OwnedCollections, ARecordStoredBeforeOwnersIsBoundByTheFirstWholeRewriteWithAKey) {
    OwnedStore store;
    store.registerAccount("alice", kAliceKey);
    store.forgetOwner("alice");
    const auto passwordShown = [&](std::optional<std::string_view> key) {
        const Response r = store.call({Method::Get, "/users/alice.json", {}, key});
        return r.text().find("argon2id") != std::string_view::npos;
    };
    EXPECT_TRUE(passwordShown(kAliceKey)) << "the device checks the password itself";
    EXPECT_FALSE(passwordShown(std::nullopt));
    // Neither a member write nor a patch binds it; nor a rewrite without a key.
    EXPECT_EQ(store.call({Method::Put, "/users/alice/Coins.json", "5", kAliceKey}).status, 403u);
    EXPECT_EQ(store.call({Method::Patch, "/users/alice.json", R"({"Coins":5})", kAliceKey}).status,
              403u);
    const std::string online = edited(kAccount, "isOnline", true);
    EXPECT_EQ(store.call({Method::Put, "/users/alice.json", online}).status, 403u);

    EXPECT_EQ(store.call({Method::Put, "/users/alice.json", online, kAliceKey}).status, 200u);
    // The same write that was refused above now passes, because the rewrite has bound the key. It
    // also sets Coins to 5, so the next whole write, which still carries 100, changes a closed
    // member and is refused to bob.
    EXPECT_EQ(store.call({Method::Put, "/users/alice/Coins.json", "5", kAliceKey}).status, 200u);
    EXPECT_EQ(store.call({Method::Put, "/users/alice.json", online, kBobKey}).status, 403u)
        << "bound: another key no longer binds it";
    EXPECT_FALSE(passwordShown(kBobKey));
}

TEST(OwnedCollections, AnOpenStoreIsUnchanged) {
    OwnedStore store(false);
    const std::string coins = edited(kAccount, "Coins", 5);
    EXPECT_EQ(store.call({Method::Put, "/users/alice.json", kAccount}).status, 200u);
    // Without rules in the options the key makes no difference: bob's write changes Coins, a
    // closed member elsewhere, and the collection read below shows the password.
    EXPECT_EQ(store.call({Method::Put, "/users/alice.json", coins, kBobKey}).status, 200u);
    const Response read = store.call({Method::Get, "/users.json"});
    EXPECT_NE(read.text().find("argon2id"), std::string_view::npos);
    EXPECT_EQ(store.call({Method::Delete, "/users/alice.json"}).status, 200u);
}

TEST(OwnerRulesFile, ParsesTheRulesAndRefusesOtherForms) {
    auto rules = OwnerRules::parse(
        R"({"a/users": {"open": ["x"], "hidden": ["p"], "registers": true}, "g": {}})");
    ASSERT_TRUE(rules) << rules.error();
    // The collection "a/users" takes the first two names, so bob is the owner and x the member; y
    // lies deeper and does not change that. The path "a" stops short of the collection and is
    // Above, since a write there could reach into it; "h" leads to none and is Free.
    const OwnedPlace place = rules->place(KeyPath{{"a", "users", "bob", "x", "y"}});
    EXPECT_EQ(place.kind, OwnedPlace::Kind::BelowRecord);
    EXPECT_EQ(place.owner, "bob");
    EXPECT_EQ(place.member, "x");
    EXPECT_TRUE(place.collection->registers);
    EXPECT_EQ(rules->place(KeyPath{{"a"}}).kind, OwnedPlace::Kind::Above);
    EXPECT_EQ(rules->place(KeyPath{{"h"}}).kind, OwnedPlace::Kind::Free);
    // Refused in turn: a list as the whole, a list as one collection's rules, a member name with a
    // slash, a misspelt setting, and one collection inside another, where the path u/v/x would
    // belong to both v and x.
    for (const char* bad : {"[]", R"({"u": []})", R"({"u": {"open": ["a/b"]}})",
                            R"({"u": {"opn": []}})", R"({"u": {}, "u/v": {}})"}) {
        EXPECT_FALSE(OwnerRules::parse(bad)) << bad;
    }
}

TEST(OwnerRulesFile, ThePackagedFileIsTheDefault) {
    const auto packaged = OwnerRules::readFile(KL_ASSETS_DIR "/../packaging/owners.json");
    ASSERT_TRUE(packaged) << packaged.error();
    const auto key = [](const OwnerRules& rules) {
        std::vector<std::tuple<std::vector<std::string>, std::vector<std::string>,
                               std::vector<std::string>, bool>>
            out;
        for (const OwnedCollection& c : rules.collections()) {
            out.emplace_back(c.path, c.open, c.hidden, c.registers);
        }
        // Sorting makes the order of the collections irrelevant, but the names inside each open
        // and hidden list must still be in the same order.
        std::ranges::sort(out);
        return out;
    };
    EXPECT_EQ(key(*packaged), key(OwnerRules::defaults()));
}

}  // namespace
}  // namespace kl::store
