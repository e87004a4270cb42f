/*
 * Keeps typed values in one map and mirrors that map to a JSON file. Reads go to memory alone;
 * setters and an effective remove alter the map and then call changed(), which FileSettings
 * overrides to write the whole map out. The constructor is the one place that reads the file.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kl {

int ValueSettings::getInt(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return 0;
    }
    if (const int* v = std::get_if<int>(&it->second)) {
        return *v;
    }
    return 0;
}

std::string ValueSettings::getString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return "";
    }
    if (const std::string* v = std::get_if<std::string>(&it->second)) {
        return *v;
    }
    return "";
}

void ValueSettings::setInt(const std::string& key, int value) {
    values_[key] = value;
    changed();
}

void ValueSettings::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    changed();
}

bool ValueSettings::has(const std::string& key) const {
    return values_.count(key) != 0;
}

void ValueSettings::remove(const std::string& key) {
    // Removing an absent key changes nothing, so it causes no write.
    if (values_.erase(key) != 0) {
        changed();
    }
}

FileSettings::FileSettings(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    // A damaged file reads as empty settings rather than stopping the app.
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    // A failed parse yields a discarded value, which is no object either, so this one test covers
    // bad JSON and a wrong top level.
    if (!j.is_object()) {
        return;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it->is_number_integer()) {
            const auto v = it->get<long long>();
            // A number such as 3000000000 does not fit an int and is left out, as are booleans,
            // fractions and nested values. The next save is built from values_, so skipped entries
            // then vanish from the file.
            if (v >= INT32_MIN && v <= INT32_MAX) {
                // Filling values_ directly rather than through setInt keeps loading from rewriting
                // the file.
                values_[it.key()] = static_cast<int>(v);
            }
        } else if (it->is_string()) {
            values_[it.key()] = it->get<std::string>();
        }
    }
}

namespace {
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what is done.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "/a/b.json" gives "/a", "/b.json" gives "/" and "b.json" gives ".".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}
}  // namespace

void FileSettings::changed() {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        if (const int* v = std::get_if<int>(&value)) {
            j[key] = *v;
        } else {
            j[key] = std::get<std::string>(value);
        }
    }
    const std::string text = j.dump(2) + "\n";
    // The temporary file sits beside the target because rename cannot cross file systems.
    const std::string temp = path_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastWriteOk_ = false;
        return;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        lastWriteOk_ = false;
        return;
    }
    // Syncing the folder makes the rename itself durable. The new file is already in place, so a
    // failure here does not count as a failed write.
    const int dir = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    lastWriteOk_ = true;
}

}  // namespace kl
