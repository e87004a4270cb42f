/*
 * Builds one AppConfig from three layers, later ones winning: built-in defaults, the JSON file,
 * the command line. loadConfig parses the command line first, since it may name the file, then
 * reads the file into the config and only then lays the command line's values on top.
 * readConfigText checks the file key by key; unknown keys become warnings, while wrong values end
 * the load with an error text. applyStoreUrl serves all three layers, and each call replaces the
 * account and game addresses set before it. The check that the stores do not overlap comes last,
 * on the final addresses.
 */
#include "app/app_config.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <utility>

#include "app/config_files.h"
#include "platform/collation.h"
#include "platform/store_url.h"

namespace kl {

// Overwrites the account address and the whole list of game addresses, so finer settings must be
// applied after it. A base ending in "/chess" becomes "/chess/" and gives "/chess/users/" and
// "/chess/games1/" to "/chess/games5/".
void applyStoreUrl(AppConfig& config, std::string url) {
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    config.storeUrl = url;
    config.mainLink = url + "users/";
    config.gameDatabases.clear();
    for (int i = 1; i <= 5; ++i) {
        config.gameDatabases.push_back(url + "games" + std::to_string(i) + "/");
    }
}

// Where char is signed, bytes above 0x7f are negative and fail the test against the space too, so
// addresses with raw UTF-8 are refused there.
bool isStoreAddress(const std::string& url) {
    // Such characters end a request line or a header, or are cut off on the way.
    const bool plain = std::ranges::all_of(url, [](char c) { return c > ' ' && c != '\x7f'; });
    // Record addresses are the base followed by a name: a query or fragment would swallow it.
    return plain && url.find_first_of("?#") == std::string::npos && parseStoreUrl(url).has_value();
}

namespace {

// readConfigText warns about keys not in this list, so a new key needs an entry here as well as
// the code that reads it. unknownKeyWarning suggests the first near match in this order.
constexpr std::array<std::string_view, 10> kKeys = {
    "store",    "mainLink",       "gameDatabases", "collationLocale",      "storeToken",
    "bannerId", "interstitialId", "rewardedId",    "fullScreenAdInterval", "quietAfterLogin"};

// Edits (insert, delete, change, swap of neighbours) between two words: "stroe" is one
// away from "store".
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; row and
    // column 0 stand for an empty word, reached by i deletions or j insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Indexes above 1 keep the look back two characters inside both words. For "stroe" and
            // "store" at i = j = 4 the pairs "ro" and "or" are crossed, so d[4][4] is d[2][2] + 1
            // = 1, and the equal last letter keeps it at 1; two changes would have cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

constexpr std::size_t kSuggestWithin = 2;
constexpr std::size_t kMaxKeyWarnings = 10;
// Longer keys are cut in the warning: the file may hold a key of megabytes.
constexpr std::size_t kShownKeyLength = 40;

// Text from the file, fit for one line of a terminal.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kShownKeyLength)) {
        // The cast matters where char is signed: bytes of UTF-8 text would count as below the
        // space and be escaped. A line feed, 0x0a, comes out as the four characters \x0a.
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[(c >> 4) & 0xf];
            out += kHex[c & 0xf];
        } else {
            out += c;
        }
    }
    return text.size() > kShownKeyLength ? out + "..." : out;
}

std::string unknownKeyWarning(const std::string& key) {
    std::string warning = "unknown key \"" + shown(key) + "\"";
    for (std::string_view known : kKeys) {
        // Two words whose lengths differ by more than the distance cannot be within it:
        // this keeps a long key from costing its length times the key's.
        const std::size_t longer = std::max(key.size(), known.size());
        const std::size_t shorter = std::min(key.size(), known.size());
        if (longer - shorter <= kSuggestWithin && editDistance(key, known) <= kSuggestWithin) {
            warning += " (did you mean \"" + std::string(known) + "\"?)";
            break;
        }
    }
    return warning + ", ignored";
}

// "line 3, column 14: syntax error while parsing ...", without the text the parser last
// read (it may be part of a secret).
std::string describeParseError(const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    // Cuts the exception's id in front of the position, so the text starts with the line number.
    if (const auto at = what.find("parse error at "); at != std::string::npos) {
        what.erase(0, at + std::string_view("parse error at ").size());
    }
    if (const auto read = what.find("; last read: '"); read != std::string::npos) {
        // The text read may itself contain this marker, so the last one counts. The erase takes in
        // the closing quote and leaves "; expected ..."; when the parser names nothing expected,
        // all from "; last read" on goes.
        const auto expected = what.rfind("'; expected ");
        what.erase(read, expected != std::string::npos && expected > read ? expected + 1 - read
                                                                          : std::string::npos);
    }
    return what;
}

std::expected<void, std::string> checkAddress(const std::string& what, const std::string& url) {
    if (isStoreAddress(url)) {
        return {};
    }
    return std::unexpected(what +
                           " must be an http:// or https:// address with a host, without "
                           "spaces, control characters, query or fragment, not \"" +
                           shown(url) + "\"");
}

// Match records would overwrite account records where a game store is the account store,
// lies inside it or holds it.
std::expected<void, std::string> checkStoresApart(const AppConfig& config) {
    const auto accounts = parseStoreUrl(config.mainLink);
    for (const std::string& games : config.gameDatabases) {
        const auto game = parseStoreUrl(games);
        if (accounts && game && storeUrlsOverlap(*accounts, *game)) {
            return std::unexpected("the game store " + games + " and the account store " +
                                   config.mainLink +
                                   " overlap (one is the other or lies inside it); give the "
                                   "game stores addresses of their own");
        }
    }
    return {};
}

std::expected<void, std::string> readSize(const std::string& size, AppConfig& config) {
    int w = 0, h = 0;
    char x = 0, rest = 0;
    std::istringstream in(size);
    // The variable rest catches trailing text: 540x960 ends after the height, while 540x960px puts
    // p in rest and is refused. Spaces are skipped, so "540 x 960" passes. Both sides must lie
    // between 16 and 16384, and config is left alone unless all tests pass.
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || in >> rest || w < 16 || h < 16 ||
        w > 16384 || h > 16384) {
        return std::unexpected("--size must be WIDTHxHEIGHT, like 540x960, not \"" + size + "\"");
    }
    config.width = w;
    config.height = h;
    return {};
}

}  // namespace

// On an error config may already hold some of the file's values, so the caller must drop it, as
// loadConfig does.
std::expected<void, std::string> readConfigText(const std::string& jsonText, AppConfig& config) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::parse_error& e) {
        return std::unexpected(describeParseError(e));
    }
    if (!j.is_object()) {
        return std::unexpected("the configuration must be one JSON object, like {\"store\": ...}");
    }
    std::size_t unknown = 0;
    for (const auto& [key, value] : j.items()) {
        // The count goes up only for unknown keys, as && stops at a known one. With 13 unknown
        // keys the first 10 get a warning each and one last line reports 3 more.
        if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end() &&
            ++unknown <= kMaxKeyWarnings) {
            config.warnings.push_back(unknownKeyWarning(key));
        }
    }
    if (unknown > kMaxKeyWarnings) {
        config.warnings.push_back(std::to_string(unknown - kMaxKeyWarnings) +
                                  " more unknown keys, ignored");
    }
    // In this order: "mainLink" refines what "store" set.
    struct TextKey {
        const char* key;
        bool address;
        std::function<void(const std::string&)> set;
    };
    const TextKey textKeys[] = {
        {"store", true, [&](const std::string& v) { applyStoreUrl(config, v); }},
        {"mainLink", true, [&](const std::string& v) { config.mainLink = v; }},
        {"collationLocale", false, [&](const std::string& v) { config.collationLocale = v; }},
        {"storeToken", false, [&](const std::string& v) { config.storeToken = v; }},
        {"bannerId", false, [&](const std::string& v) { config.adUnits.bannerId = v; }},
        {"interstitialId", false, [&](const std::string& v) { config.adUnits.interstitialId = v; }},
        {"rewardedId", false, [&](const std::string& v) { config.adUnits.rewardedId = v; }},
    };
    for (const TextKey& k : textKeys) {
        auto it = j.find(k.key);
        if (it == j.end()) {
            continue;
        }
        // The type is tested first because get throws on another type, and nothing here catches
        // that.
        if (!it->is_string() || it->get<std::string>().empty()) {
            return std::unexpected(std::string("\"") + k.key + "\" must be a non-empty string");
        }
        const std::string value = it->get<std::string>();
        if (k.address) {
            if (auto ok = checkAddress(std::string("\"") + k.key + "\"", value); !ok) {
                return ok;
            }
        }
        if (k.key == std::string_view("storeToken") && !isValidToken(value)) {
            return std::unexpected(
                "\"storeToken\" must be one line of printable characters without spaces");
        }
        k.set(value);
    }
    for (auto [key, seconds] : {std::pair{"fullScreenAdInterval", &config.adPacing.minimumInterval},
                                std::pair{"quietAfterLogin", &config.adPacing.quietAfterLogin}}) {
        if (auto it = j.find(key); it != j.end()) {
            if (!it->is_number() || it->get<double>() < 0) {
                return std::unexpected(std::string("\"") + key + "\" must be seconds, 0 or more");
            }
            *seconds = it->get<double>();
        }
    }
    // Read after the text keys because "store" fills the same list; a list given here replaces
    // those five. More than five are kept as given.
    if (auto it = j.find("gameDatabases"); it != j.end()) {
        if (!it->is_array() || it->size() < 5) {
            return std::unexpected("\"gameDatabases\" must list at least five addresses");
        }
        config.gameDatabases.clear();
        for (const auto& g : *it) {
            if (!g.is_string()) {
                return std::unexpected("\"gameDatabases\" must hold addresses");
            }
            if (auto ok = checkAddress("each of \"gameDatabases\"", g.get<std::string>()); !ok) {
                return ok;
            }
            config.gameDatabases.push_back(g.get<std::string>());
        }
    }
    return {};
}

std::expected<AppConfig, std::string> loadConfig(int argc, const char* const* argv,
                                                 const std::string& defaultConfigFile) {
    AppConfig config;
    // The derived addresses are needed even if neither the file nor --store sets any. The url
    // parameter is taken by value, so the call may assign the very field passed to it.
    applyStoreUrl(config, config.storeUrl);

    CLI::App cli{"Knightline: chess for two devices that play through a record store."};
    std::string configFile = defaultConfigFile;
    // The store, token file and collation options go to local strings because the file is read
    // after parsing and would overwrite values put straight into config. The screen, showAd and
    // printStoreUrl fields have no file key, so their options are bound directly.
    std::string store, profile, screenshot, size, tokenFile, collation;
    cli.add_option("--config", configFile, "Configuration file (JSON)");
    cli.add_option("--store", store,
                   "Store server address (http:// or https://): accounts at <URL>users/, games at "
                   "<URL>games1/ to games5/");
    cli.add_option("--store-token-file", tokenFile,
                   "File holding the token a locked store asks for (kept off the command line)");
    cli.add_option("--profile", profile,
                   "Profile (one per device) to use; default: the first one not in use");
    cli.add_option("--collation-locale", collation,
                   "Locale for ordering user names; both devices must use the same (default "
                   "en_US)");
    cli.add_option("--screenshot", screenshot,
                   "Draw one screen offscreen to this PNG file and exit");
    cli.add_option("--size", size, "Window or picture size, WIDTHxHEIGHT");
    cli.add_option("--screen", config.screen,
                   "A still picture of this screen instead of the app's start: login, menu or "
                   "match (for --screenshot also match-play or result)")
        ->check(CLI::IsMember({"login", "menu", "match", "match-play", "result"}));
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
    std::string awayText;
    addDeviceOptions(cli, config.device, awayText);

    // CLI11 reports a help request as an exception. Both help types derive from ParseError, so
    // they are caught before it, and returning there means help works even when the configuration
    // file is broken.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        config.help = cli.help();
        return config;
    } catch (const CLI::CallForAllHelp&) {
        config.help = cli.help("", CLI::AppFormatMode::All);
        return config;
    } catch (const CLI::ParseError& e) {
        return std::unexpected(std::string(e.what()));
    }

    if (auto error = finishDeviceOptions(config.device, awayText)) {
        return std::unexpected(*error);
    }

    // The file first, then what the command line says explicitly.
    if (!configFile.empty()) {
        // A missing file is an error only when --config named it. Without the option the default
        // file may be absent, but one that exists and cannot be read still ends the load; the
        // error_code form of exists keeps a failing lookup from throwing.
        const bool fileGiven = cli.count("--config") > 0;
        if (auto text = readConfigFile(configFile); text) {
            if (auto read = readConfigText(*text, config); !read) {
                return std::unexpected(configFile + ": " + read.error());
            }
            for (std::string& warning : config.warnings) {
                warning = configFile + ": " + warning;
            }
            config.configFile = configFile;
        } else if (std::error_code ignored;
                   fileGiven || std::filesystem::exists(configFile, ignored)) {
            return std::unexpected(text.error());
        }
    }
    if (!collation.empty()) {
        config.collationLocale = collation;
    }
    if (!isKnownCollationLocale(config.collationLocale)) {
        return std::unexpected("unknown collation locale \"" + config.collationLocale +
                               "\" (like en_US or sv_SE; both devices must use the same)");
    }
    // The count tells a given option from an absent one, so --store with empty text is checked
    // rather than ignored. applyStoreUrl also discards "mainLink" and "gameDatabases" from the
    // file: the command line's store replaces them all.
    if (cli.count("--store") > 0) {
        if (auto ok = checkAddress("--store", store); !ok) {
            return std::unexpected(ok.error());
        }
        applyStoreUrl(config, store);
    }
    if (cli.count("--store-token-file") > 0) {
        auto token = readTokenFile(tokenFile);
        if (!token) {
            return std::unexpected(token.error());
        }
        config.storeToken = *token;
    }
    if (!profile.empty()) {
        if (profile.find('/') != std::string::npos || profile == "." || profile == "..") {
            return std::unexpected("a profile name cannot contain '/'");
        }
        config.profile = profile;
    }
    if (!screenshot.empty()) {
        config.screenshot = screenshot;
    }
    // An empty string means the option was not used, and the id from the file or the default
    // stays.
    for (auto [given, unit] : {std::pair{&bannerId, &config.adUnits.bannerId},
                               std::pair{&interstitialId, &config.adUnits.interstitialId},
                               std::pair{&rewardedId, &config.adUnits.rewardedId}}) {
        if (!given->empty()) {
            *unit = *given;
        }
    }
    if (!size.empty()) {
        if (auto ok = readSize(size, config); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // Needs the final addresses: a file can set "mainLink" to a place under one of the game stores
    // that "store" gave, where each address alone passes its check.
    if (auto apart = checkStoresApart(config); !apart) {
        return std::unexpected(apart.error());
    }
    return config;
}

}  // namespace kl
