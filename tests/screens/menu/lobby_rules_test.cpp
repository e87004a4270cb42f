// The lobby's rules on data alone: coin bands and titles, the name scan, the leaderboard's
// reading and order, and the pairing test.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/collation.h"
#include "records/record_json.h"
#include "screens/menu/account_rows.h"
#include "screens/menu/coin_bands.h"
#include "screens/menu/leaderboard.h"
#include "screens/menu/name_scan.h"
#include "screens/menu/pairing.h"
#include "screens/menu/rank_order.h"
#include "session/own_records.h"

using namespace kl;

namespace {

TEST(CoinBands, TitlesFollowTheBands) {
    // The rows stand on both sides of each band edge, such as 999 and 1000, so an edge moved by
    // one coin fails. The ends are open: a negative count falls in band 0, and a very large one
    // stays in band 4.
    const struct {
        int coins;
        int band;
        const char* title;
    } rows[] = {
        {-100, 0, " (Beginner)"},     {0, 0, " (Beginner)"},   {999, 0, " (Beginner)"},
        {1000, 1, " (Amateur)"},      {1999, 1, " (Amateur)"}, {2000, 2, " (Intermediate)"},
        {2999, 2, " (Intermediate)"}, {3000, 3, " (Master)"},  {3999, 3, " (Master)"},
        {4000, 4, " (Pro)"},          {1000000, 4, " (Pro)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.coins);
        EXPECT_EQ(coinBand(row.coins), row.band);
        EXPECT_STREQ(rankTitle(row.coins), row.title);
    }
    EXPECT_EQ(coinsWithTitle(1200), "Coins: 1200 (Amateur)");
}

// Names are stored from index 1, so the buffer has one element more than the limit and element 0
// is left out of the result. With a count of 2 the result is elements 1 and 2.
std::vector<std::string> scan(const std::string& text) {
    std::vector<std::string> names(kMaxScannedNames + 1);
    const int count = scanNames(text, names);
    return {names.begin() + 1, names.begin() + 1 + count};
}

TEST(NameScan, FindsRecordKeysInTextOrder) {
    const std::string thirty(30, 'x');
    // A record starts where a colon is followed by an opening brace, and its name is the text
    // before that, back to the opening quote. Names come in the order of the text, so zed stays
    // before amy. The limit of thirty counts characters: 29 letters and one two-byte é are kept as
    // 31 bytes, and the second é is cut. With no opening quote the first character is lost as if
    // it were the quote, so "ab" gives "b".
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    } rows[] = {
        {"empty store", "null", {}},
        {"no record start", R"({"a":1,"b":"x"})", {}},
        {"two records in key order",
         R"({"zed":{"Coins":1,"x":2},"amy":{"Coins":3,"x":4}})",
         {"zed", "amy"}},
        {"thirty characters read whole", "{\"" + thirty + "\":{\"Coins\":1,\"x\":0}}", {thirty}},
        {"longer keys cut to thirty", "{\"" + thirty + "yz\":{\"Coins\":1,\"x\":0}}", {thirty}},
        {"cut by characters, not bytes",
         "{\"" + std::string(29, 'a') + "\xC3\xA9\xC3\xA9\":{}}",
         {std::string(29, 'a') + "\xC3\xA9"}},
        {"no quotes before the record", ":{}", {""}},
        {"no opening quote: from position 0", "ab\":{}", {"b"}},
        {"a record inside a record is found too", R"({"a":{"b":{}}})", {"a", "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(scan(row.text), row.names);
    }
}

TEST(NameScan, ATextWithoutQuotesIsScannedInOnePass) {
    std::string text;
    // Every repeat is a record start with no quote before it, so a search back for a quote that
    // began afresh each time would run to the start of the text. There are also far more starts
    // than can be stored, so the result is full and holds empty names.
    for (int i = 0; i < 200000; ++i) {
        text += ":{";
    }
    const std::vector<std::string> names = scan(text);  // quadratic, this would take minutes
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxScannedNames));
    EXPECT_EQ(names.front(), "");
}

TEST(NameScan, StoresAtMostTenThousandNames) {
    std::string text = "{";
    // Five records more than fit. The numbers start at 0, so the last name kept is u9999 and
    // u10000 to u10004 are dropped.
    for (int i = 0; i < kMaxScannedNames + 5; ++i) {
        text += "\"u" + std::to_string(i) + "\":{\"Coins\":1,\"x\":0},";
    }
    // Replaces the comma after the last record, which closes the object.
    text.back() = '}';
    const std::vector<std::string> names = scan(text);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kMaxScannedNames));
    EXPECT_EQ(names.back(), "u9999");
}

// Reads, sorts and numbers the entries as lines of text. The rank counter carries state from row
// to row, so it must be given each entry once and in sorted order: counts 9, 9, 5, 5, 1 give ranks
// 1, 1, 3, 3, 5.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    RankCounter ranks;
    for (const LeaderboardEntry& entry : leaderboardEntries(text)) {
        out.push_back(leaderboardLine(static_cast<int>(ranks.next(entry.coins)), entry));
    }
    return out;
}

// The leaderboard's order by its definition, the exchanges themselves (O(n²)): entry i is
// exchanged with every later entry that holds more coins, i from the first.
std::vector<std::size_t> rankOrderByExchanges(const std::vector<int>& coins) {
    // A copy is exchanged along with the indexes, so order[k] stays the original position of the
    // count now at c[k].
    std::vector<int> c = coins;
    std::vector<std::size_t> order(c.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
    // list, which the test below does pass in.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        for (std::size_t j = i + 1; j < c.size(); ++j) {
            // Strictly less, so equal counts are not exchanged with each other, yet they can still
            // change order. For 5, 5, 9 the first entry is exchanged with the last, which gives 9,
            // 5, 5 and the order 2, 1, 0: the two fives are now reversed.
            if (c[i] < c[j]) {
                std::swap(c[i], c[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
    return order;
}

TEST(Leaderboard, ReadsCoinsAfterEachNameAndSortsMostFirst) {
    // Each row gives a raw store text and the exact lines expected from it, so reading, order,
    // ranks and titles are checked together.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } rows[] = {
        {"most coins first",
         R"({"ann":{"Username":"ann","Coins":300,"isOnline":true},"bea":{"Username":"bea","Coins":4500,"isOnline":true},"cy":{"Username":"cy","Coins":700,"isOnline":true}})",
         {"1) bea - 4500 (Pro)", "2) cy - 700 (Beginner)", "3) ann - 300 (Beginner)"}},
        {"no Coins field shows 0, coins before any name are dropped",
         R"({"Coins":9,"ann":{"x":1},"bob":{"Coins":1200,"y":2}})",
         {"1) bob - 1200 (Amateur)", "2) ann - 0 (Beginner)"}},
        {"a negative count", R"({"ann":{"Coins":-50,"x":1}})", {"1) ann - -50 (Beginner)"}},
        // Equal counts are never exchanged directly: a and b both pass through position 1.
        // They share a rank.
        {"equal counts keep the exchange pattern's order and share a rank",
         R"({"a":{"Coins":5,"x":0},"b":{"Coins":5,"x":0},"c":{"Coins":9,"x":0}})",
         {"1) c - 9 (Beginner)", "2) b - 5 (Beginner)", "2) a - 5 (Beginner)"}},
        {"the count after a shared rank counts every row above it",
         R"({"a":{"Coins":9,"x":0},"b":{"Coins":9,"x":0},"c":{"Coins":5,"x":0},"d":{"Coins":5,"x":0},"e":{"Coins":1,"x":0}})",
         {"1) a - 9 (Beginner)", "1) b - 9 (Beginner)", "3) c - 5 (Beginner)",
          "3) d - 5 (Beginner)", "5) e - 1 (Beginner)"}},
        {"empty store", "null", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(lines(row.text), row.lines);
    }
}

// A record that passes the checks on its flags: online, looking and not in a game. A row of the
// pairing table then fails only for the one thing it changes. An empty code stands for a player
// who takes random opponents.
User looking(const std::string& name, int coins, const std::string& code = "") {
    User u{};
    u.Username = name;
    u.Coins = coins;
    u.GameCode = code;
    u.isLookingForGame = true;
    u.isOnline = true;
    return u;
}

TEST(PairingTest, EachRuleInItsOrder) {
    // The name rule compares in the collator's order, so the rows mean nothing unless it loaded;
    // hence the assertion before the table.
    IcuCollator collator("en_US");
    ASSERT_TRUE(collator.ok());
    // Takes the record by value, so the change is made to a copy and the row gets the altered one.
    auto with = [](User u, auto change) {
        change(u);
        return u;
    };
    const struct {
        const char* what;
        User record;
        // The values are the seeker's name, game code and coins, in that order. With an empty code
        // the bands must match; with a shared code they do not count, so 9000 coins pair with 10.
        // The name order holds in both cases: the record's name must sort after the seeker's, so
        // of two players looking at each other only one can claim.
        Seeker seeker;
        bool passes;
    } rows[] = {
        {"same band, name after", looking("bob", 500), {"alice", "", 200}, true},
        {"in a game",
         with(looking("bob", 500), [](User& u) { u.isInGame = true; }),
         {"alice", "", 200},
         false},
        {"not looking",
         with(looking("bob", 500), [](User& u) { u.isLookingForGame = false; }),
         {"alice", "", 200},
         false},
        {"offline",
         with(looking("bob", 500), [](User& u) { u.isOnline = false; }),
         {"alice", "", 200},
         false},
        {"own record", looking("alice", 200), {"alice", "", 200}, false},
        {"name sorts before", looking("alice", 200), {"bob", "", 500}, false},
        {"999 and 1000 never pair", looking("bob", 1000), {"alice", "", 999}, false},
        {"1000 and 999 never pair", looking("bob", 999), {"alice", "", 1000}, false},
        {"-100 and 0 share the lowest band", looking("bob", 0), {"alice", "", -100}, true},
        {"3999 and 4000 differ", looking("bob", 4000), {"alice", "", 3999}, false},
        {"4000 and 90000 share the top band", looking("bob", 90000), {"alice", "", 4000}, true},
        {"random seeker, friendly record", looking("bob", 500, "k1"), {"alice", "", 200}, false},
        {"same code, far coins", looking("bob", 9000, "k1"), {"alice", "k1", 10}, true},
        {"code differs in case only", looking("bob", 500, "K1"), {"alice", "k1", 200}, false},
        {"same code, name before", looking("alice", 500, "k1"), {"bob", "k1", 200}, false},
        // Culture order, not byte order: "alice" < "Bob" and "Émile" < "Zoe".
        {"lower case before a capital", looking("Bob", 500), {"alice", "", 200}, true},
        {"capital after lower case", looking("alice", 500), {"Bob", "", 200}, false},
        {"accented name sorts with its letter",
         looking("Zoe", 500),
         {"\xC3\x89mile", "", 200},
         true},
        {"accented name before Z", looking("\xC3\x89mile", 500), {"Zoe", "", 200}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(passesPairingTest(row.record, row.seeker, collator), row.passes);
    }
}

TEST(AccountRows, HostileMembersAreSkippedAndCountedTheRestRead) {
    const std::string bob = toJson(looking("bob", 500));
    // The game code alone is as long as the whole limit, so the record is over it whatever the
    // other fields take. It is otherwise well formed, which leaves its size as the only reason to
    // skip it.
    const std::string big = R"({"Username":"big","Coins":1,"GameCode":")" +
                            std::string(kMaxAccountBytes, 'x') + R"("})";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        // Counts the members passed over, and one bad member does not stop the reading: the row
        // with a number, a text for Coins and a Username that differs from its key skips three and
        // still reads bob. A member cut off by the end of the text counts as one.
        std::size_t skipped;
    } rows[] = {
        {"two accounts",
         "{\"bob\":" + bob + ",\"cy\":" + toJson(looking("cy", 1)) + "}",
         {"bob", "cy"},
         0},
        {"over 4 KB", "{\"big\":" + big + ",\"bob\":" + bob + "}", {"bob"}, 1},
        {"not an object, a wrong type, a Username not its key",
         R"({"a":5,"b":{"Username":"b","Coins":"many"},"c":{"Username":"zed"},"bob":)" + bob + "}",
         {"bob"},
         3},
        {"a nested record does not count as an account",
         R"({"x":{"Username":"x","inner":{"Username":"y"}}})",
         {"x"},
         0},
        {"cut short: the members before stand", "{\"bob\":" + bob + ",\"cy\":{\"Usern", {"bob"}, 1},
        {"empty store", "null", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const AccountRows read = readAccountRows(row.text);
        std::vector<std::string> names;
        for (const User& u : read.accounts) {
            names.push_back(u.Username);
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(read.skipped, row.skipped);
    }
}

TEST(Leaderboard, RankOrderIsTheExchangePatternsOnEveryOrder) {
    // Every arrangement of small counts with many ties, then long random ones.
    std::mt19937 random(7);
    // The generator has a fixed seed, so a failing round, named in the message, fails again on the
    // next run.
    for (int round = 0; round < 3000; ++round) {
        // The first 2000 rounds take lengths 0 to 8, the empty list and the single entry among
        // them. The rest take 200 to 249.
        const std::size_t n = round < 2000 ? round % 9 : 200 + round % 50;
        std::vector<int> coins(n);
        for (int& c : coins) {
            // Even rounds draw from -1 to 1, which makes ties very common; odd rounds draw from -1
            // to 38. The remainder is made an int before 1 is taken away, since an unsigned 0
            // would wrap round instead of giving -1.
            c = static_cast<int>(random() % (round % 2 == 0 ? 3 : 40)) - 1;
        }
        // Whole index lists are compared, not sorted counts, so equal counts in the wrong order
        // fail too.
        ASSERT_EQ(rankOrder(coins), rankOrderByExchanges(coins)) << "round " << round;
    }
}

}  // namespace

namespace {

TEST(SessionStart, RecordsBeforeAnyLoginCarryTheStartValuesAndLaterChangesDoNotTouchThem) {
    SessionState session;
    // Kept as the reference for the comparison after the session has been changed.
    const User atStart = ownAccountRecord(session);
    EXPECT_EQ(atStart.Username, "default");
    EXPECT_EQ(atStart.enemyUsername, "default1");
    EXPECT_EQ(atStart.GameCode, "0");
    EXPECT_FALSE(atStart.isInGame || atStart.isLookingForGame || atStart.isOnline);
    EXPECT_EQ(atStart.Coins, 0);
    EXPECT_FALSE(atStart.Password || atStart.CurrentGameLink);
    const GameUser matchAtStart = ownMatchRecord(session);
    EXPECT_EQ(matchAtStart.RoundTimer, 90);
    EXPECT_EQ(matchAtStart.CurrentPieceId, 0);
    EXPECT_FALSE(matchAtStart.isMyTurn || matchAtStart.iLostNow || matchAtStart.playAgain);

    // These values differ from the start values, so any of them leaking into a new session's
    // records would show.
    session.username = "alice";
    session.gameCode = "k";
    session.isInGame = session.isLookingForGame = session.isMyTurn = true;
    session.enemyUsername = "bob";
    session.currentPieceId = session.finalMoveRow = session.finalMoveColumn = 5;
    session.roundTimer = 3;
    session.currentGameLink = "http://x/";
    session.coins = 700;
    session.password = "hash";
    session.isOnline = true;
    session.iLostNow = session.playAgain = true;
    session.currentMessage = "Hi";
    // Built from a new session, not the changed one: this fails if start values were held
    // somewhere that the assignments above could reach.
    EXPECT_EQ(ownAccountRecord(SessionState{}), atStart);
    EXPECT_EQ(ownMatchRecord(SessionState{}), matchAtStart);
    // The changed session does give changed records, so the equalities above do not hold merely
    // because the session is ignored.
    EXPECT_EQ(ownAccountRecord(session).Username, "alice");
    EXPECT_EQ(ownMatchRecord(session).currentMessage, "Hi");
}

}  // namespace
