#pragma once
// A profile is one "device": its own settings file. Two app instances on one machine must
// not share one, so an instance holds an exclusive lock (flock) on the profile's lock file
// for as long as it runs; the lock goes with the process, even when it crashes.

#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace kl {

class ProfileLock {
  public:
    // Locks `<profilesDirectory>/<name>/` (created as needed); none when another process
    // holds it or the folder cannot be made.
    static std::optional<ProfileLock> tryLock(const std::string& profilesDirectory,
                                              const std::string& name);
    // The first of "player1", "player2", ... that is free.
    static std::optional<ProfileLock> lockFirstFree(const std::string& profilesDirectory,
                                                    int maxProfiles = 32);

    const std::string& name() const { return name_; }
    const std::string& directory() const { return directory_; }
    std::string settingsFile() const { return directory_ + "/settings.json"; }

  private:
    ProfileLock(kl::UniqueFd fd, std::string name, std::string directory);
    kl::UniqueFd fd_;  // closing it releases the lock
    std::string name_;
    std::string directory_;
};

}  // namespace kl
