/*
 * Checks the key-value settings, in memory and in a file, and the name ordering built on ICU. The
 * file tests open a second FileSettings on the same path to see what really reached the disk, and
 * remove the file afterwards. The ordering tests compare each pair both ways round, so a sign
 * error in either direction shows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/collation.h"
#include "platform/headless/memory_settings.h"
#include "platform/settings.h"

using namespace kl;

namespace {

// The process id keeps test runs going on at the same time from sharing a file.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(::getpid()) + ".json"))
        .string();
}

TEST(Settings, AbsentKeysReadAsZeroAndEmpty) {
    MemorySettings s;
    // An absent key and a stored 0 both read as 0; has() tells them apart.
    EXPECT_EQ(s.getInt("Sfx"), 0);
    EXPECT_FALSE(s.has("Sfx"));
    s.setString("LoginUsername", "zoë");
    EXPECT_EQ(s.getInt("LoginUsername"), 0);  // a string is no integer
    s.setInt("Music", -1);
    EXPECT_EQ(s.getInt("Music"), -1);
    s.remove("Music");
    EXPECT_FALSE(s.has("Music"));
}

TEST(Settings, FileKeepsValuesAcrossRunsAndWritesAtomically) {
    const std::string path = tempPath("kl-settings");
    // A file left by an earlier process with the same id would spoil the test. Removing a missing
    // file is no error.
    std::filesystem::remove(path);
    {
        FileSettings s(path);
        s.setInt("MatchesPlayed", 7);
        s.setString("LoginPassword", "$argon2id$v=19$...");
        // Removing an absent key must not count as a failed write.
        s.remove("nothing");
        EXPECT_TRUE(s.lastWriteOk());
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    FileSettings again(path);
    EXPECT_EQ(again.getInt("MatchesPlayed"), 7);
    EXPECT_EQ(again.getString("LoginPassword"), "$argon2id$v=19$...");
    std::filesystem::remove(path);
}

TEST(Settings, DamagedFileReadsAsEmpty) {
    const std::string path = tempPath("kl-settings-bad");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. It stops inside an array, and even the complete first pair is then not used.
    std::ofstream(path) << "{\"MatchesPlayed\": 3, \"x\": [";
    FileSettings s(path);
    EXPECT_FALSE(s.has("MatchesPlayed"));
    s.setInt("Sfx", -1);  // and the next write repairs it
    // The first object is still alive here, so setInt itself must have written the file.
    EXPECT_EQ(FileSettings(path).getInt("Sfx"), -1);
    std::filesystem::remove(path);
}

TEST(Collation, OrdersNamesTheSameWayEverywhere) {
    IcuCollator c("en_US");
    ASSERT_TRUE(c.ok());
    const struct {
        const char* a;
        const char* b;
    } before[] = {
        {"alice", "bob"}, {"alice", "Alice"},       // lower case first at equal letters
        {"Bob", "carl"},                            // letters before case
        {"Émile", "Eve"},                           // accents are secondary
        {"zoe", "Zoë"},   {"player10", "player2"},  // no numeric collation: "1" sorts before "2"
    };
    for (const auto& p : before) {
        EXPECT_LT(c.compare(p.a, p.b), 0) << p.a << " < " << p.b;
        EXPECT_GT(c.compare(p.b, p.a), 0) << p.b << " > " << p.a;
    }
    EXPECT_EQ(c.compare("same", "same"), 0);
}

TEST(Collation, DifferentNamesThatCollateEqualStillGetAStrictOrder) {
    IcuCollator c("en_US");
    const std::string composed = "Jos\xC3\xA9";     // é as one code point
    const std::string decomposed = "Jose\xCC\x81";  // e + combining acute
    // ICU treats these two spellings of the same name as equal, so a result other than zero needs
    // a further comparison. It must be antisymmetric, or sorting by it would be undefined.
    const int ab = c.compare(composed, decomposed);
    const int ba = c.compare(decomposed, composed);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ab, -ba);
}

}  // namespace
