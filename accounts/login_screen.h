#pragma once
// Putting the login screen up: a copy of the login template ("LoginCanvas") as a new root
// with its controller. The screen is created once per process, at app start; the main
// menu's account switch calls this again, which shows the same screen and runs `OnReset`.

#include <memory>

#include "accounts/main_menu_entry.h"
#include "accounts/password_hash.h"
#include "match/controller_context.h"

namespace kl {

class RegisterLogin;

inline constexpr const char* kLoginTemplate = "LoginCanvas";

// nullptr when the template is missing. `hasher` defaults to Argon2id through libsodium;
// tests may hand in one of their own.
RegisterLogin* openLoginScreen(const ControllerContext& context, MainMenuEntry& menu,
                               std::unique_ptr<const PasswordHasher> hasher = nullptr);

}  // namespace kl
