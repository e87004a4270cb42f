#pragma once

#include <expected>
#include <string>

namespace kl {
// What the main menu needs of the login screen: the account switch shows it again with
// its forms reset.

class LoginScreenLink {
  public:
    virtual ~LoginScreenLink() = default;
    // Shows the login screen and runs its onReset; the reason when it cannot be made.
    virtual std::expected<void, std::string> openLoginScreen() = 0;
};

}  // namespace kl
