/*
 * Checks how the app's settings are built from defaults, a JSON file and the command line, and
 * which inputs are refused. Most tests go through `load`, which turns a list of words into an argv
 * for `loadConfig`; a few hand JSON text straight to `readConfigText` with a fresh AppConfig.
 * Files are written by `writeFile` under fixed names in the temp directory, and the test that
 * wrote one removes it. Most refusals are rows of one table run by a single parameterized test,
 * while token files and overlapping stores have row tables of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app_config.h"
#include "app/config_files.h"

using namespace kl;

namespace {

// Owns the words and the pointer array over them. The pointers lead into `words`, so an Args must
// outlive the call that reads `argv`, `words` must not change after construction, and a copy would
// still point into the original's strings.
struct Args {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    // The loop reads the member, not `w`, which is empty once it has been moved from.
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        // The program name takes slot 0, as in a real argv, so an empty word list still gives an
        // argc of 1.
        argv.push_back("knightline");
        for (const auto& s : words) {
            argv.push_back(s.c_str());
        }
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

// `args` is a named local so that its strings stay alive until `loadConfig` has returned.
// `defaultFile` is passed on as the third argument, apart from any `--config` among the words.
std::expected<AppConfig, std::string> load(std::vector<std::string> words,
                                           const std::string& defaultFile = "") {
    Args args(std::move(words));
    return loadConfig(args.argc(), args.argv.data(), defaultFile);
}

// Returns the full path, ready to use as an option's value. A file already there under that name
// is replaced, so two tests that may run at once need different names.
std::string writeFile(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / name;
    // Binary mode keeps `\r\n` as written on each platform. The temporary stream closes at the end
    // of the statement, so the text is in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

TEST(AppConfig, DefaultsToTheLocalStoreWithFiveGameStores) {
    // A default file that does not exist is no error and leaves no warning, unlike a missing file
    // named with `--config`, which the `missing_config` case expects to be refused.
    const auto config = load({}, "/nonexistent/knightline.json");
    // The streamed `error()` is evaluated only when the assertion fails, which is just when there
    // is an error to read.
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->mainLink, "http://127.0.0.1:8787/users/");
    // Has to be an ASSERT: `front()` and `back()` on an empty vector would be undefined.
    ASSERT_EQ(config->gameDatabases.size(), 5u);
    EXPECT_EQ(config->gameDatabases.front(), "http://127.0.0.1:8787/games1/");
    EXPECT_EQ(config->gameDatabases.back(), "http://127.0.0.1:8787/games5/");
    EXPECT_EQ(config->collationLocale, "en_US");
    EXPECT_FALSE(config->profile.has_value());
    EXPECT_FALSE(config->storeToken.has_value());
    EXPECT_TRUE(config->warnings.empty());
    EXPECT_FALSE(config->help.has_value());
}

TEST(AppConfig, CommandLineOverridesTheFile) {
    const std::string file = writeFile(
        "kl_config_test.json",
        R"({"store": "http://10.0.0.5:9000", "collationLocale": "sv_SE", "storeToken": "from-file"})");
    {
        // The file is loaded alone first, to show that its values do take effect. Without this,
        // the second load could pass even if the file were ignored.
        const auto config = load({"--config", file});
        ASSERT_TRUE(config) << config.error();
        // The store address in the file has no closing slash, the one on the command line below
        // has one, and both must give exactly one slash before `users/`.
        EXPECT_EQ(config->mainLink, "http://10.0.0.5:9000/users/");
        EXPECT_EQ(config->collationLocale, "sv_SE");
        EXPECT_EQ(config->storeToken, "from-file");
    }
    // The line ends in `\r\n` and a second line follows, so the expected token also shows that
    // just the first line counts, without its ending.
    const std::string token = writeFile("kl_config_token.txt", "s3cr3t-token\r\nnot the token\n");
    const auto config =
        load({"--config", file, "--store", "https://127.0.0.1:1234/", "--collation-locale", "de_DE",
              "--profile", "alice", "--screenshot", "x.png", "--size", "540x960", "--screen",
              "menu", "--store-token-file", token});
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->mainLink, "https://127.0.0.1:1234/users/");
    // One `--store` sets the account store and the game stores together. Index 2 is the third game
    // store, and the numbering in the addresses starts at 1, hence `games3`.
    EXPECT_EQ(config->gameDatabases[2], "https://127.0.0.1:1234/games3/");
    EXPECT_EQ(config->collationLocale, "de_DE");
    EXPECT_EQ(config->profile, "alice");
    EXPECT_EQ(config->screenshot, "x.png");
    EXPECT_EQ(config->width, 540);
    EXPECT_EQ(config->height, 960);
    EXPECT_EQ(config->screen, "menu");
    // The token file wins over the `storeToken` key of the JSON file, which held `from-file`.
    EXPECT_EQ(config->storeToken, "s3cr3t-token");
    std::filesystem::remove(file);
    std::filesystem::remove(token);
}

TEST(AppConfig, AnUnknownKeyIsAWarningThatNamesItAndItsLikelyKey) {
    // One key is a near miss of `store`, the other is like no key the tests use. Neither stops the
    // load; each gives one warning.
    const std::string file =
        writeFile("kl_config_typo.json", R"({"stroe": "http://10.0.0.5/", "colour": 3})");
    const auto config = load({"--config", file});
    ASSERT_TRUE(config) << config.error();
    ASSERT_EQ(config->warnings.size(), 2u);
    // The warnings are not in file order: `colour` is expected first although `stroe` is written
    // first.
    EXPECT_NE(config->warnings[0].find("unknown key \"colour\""), std::string::npos);
    EXPECT_NE(config->warnings[1].find("unknown key \"stroe\" (did you mean \"store\"?)"),
              std::string::npos)
        << config->warnings[1];
    // The warning also names the file, so that a player with several of them knows which one to
    // mend.
    EXPECT_NE(config->warnings[1].find(file), std::string::npos);
    EXPECT_EQ(config->mainLink, "http://127.0.0.1:8787/users/");  // the typo set nothing
    std::filesystem::remove(file);
}

TEST(AppConfig, AdUnitsComeFromTheFileAndTheCommandLineOverTheDefaults) {
    // Each unit takes another route: the banner is set by the file alone, the interstitial by the
    // command line alone, and the rewarded one by both, where `r2` from the command line must win
    // over `r`.
    const std::string file =
        writeFile("kl_config_ads.json", R"({"bannerId": "/srv/ads/banner", "rewardedId": "r"})");
    const auto config =
        load({"--config", file, "--interstitial-id", "inter", "--rewarded-id", "r2"});
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->adUnits.bannerId, "/srv/ads/banner");
    EXPECT_EQ(config->adUnits.interstitialId, "inter");
    EXPECT_EQ(config->adUnits.rewardedId, "r2");
    std::filesystem::remove(file);

    const auto defaults = load({});
    ASSERT_TRUE(defaults) << defaults.error();
    EXPECT_EQ(defaults->adUnits.bannerId, "house-banner");
    EXPECT_EQ(defaults->adUnits.interstitialId, "house-interstitial");
    EXPECT_EQ(defaults->adUnits.rewardedId, "test-rewarded");
    AppConfig config2;
    // A number where a string belongs is refused, not turned into text or skipped with a warning
    // as an unknown key would be.
    EXPECT_FALSE(readConfigText(R"({"bannerId": 5})", config2).has_value());
    EXPECT_FALSE(load({"--show-ad", "popup"}));
}

TEST(AppConfig, AdPacingComesFromTheFileOverTheDefaults) {
    AppConfig defaults;
    EXPECT_EQ(defaults.adPacing.minimumInterval, 180.0);
    EXPECT_EQ(defaults.adPacing.quietAfterLogin, 60.0);
    AppConfig config;
    // Whole JSON numbers are accepted for these floating-point fields, and 0 is a valid span. Both
    // values have an exact floating-point form, so plain equality is enough below.
    ASSERT_TRUE(readConfigText(R"({"fullScreenAdInterval": 300, "quietAfterLogin": 0})", config));
    EXPECT_EQ(config.adPacing.minimumInterval, 300.0);
    EXPECT_EQ(config.adPacing.quietAfterLogin, 0.0);
    EXPECT_TRUE(config.warnings.empty());
    // One value is below the lowest allowed, the other is a string instead of a number.
    for (const char* bad : {R"({"quietAfterLogin": -1})", R"({"fullScreenAdInterval": "3m"})"}) {
        // A fresh config for each text, so that nothing from one attempt can affect the next.
        AppConfig c;
        EXPECT_FALSE(readConfigText(bad, c).has_value()) << bad;
    }
}

// One input that must be refused. `name` becomes both the test's name and part of a file name, so
// it must be unique and made of letters, digits and underscores. A null `fileText` means that no
// file is written, so such a case must not use `@FILE`.
struct ErrorCase {
    const char* name;
    std::vector<std::string> words;  // "@FILE" stands for a file holding `fileText`
    const char* fileText;
    const char* message;  // a part of the error text
};

// GoogleTest finds this by the argument's namespace, so it must stay beside ErrorCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class AppConfigError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AppConfigError, IsRefusedWithAMessageThatSaysWhat) {
    const ErrorCase& c = GetParam();
    // The case's name is part of the file name, so cases run side by side do not overwrite each
    // other's file.
    const std::string file =
        c.fileText != nullptr ? writeFile(std::string("kl_config_") + c.name, c.fileText) : "";
    // The parameter is const and shared, so the placeholder is replaced in a copy.
    std::vector<std::string> words = c.words;
    for (std::string& w : words) {
        if (w == "@FILE") {
            w = file;
        }
    }
    const auto config = load(words);
    ASSERT_FALSE(config) << c.name;
    // Only a part of the message is compared, so a case can pin down the words that matter and
    // leave the rest free.
    EXPECT_NE(config.error().find(c.message), std::string::npos) << config.error();
    // A secret the file holds never shows in a message.
    EXPECT_EQ(config.error().find("s3cr3t"), std::string::npos) << config.error();
    // The path is empty when the case wrote no file.
    if (!file.empty()) {
        std::filesystem::remove(file);
    }
}

// In `syntax`, the second line is `  "x" 1}`: two spaces, three characters of key and one space
// put the `1` at column 7, where a colon was due. `secret_in_bad_string` breaks off inside the
// token, where a message quoting the text would give it away. In the raw strings, `\r\n` and `\t`
// are JSON escapes, so the control characters appear only after parsing; the message must show
// them as `\x0d\x0a`. Port 99999 is above the highest port, 65535. `/dev/zero` has no end, so
// reading it to the end would never finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigError,
    ::testing::Values(
        ErrorCase{"syntax",
                  {"--config", "@FILE"},
                  "{\"store\": \"http://a/\",\n  \"x\" 1}",
                  "line 2, column 7: syntax error"},
        ErrorCase{"secret_in_bad_string",
                  {"--config", "@FILE"},
                  "{\"storeToken\": \"s3cr3t\x01\"}",
                  "line 1, column"},
        ErrorCase{"not_an_object", {"--config", "@FILE"}, "[1, 2]", "one JSON object"},
        ErrorCase{"game_store_is_the_account_store",
                  {"--config", "@FILE"},
                  R"({"mainLink": "http://s/users/", "gameDatabases": ["http://s/g1/",
                      "http://s/g2/", "http://s/users/", "http://s/g4/", "http://s/g5/"]})",
                  "the game store http://s/users/ and the account store http://s/users/ overlap"},
        ErrorCase{"few_game_stores",
                  {"--config", "@FILE"},
                  R"({"gameDatabases": ["http://a/"]})",
                  "at least five"},
        ErrorCase{"file_store_scheme",
                  {"--config", "@FILE"},
                  R"({"store": "127.0.0.1:8787"})",
                  "\"store\" must be an http:// or https:// address"},
        ErrorCase{"file_game_store_scheme",
                  {"--config", "@FILE"},
                  R"({"gameDatabases": ["http://a/1/", "http://a/2/", "ftp://a/3/",
                                        "http://a/4/", "http://a/5/"]})",
                  "\"ftp://a/3/\""},
        ErrorCase{"file_collation",
                  {"--config", "@FILE"},
                  R"({"collationLocale": "qq_ZZ"})",
                  "unknown collation locale \"qq_ZZ\""},
        ErrorCase{"token_wrong_type",
                  {"--config", "@FILE"},
                  R"({"storeToken": 42})",
                  "\"storeToken\" must be a non-empty string"},
        ErrorCase{"missing_config",
                  {"--config", "/nonexistent/file.json"},
                  nullptr,
                  "cannot read /nonexistent/file.json"},
        ErrorCase{"store_scheme",
                  {"--store", "ftp://10.0.0.5/"},
                  nullptr,
                  "--store must be an http:// or https:// address"},
        ErrorCase{"store_no_host", {"--store", "http://"}, nullptr, "--store must be"},
        ErrorCase{"collation",
                  {"--collation-locale", "xx_QQ"},
                  nullptr,
                  "unknown collation locale \"xx_QQ\""},
        ErrorCase{"unknown_option", {"--no-such-option"}, nullptr, "--no-such-option"},
        ErrorCase{"option_without_value", {"--store"}, nullptr, "--store"},
        ErrorCase{"size_short", {"--size", "540"}, nullptr, "--size must be WIDTHxHEIGHT"},
        ErrorCase{"size_zero", {"--size", "0x0"}, nullptr, "--size must be WIDTHxHEIGHT"},
        ErrorCase{"screen", {"--screen", "lobby"}, nullptr, "lobby"},
        ErrorCase{"profile", {"--profile", "../x"}, nullptr, "profile name"},
        ErrorCase{"token_file_missing",
                  {"--store-token-file", "/nonexistent/token"},
                  nullptr,
                  "token file /nonexistent/token: cannot be read"},
        ErrorCase{"store_with_space", {"--store", "http://a b/"}, nullptr, "--store must be"},
        ErrorCase{"file_store_with_line_end",
                  {"--config", "@FILE"},
                  R"({"store": "http://a/\r\nX-Admin: yes"})",
                  "\"http://a/\\x0d\\x0aX-Admin: yes\""},
        ErrorCase{"main_link_with_tab",
                  {"--config", "@FILE"},
                  R"({"mainLink": "http://a/us\ters/"})",
                  "\"mainLink\" must be"},
        ErrorCase{"game_store_with_space",
                  {"--config", "@FILE"},
                  R"({"gameDatabases": ["http://a/1/", "http://a/2/", "http://a/ 3/",
                                        "http://a/4/", "http://a/5/"]})",
                  "each of \"gameDatabases\" must be"},
        ErrorCase{"store_with_query", {"--store", "http://a/?x="}, nullptr, "--store must be"},
        ErrorCase{"store_bad_port", {"--store", "http://a:99999/"}, nullptr, "--store must be"},
        ErrorCase{"token_in_file_with_space",
                  {"--config", "@FILE"},
                  R"({"storeToken": "s3cr3t token"})",
                  "\"storeToken\" must be one line of printable characters without spaces"},
        ErrorCase{"config_is_a_device",
                  {"--config", "/dev/zero"},
                  nullptr,
                  "/dev/zero is not a regular file"},
        ErrorCase{
            "config_is_a_directory", {"--config", "/tmp"}, nullptr, "/tmp is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The app reads a token file as the store server does: the first line without its line
// ending, printable and without spaces.
TEST(AppConfig, TokenFileIsItsFirstLinePrintableAndWithoutSpaces) {
    struct Row {
        const char* text;
        const char* token;  // nullptr: refused
    };
    // One line ending is removed, and `\r` counts as part of it only right before `\n`. So
    // `s3cr3t\r` keeps its `\r` and is refused, and `s3cr3t\r\r\n` loses one `\r` and is refused
    // for the other. A byte order mark and the delete character 0x7f are not printable and are
    // refused too.
    const Row rows[] = {
        {"s3cr3t", "s3cr3t"},
        {"s3cr3t\n", "s3cr3t"},
        {"s3cr3t\r\n", "s3cr3t"},
        {"s3cr3t\nsecond line\n", "s3cr3t"},
        {"", nullptr},
        {"\n", nullptr},
        {"\r\n", nullptr},
        {" s3cr3t\n", nullptr},
        {"s3cr3t \n", nullptr},
        {"s3c r3t\n", nullptr},
        {"s3cr3t\t\n", nullptr},
        {"s3cr3t\r", nullptr},
        {"s3cr3t\r\r\n", nullptr},
        {"\xef\xbb\xbfs3cr3t\n", nullptr},
        {"s3cr3t\x7f\n", nullptr},
    };
    const std::string file = writeFile("kl_config_token_rows.txt", "");
    for (const Row& row : rows) {
        // Truncating matters because one file serves all rows: a short text must not leave the end
        // of a longer one behind it. The stream closes here, before the load reads the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << row.text;
        const auto config = load({"--store-token-file", file}, "");
        if (row.token != nullptr) {
            // `PrintToString` shows line endings and control bytes as escapes, without which
            // several rows would look alike in a failure.
            ASSERT_TRUE(config) << testing::PrintToString(row.text) << config.error();
            EXPECT_EQ(config->storeToken, row.token);
        } else {
            ASSERT_FALSE(config) << testing::PrintToString(row.text);
            // The whole message is compared, so it cannot contain any of the refused token.
            EXPECT_EQ(config.error(),
                      "token file " + file +
                          ": the token must be one line of printable characters without spaces");
        }
    }
    std::filesystem::remove(file);
}

// Spellings of one address: the guard compares where the requests go, not the text.
TEST(AppConfig, AGameStoreThatOverlapsTheAccountStoreIsRefused) {
    struct Row {
        const char* gameStore;
        bool refused;
    };
    const Row rows[] = {
        {"HTTP://127.0.0.1:8787/users/", true},
        {"http://LocalHost:8787/users/", true},
        {"http://localhost.:8787/users/", true},
        {"http://127.0.0.1:8787/%75sers/", true},
        {"http://127.0.0.1:8787/users", true},
        {"http://127.0.0.1:8787//users//", true},
        {"http://127.0.0.1:8787/games1/../users/", true},
        {"http://127.0.0.1:8787/", true},              // holds the account store
        {"http://127.0.0.1:8787/users/games/", true},  // inside it
        {"http://user@127.0.0.1:8787/users/", true},
        {"http://127.0.0.1:8787/users2/", false},
        {"http://127.0.0.1:8787/Users/", false},
        {"http://127.0.0.1:8788/users/", false},
        {"http://10.0.0.5:8787/users/", false},
    };
    for (const Row& row : rows) {
        AppConfig config;
        applyStoreUrl(config, "http://127.0.0.1:8787/");
        // Four harmless stores plus the row's own make the required five, so that only an overlap
        // can cause a refusal. The file sets no `mainLink`, so the account store is the default
        // one.
        const std::string text = std::string(R"({"gameDatabases": ["http://127.0.0.1:8787/g1/",
            "http://127.0.0.1:8787/g2/", "http://127.0.0.1:8787/g3/", "http://127.0.0.1:8787/g4/", ")") +
                                 row.gameStore + "\"]}";
        const std::string file = writeFile("kl_config_overlap.json", text);
        const auto loaded = load({"--config", file});
        // Removed before the checks, because a failing ASSERT leaves the test at once.
        std::filesystem::remove(file);
        if (!row.refused) {
            EXPECT_TRUE(loaded) << row.gameStore << ": " << loaded.error();
            continue;
        }
        ASSERT_FALSE(loaded) << row.gameStore;
        // The message quotes the game store as the file spells it, not in the form used for
        // comparing.
        EXPECT_NE(loaded.error().find(std::string("the game store ") + row.gameStore +
                                      " and the account store http://127.0.0.1:8787/users/"),
                  std::string::npos)
            << loaded.error();
    }
    // The default port is the port.
    const std::string file = writeFile(
        "kl_config_ports.json",
        R"({"mainLink": "http://s/users/", "gameDatabases": ["http://s:80/users/", "http://s/2/",
            "http://s/3/", "http://s/4/", "http://s/5/"]})");
    EXPECT_FALSE(load({"--config", file}));
    std::filesystem::remove(file);
}

TEST(AppConfig, AConfigurationFileIsAtMostOneMebibyte) {
    // The padding is spaces inside otherwise valid JSON, so size is the only ground for refusal.
    // The padding alone fills the limit, and the 22 other characters take the file past it.
    const std::string file =
        writeFile("kl_config_large.json",
                  "{\"store\": \"http://a/\"" + std::string(kMaxConfigFileBytes, ' ') + "}");
    const auto config = load({"--config", file});
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find("larger than 1 MiB"), std::string::npos) << config.error();
    std::filesystem::remove(file);
}

// A key of megabytes: the warning stays one short line, and a near miss still gets its
// suggestion.
TEST(AppConfig, UnknownKeyWarningsStayShort) {
    AppConfig config;
    // 4 << 20 is 4,194,304 characters. That is over the limit for a file, but `readConfigText` is
    // given the text directly and accepts it.
    const std::string huge(4 << 20, 's');
    std::string text = "{\"" + huge + "\": 1, \"stroe\": 1";
    // The `zz` keys come after both s keys in the text and in the alphabet, so the long key and
    // the near miss are among the first ten either way.
    for (int i = 0; i < 30; ++i) {
        text += ", \"zz" + std::to_string(i) + "\": 1";
    }
    ASSERT_TRUE(readConfigText(text + "}", config));
    // There are 32 unknown keys: the long one, `stroe` and thirty `zz` keys. Ten get a warning of
    // their own and the eleventh warning counts the other 22.
    ASSERT_EQ(config.warnings.size(), 11u);
    for (const std::string& warning : config.warnings) {
        // Holds for the long key as well, so a warning can quote only a piece of it.
        EXPECT_LT(warning.size(), 120u);
    }
    EXPECT_EQ(config.warnings.back(), "22 more unknown keys, ignored");
    // Searches all warnings, so the test does not depend on where the suggestion stands.
    const bool suggested = std::ranges::any_of(config.warnings, [](const std::string& w) {
        return w.find("\"stroe\" (did you mean \"store\"?)") != std::string::npos;
    });
    EXPECT_TRUE(suggested);
}

TEST(AppConfig, HelpListsTheOptions) {
    // Asking for help is a successful load with `help` filled in, not an error.
    const auto config = load({"--help"});
    ASSERT_TRUE(config) << config.error();
    ASSERT_TRUE(config->help.has_value());
    EXPECT_NE(config->help->find("--store-token-file"), std::string::npos);
}

}  // namespace
