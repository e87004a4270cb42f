// knightline-store with owned collections: the key travels in its header, the verifiers live
// beside the database and outside the records.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::store::testing {
namespace {

using namespace std::chrono_literals;
using kl::testing::startStore;

// Three kinds of member follow from this: others may write isInGame, Password is shown to its
// owner only, and Coins, in neither list, can be read by others but written only by the owner.
constexpr std::string_view kRules =
    R"({"users": {"open": ["isInGame"], "hidden": ["Password"], "registers": true}})";
const std::string kKey(64, 'c');

TEST(OwnedStoreServer, TheKeyWritesAndItsVerifierStaysOutOfTheRecords) {
    kl::testing::ScratchDirectory scratch{"kl_store_owners"};
    const auto rules = scratch.path() / "owners.json";
    // The temporary stream closes at the end of this statement, so the rules are on disk before
    // the server starts and reads them.
    std::ofstream(rules) << kRules;
    const auto db = scratch.path() / "store.db";
    auto server = startStore(db, {"--owners", rules.string()});
    ASSERT_TRUE(server) << server.error();
    Connection connection(server->port);
    const std::string withKey = "X-Owner-Key: " + kKey + "\r\n";
    // The create-only header makes this a registration: it stores the record and binds the name
    // ann to the key. The later writes depend on it.
    connection.send(requestText("PUT", "/users/ann.json", R"({"Password":"h","Coins":1})",
                                withKey + "If-None-Match: *\r\n"));
    EXPECT_EQ(connection.receive().status, 200u);
    connection.send(requestText("PUT", "/users/ann/Coins.json", "2", withKey));
    EXPECT_EQ(connection.receive().status, 200u);

    const Answer keyless = connection.request("PUT", "/users/ann/Coins.json", "3");
    EXPECT_EQ(keyless.status, 403u);
    EXPECT_NE(keyless.body.find("X-Owner-Key"), std::string::npos) << keyless.body;
    EXPECT_EQ(connection.request("PUT", "/users/ann/isInGame.json", "true").status, 200u);
    // Without the key the read is not refused; the record comes back with Password left out. The
    // same read with the key gets it.
    EXPECT_EQ(connection.request("GET", "/users/ann.json").body, R"({"Coins":2,"isInGame":true})");
    connection.send(requestText("GET", "/users/ann.json", {}, withKey));
    EXPECT_EQ(connection.receive().body, R"({"Password":"h","Coins":2,"isInGame":true})");

    const auto verifiers = std::filesystem::path(db.string() + ".owners");
    ASSERT_TRUE(std::filesystem::exists(verifiers));
    EXPECT_EQ(
        std::filesystem::status(verifiers).permissions() & std::filesystem::perms::others_read,
        std::filesystem::perms::none);
    std::ifstream in(verifiers);
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    // Eight characters are enough to search for, so a key kept only in part would be found as
    // well.
    EXPECT_EQ(kept.find(kKey.substr(0, 8)), std::string::npos) << kept;
}

TEST(OwnedStoreServer, ABadRulesFileIsAUsageError) {
    kl::testing::ScratchDirectory scratch{"kl_store_owners_bad"};
    const auto rules = scratch.path() / "owners.json";
    // A collection's rules must be an object; a list in their place keeps the server from
    // starting.
    std::ofstream(rules) << R"({"users": ["Password"]})";
    auto server = startStore(scratch.path() / "store.db", {"--owners", rules.string()});
    EXPECT_FALSE(server);
}

}  // namespace
}  // namespace kl::store::testing
