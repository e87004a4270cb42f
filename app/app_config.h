#pragma once
// The app's configuration: one JSON file (optional) and the command line on top of it.
// It fixes the store addresses the screens are built with and the collation locale both
// devices of a match must share; per-device choices live in the profile's settings.

#include <optional>
#include <string>
#include <vector>

#include "presentation/ad_unit_ids.h"

struct AppConfig {
    // Base address of the store server; the account store and the game stores lie under it.
    std::string storeUrl = "http://127.0.0.1:8787/";
    std::string MainLink;                    // "<storeUrl>users/"
    std::vector<std::string> GameDatabases;  // "<storeUrl>games1/" ... "games5/"
    std::string collationLocale = "en_US";
    std::optional<std::string> profile;  // none: the first free profile
    std::string configFile;              // the file that was read, if any

    // One offscreen picture instead of a window.
    std::optional<std::string> screenshot;
    int width = 0;  // window or picture size; 0: default
    int height = 0;
    std::string screen = "match";  // login, menu or match (screenshots)
    std::string showAd;            // banner, interstitial or rewarded over it; empty: none

    // Ad unit ids (keys bannerId, interstitialId, rewardedId): the name of a house-ad set
    // under the assets' ads/ folder, or an operator's folder of PNG files.
    AdUnitIds adUnits;

    bool printStoreUrl = false;
};

// Sets MainLink and GameDatabases from a store address (a missing final '/' is added).
void applyStoreUrl(AppConfig& config, std::string url);

struct ConfigResult {
    bool run = false;  // false: exit with `exitCode` (help shown, or an error)
    int exitCode = 0;
    std::string message;  // help text or error, for the terminal
};

// Reads `--config FILE` (or the default file when it exists), then the rest of the command
// line over it.
ConfigResult loadConfig(int argc, const char* const* argv, AppConfig& config,
                        const std::string& defaultConfigFile);

// Reads a configuration file's JSON text over `config`; an error text when it is not valid.
std::optional<std::string> readConfigText(const std::string& jsonText, AppConfig& config);
