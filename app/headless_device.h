#pragma once
// One device without a window: the real controllers, the real HTTP client and a real
// clock (scaled by --speed) on the headless platform, played by a bot. It prints one JSON
// summary line on standard output when it ends.

#include <memory>
#include <string>

#include "app/app_config.h"
#include "platform/settings.h"

namespace kl {

// Returns the process's exit code. Finished games are kept as PGN in `gamesDirectory` (the
// profile's `games/`, as a window keeps them; empty: not kept).
int runHeadlessDevice(const AppConfig& config, const std::string& templatesDirectory,
                      std::unique_ptr<Settings> settings, const std::string& profile,
                      const std::string& gamesDirectory);

}  // namespace kl
