#pragma once
// The app's configuration: one JSON file (optional) and the command line on top of it.
// It fixes the store addresses the screens are built with and the collation locale both
// devices of a match must share; per-device choices live in the profile's settings.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/device_options.h"
#include "presentation/ad_pacing.h"
#include "presentation/ad_unit_ids.h"

namespace kl {

struct AppConfig {
    // Base address of the store server; the account store and the game stores lie under it.
    std::string storeUrl = "http://127.0.0.1:8787/";
    std::string mainLink;                    // "<storeUrl>users/"
    std::vector<std::string> gameDatabases;  // "<storeUrl>games1/" ... "games5/"
    std::string collationLocale = "en_US";
    std::optional<std::string> profile;  // none: the first free profile
    std::string configFile;              // the file that was read, if any
    // The secret a locked store asks for ("storeToken" in the file, or read from the file
    // `--store-token-file` names, so it is never on a command line). Never printed.
    std::optional<std::string> storeToken;

    // One offscreen picture instead of a window.
    std::optional<std::string> screenshot;
    int width = 0;  // window or picture size; 0: default
    int height = 0;
    // A still picture of one screen (login, menu, match; for --screenshot also match-play or
    // result) instead of the app's start; empty: the app's start (the match for a screenshot).
    std::string screen;
    std::string showAd;  // banner, interstitial or rewarded over it; empty: none

    // Ad unit ids (keys bannerId, interstitialId, rewardedId): the name of a house-ad set
    // under the assets' ads/ folder, or an operator's folder of PNG files.
    AdUnitIds adUnits;
    // Seconds between two full-screen ads, and without one after a login (keys
    // fullScreenAdInterval, quietAfterLogin).
    AdPacingSettings adPacing;

    bool printStoreUrl = false;

    DeviceOptions device;
    // `--help` was given: print this and exit with 0.
    std::optional<std::string> help;
    // Things the terminal should hear that do not stop the app (an unknown key, say).
    std::vector<std::string> warnings;
};

// The exit code of every usage error: an unknown or malformed option, a bad configuration.
inline constexpr int kUsageErrorExit = 2;

// Sets mainLink and gameDatabases from a store address (a missing final '/' is added).
void applyStoreUrl(AppConfig& config, std::string url);

// An address the record store can be reached at: http:// or https:// and a host.
bool isStoreAddress(const std::string& url);

// Reads `--config FILE` (or the default file when it exists), then the rest of the command
// line over it. The error names what is wrong; it is a usage error.
std::expected<AppConfig, std::string> loadConfig(int argc, const char* const* argv,
                                                 const std::string& defaultConfigFile);

// Reads a configuration file's JSON text over `config`: a syntax error says where (line and
// column), a wrong value which key; an unknown key is a warning.
std::expected<void, std::string> readConfigText(const std::string& jsonText, AppConfig& config);

}  // namespace kl
