/*
 * Claims a profile folder for one running instance by holding an exclusive flock on a file inside
 * it, for as long as the returned object keeps the descriptor open.
 */
#include "app/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace kl {

ProfileLock::ProfileLock(UniqueFd fd, std::string name, std::string directory)
    : fd_(std::move(fd)), name_(std::move(name)), directory_(std::move(directory)) {}

std::optional<ProfileLock> ProfileLock::tryLock(const std::string& profilesDirectory,
                                                const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(profilesDirectory) / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return std::nullopt;
    }
    const std::string lockFile = (dir / "lock").string();
    // Without close-on-exec, a program started from here would inherit the descriptor and could
    // keep the profile locked after this process ends.
    kl::UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        return std::nullopt;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting, so lockFirstFree can go on to the
    // next name.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return std::nullopt;
    }
    // The holder's process id, for a person wondering which window owns the profile.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Runs only under the lock, so a failed try leaves the holder's id alone. Without emptying
    // first, a shorter id would keep the tail of a longer one.
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    return ProfileLock(std::move(fd), name, dir.string());
}

std::optional<ProfileLock> ProfileLock::lockFirstFree(const std::string& profilesDirectory,
                                                      int maxProfiles) {
    for (int i = 1; i <= maxProfiles; ++i) {
        if (auto lock = tryLock(profilesDirectory, "player" + std::to_string(i))) {
            return lock;
        }
    }
    return std::nullopt;
}

}  // namespace kl
