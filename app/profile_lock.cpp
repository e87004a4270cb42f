#include "app/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace kl {

ProfileLock::ProfileLock(int fd, std::string name, std::string directory)
    : fd_(fd), name_(std::move(name)), directory_(std::move(directory)) {}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      directory_(std::move(other.directory_)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        directory_ = std::move(other.directory_);
    }
    return *this;
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the descriptor releases the lock
}

std::optional<ProfileLock> ProfileLock::tryLock(const std::string& profilesDirectory,
                                                const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(profilesDirectory) / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return std::nullopt;
    const std::string lockFile = (dir / "lock").string();
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The holder's process id, for a person wondering which window owns the profile.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return ProfileLock(fd, name, dir.string());
}

std::optional<ProfileLock> ProfileLock::lockFirstFree(const std::string& profilesDirectory,
                                                      int maxProfiles) {
    for (int i = 1; i <= maxProfiles; ++i)
        if (auto lock = tryLock(profilesDirectory, "player" + std::to_string(i)))
            return lock;
    return std::nullopt;
}

}  // namespace kl
