/*
 * Builds the per-user data and configuration paths from environment variables and picks the assets
 * folder out of an ordered list of candidates. The per-user paths are composed without creating or
 * probing them on disk; the assets candidates are probed, and the first match wins.
 */
#include "app/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kl {

namespace fs = std::filesystem;

namespace {
// A variable set to an empty string counts as unset. With neither it nor HOME, paths start at the
// working directory.
fs::path base(const char* xdgVariable, const char* fallbackBelowHome) {
    if (const char* v = std::getenv(xdgVariable); v != nullptr && *v != '\0') {
        return v;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / fallbackBelowHome;
    }
    return fs::current_path();
}

// The empty path is refused because the probe would otherwise look below the working directory.
// With `ec`, a failed lookup counts as no instead of throwing.
bool holdsTemplates(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::exists(dir / "templates" / "GameCanvas.json", ec);
}
}  // namespace

namespace app_paths {

std::string dataDirectory() {
    return (base("XDG_DATA_HOME", ".local/share") / "knightline").string();
}

std::string defaultConfigFile() {
    return (base("XDG_CONFIG_HOME", ".config") / "knightline" / "knightline.json").string();
}

std::string assetsDirectory(const std::string& builtInDirectory) {
    std::vector<fs::path> candidates;
    if (const char* v = std::getenv("KNIGHTLINE_ASSETS"); v != nullptr && *v != '\0') {
        candidates.emplace_back(v);
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // For an executable /opt/k/bin/app: /opt/k/bin/assets, then
        // /opt/k/share/knightline/assets.
        candidates.push_back(exe.parent_path() / "assets");
        candidates.push_back(exe.parent_path().parent_path() / "share" / "knightline" / "assets");
    }
    candidates.emplace_back(builtInDirectory);
    for (const fs::path& c : candidates) {
        if (holdsTemplates(c)) {
            return c.string();
        }
    }
    return "";
}

}  // namespace app_paths

}  // namespace kl
