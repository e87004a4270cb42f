#pragma once
// The login screen's controller. Its static fields are the account half of the shared state.

#include <optional>
#include <string>

class RegisterLogin {
  public:
    static inline int Coins = 0;
    // The password hash text that every write of the own account record carries; none
    // before a login or registration. Never the password itself.
    static inline std::optional<std::string> Password;
    static inline bool isOnline = false;
};
