/*
 * Checks the JSON text of account and match records in both directions. Session state is copied
 * into a User or GameUser, toJson writes it with members in a fixed order, and the parse functions
 * turn text back into a record plus a ReadResult. The expected texts are compared byte for byte,
 * so member order and spacing are part of what is tested. Tables of bodies then sort input into
 * Found, Missing and Failed. A match record is the stricter one: it must carry five members, while
 * an account may be an empty object.
 */
#include "records/record_json.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "session/own_records.h"
#include "tests/records/record_printers.h"

using namespace kl;

namespace {

class Records : public ::testing::Test {
  protected:
    SessionState session;
};

// With nothing assigned, the records show what SessionState starts with, including a round timer
// of 90 and a game code of "0" rather than empty text.
TEST_F(Records, MadeBeforeAnyLoginCarryTheStartValues) {
    EXPECT_EQ(toJson(ownAccountRecord(session)),
              R"({"Username":"default","enemyUsername":"default1","GameCode":"0",)"
              R"("isInGame":false,"Password":"","isLookingForGame":false,"Coins":0,)"
              R"("isOnline":false,"CurrentGameLink":""})");
    EXPECT_EQ(toJson(ownMatchRecord(session)),
              R"({"Username":"default","enemyUsername":"default1","isMyTurn":false,)"
              R"("CurrentPieceId":0,"FinalMoveRow":0,"FinalMoveColumn":0,"RoundTimer":90,)"
              R"("iLostNow":false,"playAgain":false,"currentMessage":""})");
}

// Every field from its own source: distinct values everywhere, so a crossed wire shows.
TEST_F(Records, TakeEachFieldFromItsSourceAsASnapshot) {
    session.username = "me";
    session.enemyUsername = "you";
    session.gameCode = "code";
    session.isInGame = true;
    session.isLookingForGame = false;
    session.currentGameLink = "http://127.0.0.1:8787/games3/";
    session.isMyTurn = true;
    session.currentPieceId = 11;
    session.finalMoveRow = 4;
    session.finalMoveColumn = 6;
    session.roundTimer = 37;
    session.password = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    session.coins = 1234;
    session.isOnline = true;
    session.iLostNow = false;
    session.playAgain = true;
    session.currentMessage = "Good game!";

    const User user = ownAccountRecord(session);
    const GameUser game = ownMatchRecord(session);
    // Changed after both records were taken: the expected texts below still hold false for each,
    // which fails if a record refers to the session instead of copying it.
    session.isLookingForGame = true;
    session.iLostNow = true;

    EXPECT_EQ(toJson(user),
              R"({"Username":"me","enemyUsername":"you","GameCode":"code","isInGame":true,)"
              R"("Password":"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA",)"
              R"("isLookingForGame":false,"Coins":1234,"isOnline":true,)"
              R"("CurrentGameLink":"http://127.0.0.1:8787/games3/"})");
    EXPECT_EQ(toJson(game),
              R"({"Username":"me","enemyUsername":"you","isMyTurn":true,"CurrentPieceId":11,)"
              R"("FinalMoveRow":4,"FinalMoveColumn":6,"RoundTimer":37,"iLostNow":false,)"
              R"("playAgain":true,"currentMessage":"Good game!"})");
}

TEST_F(Records, MatchRecordJustAfterATurnBegan) {
    session.username = "alice";
    session.enemyUsername = "bob";
    session.isMyTurn = true;
    // All three move fields at -1 must go out as numbers and not be dropped, since parseGameUser
    // refuses a match record that lacks one of them.
    session.currentPieceId = -1;
    session.finalMoveRow = -1;
    session.finalMoveColumn = -1;
    EXPECT_EQ(toJson(ownMatchRecord(session)),
              R"({"Username":"alice","enemyUsername":"bob","isMyTurn":true,)"
              R"("CurrentPieceId":-1,"FinalMoveRow":-1,"FinalMoveColumn":-1,"RoundTimer":90,)"
              R"("iLostNow":false,"playAgain":false,"currentMessage":""})");
}

TEST_F(Records, GameCodeIsEmptyForAPublicMatchAndTheCodeForAFriendlyOne) {
    session.gameCode = "";
    // The commas on both sides make the search match the whole member, so neither the start value
    // "0" nor a longer text can pass for an empty code.
    EXPECT_NE(toJson(ownAccountRecord(session)).find(R"(,"GameCode":"",)"), std::string::npos);
    session.gameCode = "chess club";
    EXPECT_NE(toJson(ownAccountRecord(session)).find(R"(,"GameCode":"chess club",)"),
              std::string::npos);
}

using test_support::PrintTo;

struct Escape {
    const char* name;
    std::string text;
    std::string json;
    // What reading the written text gives, when not `text` itself.
    std::optional<std::string> readBack = std::nullopt;
};

class Escapes : public ::testing::TestWithParam<Escape> {};

// Covers the quoting twice: jsonQuote on its own, then the text inside a full match record that is
// written and parsed. The full record is needed because parseGameUser refuses an object without
// its required members, and toJson writes those even for a blank record.
TEST_P(Escapes, QuoteAsJsonAndReadBack) {
    const Escape& e = GetParam();
    EXPECT_EQ(jsonQuote(e.text), e.json);
    GameUser record{};
    record.currentMessage = e.text;
    auto parsed = parseGameUser(toJson(record));
    ASSERT_EQ(parsed.result, ReadResult::Found);
    EXPECT_EQ(parsed.record.currentMessage, e.readBack.value_or(e.text));
}

// The control row gives its length of 4 because the string would otherwise end at the zero byte
// and lose the `z`. Bytes below 0x20 are escaped, by a short form where JSON has one, while 0x7F
// and valid UTF-8 stay raw. The lone 0xFF turns into the three bytes of U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Strings, Escapes,
    ::testing::Values(Escape{"plain", "Hi!", R"("Hi!")"},
                      Escape{"quote_backslash", R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
                      Escape{"short_escapes", "a\nb\tc\rd\be\f", R"("a\nb\tc\rd\be\f")"},
                      Escape{"control", std::string("\x01\x1f\0z", 4), R"("\u0001\u001f\u0000z")"},
                      Escape{"utf8_kept", "Zo\xC3\xAB \xE2\x99\x9E", "\"Zo\xC3\xAB \xE2\x99\x9E\""},
                      Escape{"del_kept", "\x7f", "\"\x7f\""},
                      // Not UTF-8: replaced, so that the text stays valid JSON.
                      Escape{"invalid_utf8", "a\xFF", "\"a\xEF\xBF\xBD\"", "a\xEF\xBF\xBD"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Records, RoundTripEveryField) {
    User user{};
    user.Username = "Zo\xC3\xAB \"q\"";
    user.enemyUsername = "a b/c.d%e";
    user.GameCode = "";
    user.isInGame = true;
    user.Password = std::nullopt;
    user.isLookingForGame = true;
    // Both extremes of int make the trip, INT_MIN here and INT_MAX in the second pass below, to
    // show that no digit or sign is lost.
    user.Coins = INT_MIN;
    user.isOnline = true;
    user.CurrentGameLink = "";
    auto parsedUser = parseUser(toJson(user));
    ASSERT_EQ(parsedUser.result, ReadResult::Found);
    // None went out as empty text.
    user.Password = "";
    EXPECT_EQ(parsedUser.record, user);
    user.Password = "hash";
    user.CurrentGameLink = "http://127.0.0.1:8787/games2/";
    user.Coins = INT_MAX;
    EXPECT_EQ(parseUser(toJson(user)).record, user);

    GameUser game{};
    game.Username = "alice";
    game.enemyUsername = "bob";
    game.isMyTurn = true;
    game.CurrentPieceId = 15;
    game.FinalMoveRow = 1;
    game.FinalMoveColumn = 8;
    game.RoundTimer = 89;
    game.iLostNow = true;
    game.playAgain = true;
    game.currentMessage = "Well played\n";
    auto parsedGame = parseGameUser(toJson(game));
    ASSERT_EQ(parsedGame.result, ReadResult::Found);
    EXPECT_EQ(parsedGame.record, game);
}

// Records written by other clients: members missing, extra, in another order, spaced.
TEST_F(Records, ReadingTakesDefaultsForMissingMembersNotTheSharedState) {
    // Holds the five required members plus a name; `extra`, nested null included, is skipped
    // instead of failing the read.
    auto parsed = parseGameUser(R"( { "RoundTimer" : 12, "extra" : [1, {"x": null}],
                                      "FinalMoveColumn" : -1, "FinalMoveRow" : -1,
                                      "CurrentPieceId" : 3, "isMyTurn" : true,
                                      "Username" : "bob" } )");
    ASSERT_EQ(parsed.result, ReadResult::Found);
    EXPECT_EQ(parsed.record.Username, "bob");
    EXPECT_EQ(parsed.record.enemyUsername, "");
    EXPECT_EQ(parsed.record.RoundTimer, 12);
    EXPECT_EQ(parsed.record.CurrentPieceId, 3);
    EXPECT_TRUE(parsed.record.isMyTurn);
    EXPECT_FALSE(parsed.record.iLostNow);
    EXPECT_FALSE(parsed.record.playAgain);
    EXPECT_EQ(parsed.record.currentMessage, "");

    // No member of an account record is required, so an empty object is a record of defaults,
    // unlike an empty body, which counts as Missing.
    auto user = parseUser("{}");
    ASSERT_EQ(user.result, ReadResult::Found);
    EXPECT_EQ(user.record, User{});
    EXPECT_EQ(user.record.Username, "");  // not the session start value "default"
}

TEST_F(Records, NullTextReadsAsEmptyOrNone) {
    // Null does not end up the same in all three: Username is plain text and becomes empty, while
    // the two optional members stay without a value. Written out again, the password would be
    // empty text.
    auto user = parseUser(R"({"Username":null,"Password":null,"CurrentGameLink":null})");
    ASSERT_EQ(user.result, ReadResult::Found);
    EXPECT_EQ(user.record.Username, "");
    EXPECT_FALSE(user.record.Password.has_value());
    EXPECT_FALSE(user.record.CurrentGameLink.has_value());
    // Null is accepted for the message, though it is refused for numbers and flags.
    auto game = parseGameUser(R"({"isMyTurn":false,"CurrentPieceId":-1,"FinalMoveRow":-1,)"
                              R"("FinalMoveColumn":-1,"RoundTimer":90,"currentMessage":null})");
    EXPECT_EQ(game.result, ReadResult::Found);
}

struct Body {
    const char* name;
    std::string text;
    ReadResult expected;
};

class UserBodies : public ::testing::TestWithParam<Body> {};

TEST_P(UserBodies, ReadAs) {
    const Body& b = GetParam();
    EXPECT_EQ(parseUser(b.text).result, b.expected);
}

// The limits of Coins are those of a 32-bit int: 2147483647 is read, 2147483648 fails rather than
// wrapping. 18446744073709551616 is 2 to the 64th, too big even for an unsigned 64-bit integer.
// 1e2 equals 100 but is written as a floating-point number, so it fails like 1.5. A JSON null or
// an empty body means no record; other non-objects are failures.
INSTANTIATE_TEST_SUITE_P(
    Texts, UserBodies,
    ::testing::Values(
        Body{"empty", "", ReadResult::Missing}, Body{"null", " null\n", ReadResult::Missing},
        Body{"object", R"({"Coins":-100})", ReadResult::Found},
        Body{"int_max", R"({"Coins":2147483647})", ReadResult::Found},
        Body{"int_min", R"({"Coins":-2147483648})", ReadResult::Found},
        Body{"array", "[]", ReadResult::Failed}, Body{"string", R"("x")", ReadResult::Failed},
        Body{"number", "42", ReadResult::Failed}, Body{"false", "false", ReadResult::Failed},
        Body{"truncated", R"({"Username":"bob","Coins":5)", ReadResult::Failed},
        Body{"trailing", R"({} {})", ReadResult::Failed},
        Body{"not_json", "<html>502</html>", ReadResult::Failed},
        Body{"bad_utf8", "{\"Username\":\"\xC3\"}", ReadResult::Failed},
        Body{"coins_string", R"({"Coins":"5"})", ReadResult::Failed},
        Body{"coins_fraction", R"({"Coins":1.5})", ReadResult::Failed},
        Body{"coins_exponent", R"({"Coins":1e2})", ReadResult::Failed},
        Body{"coins_over", R"({"Coins":2147483648})", ReadResult::Failed},
        Body{"coins_under", R"({"Coins":-2147483649})", ReadResult::Failed},
        Body{"coins_huge", R"({"Coins":18446744073709551616})", ReadResult::Failed},
        Body{"coins_null", R"({"Coins":null})", ReadResult::Failed},
        Body{"bool_as_number", R"({"isOnline":1})", ReadResult::Failed},
        Body{"bool_as_string", R"({"isInGame":"true"})", ReadResult::Failed},
        Body{"name_as_number", R"({"Username":7})", ReadResult::Failed},
        Body{"password_as_bool", R"({"Password":false})", ReadResult::Failed},
        Body{"link_as_object", R"({"CurrentGameLink":{}})", ReadResult::Failed}),
    [](const auto& info) { return info.param.name; });

// The members a match record cannot do without, as an object left open for more.
const std::string kRequired =
    R"({"isMyTurn":true,"CurrentPieceId":-1,"FinalMoveRow":-1,"FinalMoveColumn":-1,)"
    R"("RoundTimer":90)";

// A whole match record without the member `name`.
std::string without(const std::string& name) {
    // The appended text adds a name and closes the object that kRequired leaves open, so erasing
    // works on a complete record and what remains is still valid JSON.
    auto object = nlohmann::ordered_json::parse(kRequired + R"(,"Username":"bob"})");
    object.erase(name);
    return object.dump();
}

class GameUserBodies : public ::testing::TestWithParam<Body> {};

TEST_P(GameUserBodies, ReadAs) {
    const Body& b = GetParam();
    EXPECT_EQ(parseGameUser(b.text).result, b.expected);
}

// Rows such as `turn_as_string` append a key that kRequired already has: isMyTurn comes first as
// true, then as "true". The read must fail, so an earlier good value does not hide a bad later
// one. `a_user_record` shows that an account found where a match record is expected is not taken
// for one.
INSTANTIATE_TEST_SUITE_P(
    Texts, GameUserBodies,
    ::testing::Values(
        Body{"null", "null", ReadResult::Missing},
        Body{"only_the_required", kRequired + "}", ReadResult::Found},
        Body{"empty_object", "{}", ReadResult::Failed},
        Body{"a_user_record",
             R"({"Username":"a","enemyUsername":"b","GameCode":"0",)"
             R"("Password":null,"Coins":0,"CurrentGameLink":null})",
             ReadResult::Failed},
        Body{"no_turn", without("isMyTurn"), ReadResult::Failed},
        Body{"no_piece", without("CurrentPieceId"), ReadResult::Failed},
        Body{"no_row", without("FinalMoveRow"), ReadResult::Failed},
        Body{"no_column", without("FinalMoveColumn"), ReadResult::Failed},
        Body{"no_timer", without("RoundTimer"), ReadResult::Failed},
        Body{"turn_as_string", kRequired + R"(,"isMyTurn":"true"})", ReadResult::Failed},
        Body{"timer_as_bool", kRequired + R"(,"RoundTimer":true})", ReadResult::Failed},
        Body{"piece_as_float", kRequired + R"(,"CurrentPieceId":-1.0})", ReadResult::Failed},
        Body{"piece_as_null", kRequired + R"(,"CurrentPieceId":null})", ReadResult::Failed},
        Body{"message_as_array", kRequired + R"(,"currentMessage":["hi"]})", ReadResult::Failed},
        Body{"lost_as_null", kRequired + R"(,"iLostNow":null})", ReadResult::Failed}),
    [](const auto& info) { return info.param.name; });

// Username is good and comes before the bad Coins, yet it must not survive: a failed read gives
// back a record equal to a fresh User, not a half-filled one.
TEST(RecordRead, FailedReadLeavesABlankRecord) {
    auto parsed = parseUser(R"({"Username":"bob","Coins":"lots"})");
    EXPECT_EQ(parsed.result, ReadResult::Failed);
    EXPECT_EQ(parsed.record, User{});
}

}  // namespace
