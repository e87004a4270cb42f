#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app_config.h"

namespace {

struct Args {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        argv.push_back("knightline");
        for (const auto& s : words) argv.push_back(s.c_str());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

std::string writeFile(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

TEST(AppConfig, DefaultsToTheLocalStoreWithFiveGameStores) {
    AppConfig config;
    Args args({});
    ASSERT_TRUE(
        loadConfig(args.argc(), args.argv.data(), config, "/nonexistent/knightline.json").run);
    EXPECT_EQ(config.MainLink, "http://127.0.0.1:8787/users/");
    ASSERT_EQ(config.GameDatabases.size(), 5u);
    EXPECT_EQ(config.GameDatabases.front(), "http://127.0.0.1:8787/games1/");
    EXPECT_EQ(config.GameDatabases.back(), "http://127.0.0.1:8787/games5/");
    EXPECT_EQ(config.collationLocale, "en_US");
    EXPECT_FALSE(config.profile.has_value());
}

TEST(AppConfig, CommandLineOverridesTheFile) {
    const std::string file = writeFile(
        "kl_config_test.json", R"({"store": "http://10.0.0.5:9000", "collationLocale": "sv_SE"})");
    {
        AppConfig config;
        Args args({"--config", file});
        ASSERT_TRUE(loadConfig(args.argc(), args.argv.data(), config, "").run);
        EXPECT_EQ(config.MainLink, "http://10.0.0.5:9000/users/");
        EXPECT_EQ(config.collationLocale, "sv_SE");
    }
    AppConfig config;
    Args args({"--config", file, "--store", "http://127.0.0.1:1234/", "--collation-locale", "de_DE",
               "--profile", "alice", "--screenshot", "x.png", "--size", "540x960", "--screen",
               "menu"});
    ASSERT_TRUE(loadConfig(args.argc(), args.argv.data(), config, "").run);
    EXPECT_EQ(config.MainLink, "http://127.0.0.1:1234/users/");
    EXPECT_EQ(config.GameDatabases[2], "http://127.0.0.1:1234/games3/");
    EXPECT_EQ(config.collationLocale, "de_DE");
    EXPECT_EQ(config.profile, "alice");
    EXPECT_EQ(config.screenshot, "x.png");
    EXPECT_EQ(config.width, 540);
    EXPECT_EQ(config.height, 960);
    EXPECT_EQ(config.screen, "menu");
    std::filesystem::remove(file);
}

TEST(AppConfig, AdUnitsComeFromTheFileAndTheCommandLineOverTheDefaults) {
    const std::string file =
        writeFile("kl_config_ads.json", R"({"bannerId": "/srv/ads/banner", "rewardedId": "r"})");
    AppConfig config;
    Args args({"--config", file, "--interstitial-id", "inter", "--rewarded-id", "r2"});
    ASSERT_TRUE(loadConfig(args.argc(), args.argv.data(), config, "").run);
    EXPECT_EQ(config.adUnits.bannerId, "/srv/ads/banner");
    EXPECT_EQ(config.adUnits.interstitialId, "inter");
    EXPECT_EQ(config.adUnits.rewardedId, "r2");
    std::filesystem::remove(file);

    AppConfig defaults;
    Args none({});
    ASSERT_TRUE(loadConfig(none.argc(), none.argv.data(), defaults, "/nonexistent/k.json").run);
    EXPECT_EQ(defaults.adUnits.bannerId, "house-banner");
    EXPECT_EQ(defaults.adUnits.interstitialId, "house-interstitial");
    EXPECT_EQ(defaults.adUnits.rewardedId, "test-rewarded");
    EXPECT_TRUE(readConfigText(R"({"bannerId": 5})", defaults).has_value());
    Args badAd({"--show-ad", "popup"});
    EXPECT_FALSE(loadConfig(badAd.argc(), badAd.argv.data(), defaults, "").run);
}

TEST(AppConfig, RefusesBadInputWithAMessage) {
    const std::string broken =
        writeFile("kl_config_broken.json", R"({"gameDatabases": ["only one"]})");
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "540"},     {"--size", "540x"},
        {"--size", "0x0"},     {"--screen", "lobby"},
        {"--profile", "../x"}, {"--no-such-option"},
        {"--config", broken},  {"--config", "/nonexistent/file.json"},
    };
    for (const auto& words : cases) {
        AppConfig config;
        Args args(words);
        const ConfigResult r = loadConfig(args.argc(), args.argv.data(), config, "");
        EXPECT_FALSE(r.run) << words.front() << " " << words.back();
        EXPECT_NE(r.exitCode, 0) << words.front();
        EXPECT_FALSE(r.message.empty()) << words.front();
    }
    std::filesystem::remove(broken);

    AppConfig config;
    Args help({"--help"});
    const ConfigResult r = loadConfig(help.argc(), help.argv.data(), config, "");
    EXPECT_FALSE(r.run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.message.find("--store"), std::string::npos);
}

}  // namespace
