#pragma once

namespace kl {
// What the main menu needs of the login screen: the account switch shows it again with
// its forms reset.

class LoginScreenLink {
  public:
    virtual ~LoginScreenLink() = default;
    // Shows the login screen and runs its onReset.
    virtual void openLoginScreen() = 0;
};

}  // namespace kl
