#pragma once
// The login screen's controller. Its static fields are the account half of the shared state.

#include <optional>
#include <string>

// The account half of the shared state with its process-start values; a fresh one is the
// state at process start.
struct RegisterLoginState {
    int Coins = 0;
    // The password hash text that every write of the own account record carries; none
    // before a login or registration. Never the password itself.
    std::optional<std::string> Password;
    bool isOnline = false;
};

class RegisterLogin {
  public:
    // The shared state; each static field below names one part of it.
    static inline RegisterLoginState sharedState;
    static inline int& Coins = sharedState.Coins;
    static inline std::optional<std::string>& Password = sharedState.Password;
    static inline bool& isOnline = sharedState.isOnline;
};
