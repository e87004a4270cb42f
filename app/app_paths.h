#pragma once
// Where the app keeps its files: the XDG base directories (data: profiles, the local
// store's database and log; config: knightline.json), and where it finds its assets.

#include <string>

namespace kl {

namespace app_paths {
// "$XDG_DATA_HOME/knightline", else "~/.local/share/knightline".
std::string dataDirectory();
// "$XDG_CONFIG_HOME/knightline/knightline.json", else "~/.config/knightline/knightline.json".
std::string defaultConfigFile();
// The assets folder (it holds templates/): $KNIGHTLINE_ASSETS when set, else "assets" or
// "../share/knightline/assets" beside the executable, else the source tree's folder the
// build was made from. Empty when none holds the templates.
std::string assetsDirectory(const std::string& builtInDirectory);
}  // namespace app_paths

}  // namespace kl
