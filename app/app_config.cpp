#include "app/app_config.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

void applyStoreUrl(AppConfig& config, std::string url) {
    if (url.empty() || url.back() != '/')
        url += '/';
    config.storeUrl = url;
    config.MainLink = url + "users/";
    config.GameDatabases.clear();
    for (int i = 1; i <= 5; ++i)
        config.GameDatabases.push_back(url + "games" + std::to_string(i) + "/");
}

std::optional<std::string> readConfigText(const std::string& jsonText, AppConfig& config) {
    const nlohmann::json j = nlohmann::json::parse(jsonText, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return "not a JSON object";
    auto text = [&](const char* key, std::string& out) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end())
            return std::nullopt;
        if (!it->is_string() || it->get<std::string>().empty())
            return std::string("\"") + key + "\" must be a non-empty string";
        out = it->get<std::string>();
        return std::nullopt;
    };
    std::string store;
    if (auto e = text("store", store))
        return e;
    if (!store.empty())
        applyStoreUrl(config, store);
    if (auto e = text("mainLink", config.MainLink))
        return e;
    if (auto e = text("collationLocale", config.collationLocale))
        return e;
    if (auto e = text("bannerId", config.adUnits.bannerId))
        return e;
    if (auto e = text("interstitialId", config.adUnits.interstitialId))
        return e;
    if (auto e = text("rewardedId", config.adUnits.rewardedId))
        return e;
    if (auto it = j.find("gameDatabases"); it != j.end()) {
        if (!it->is_array() || it->size() < 5)
            return "\"gameDatabases\" must list at least five addresses";
        config.GameDatabases.clear();
        for (const auto& g : *it) {
            if (!g.is_string() || g.get<std::string>().empty())
                return "\"gameDatabases\" must hold addresses";
            config.GameDatabases.push_back(g.get<std::string>());
        }
    }
    return std::nullopt;
}

ConfigResult loadConfig(int argc, const char* const* argv, AppConfig& config,
                        const std::string& defaultConfigFile) {
    if (config.MainLink.empty())
        applyStoreUrl(config, config.storeUrl);

    CLI::App cli{"Knightline: chess for two devices that play through a record store."};
    std::string configFile = defaultConfigFile;
    std::string store, profile, screenshot, size;
    cli.add_option("--config", configFile, "Configuration file (JSON)");
    cli.add_option(
        "--store", store,
        "Store server address: accounts at <URL>users/, games at <URL>games1/ to games5/");
    cli.add_option("--profile", profile,
                   "Profile (one per device) to use; default: the first one not in use");
    cli.add_option("--collation-locale", config.collationLocale,
                   "Locale for ordering user names; both devices must use the same")
        ->capture_default_str();
    cli.add_option("--screenshot", screenshot,
                   "Draw one screen offscreen to this PNG file and exit");
    cli.add_option("--size", size, "Window or picture size, WIDTHxHEIGHT");
    cli.add_option("--screen", config.screen, "Screen for --screenshot")
        ->check(CLI::IsMember({"login", "menu", "match"}))
        ->capture_default_str();
    std::string bannerId, interstitialId, rewardedId;
    cli.add_option("--banner-id", bannerId,
                   "Banner ad unit: a house-ad set's name or a folder of PNG files");
    cli.add_option("--interstitial-id", interstitialId,
                   "Interstitial ad unit: a house-ad set's name or a folder of PNG files");
    cli.add_option("--rewarded-id", rewardedId,
                   "Rewarded ad unit: a house-ad set's name or a folder of PNG files");
    cli.add_option("--show-ad", config.showAd, "For --screenshot: an ad shown over the screen")
        ->check(CLI::IsMember({"banner", "interstitial", "rewarded"}));
    cli.add_flag("--print-store-url", config.printStoreUrl,
                 "Print the configured store address and exit");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        const int code = cli.exit(e, out, err);
        return {false, code, out.str() + err.str()};
    }

    // The file first, then what the command line says explicitly.
    const std::string collation = config.collationLocale;
    const bool collationGiven = cli.count("--collation-locale") > 0;
    const bool fileGiven = cli.count("--config") > 0;
    if (!configFile.empty()) {
        std::ifstream in(configFile);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            if (auto error = readConfigText(text.str(), config))
                return {false, 2, "knightline: " + configFile + ": " + *error + "\n"};
            config.configFile = configFile;
        } else if (fileGiven) {
            return {false, 2, "knightline: cannot read " + configFile + "\n"};
        }
    }
    if (collationGiven)
        config.collationLocale = collation;
    if (!store.empty())
        applyStoreUrl(config, store);
    if (!profile.empty()) {
        if (profile.find('/') != std::string::npos || profile == "." || profile == "..")
            return {false, 2, "knightline: a profile name cannot contain '/'\n"};
        config.profile = profile;
    }
    if (!screenshot.empty())
        config.screenshot = screenshot;
    for (auto [given, unit] : {std::pair{&bannerId, &config.adUnits.bannerId},
                               std::pair{&interstitialId, &config.adUnits.interstitialId},
                               std::pair{&rewardedId, &config.adUnits.rewardedId}}) {
        if (!given->empty())
            *unit = *given;
    }
    if (!size.empty()) {
        int w = 0, h = 0;
        char x = 0, rest = 0;
        std::istringstream in(size);
        if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || in >> rest || w < 16 || h < 16 ||
            w > 16384 || h > 16384)
            return {false, 2, "knightline: --size must be WIDTHxHEIGHT, like 540x960\n"};
        config.width = w;
        config.height = h;
    }
    return {true, 0, ""};
}
