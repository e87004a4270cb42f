#pragma once
// A screen template's text from the assets, for tests that add a changed copy of it.

#include <fstream>
#include <sstream>
#include <string>

namespace kl::testing {

// The template file `<directory>/<name>.json` with the widget called `widget` renamed, so
// that the screen finds no widget of that name; the rest is unchanged.
inline std::string templateWithout(const std::string& directory, const std::string& name,
                                   const std::string& widget) {
    std::ifstream in(directory + "/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    const std::string from = "\"name\": \"" + widget + "\"";
    const std::string to = "\"name\": \"" + widget + "Renamed\"";
    for (auto at = json.find(from); at != std::string::npos; at = json.find(from, at)) {
        json.replace(at, from.size(), to);
        at += to.size();
    }
    return json;
}

}  // namespace kl::testing
