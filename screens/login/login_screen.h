#pragma once
// Putting the login screen up: a copy of the login template ("LoginCanvas") as a new root
// with its controller. The screen is created once per process, at app start; the main
// menu's account switch calls this again, which shows the same screen and runs `onReset`.

#include <expected>
#include <memory>
#include <string>

#include "screens/login/password_hash.h"
#include "session/controller_context.h"
#include "session/main_menu_entry.h"

namespace kl {

class LoginController;

inline constexpr const char* kLoginTemplate = "LoginCanvas";

// Fails, with nothing left in the scene, when the template is missing or lacks a widget
// that the controller needs; the reason names it. `hasher` defaults to Argon2id through
// libsodium; tests may hand in one of their own.
std::expected<LoginController*, std::string> openLoginScreen(
    const ControllerContext& context, MainMenuEntry& menu,
    std::unique_ptr<const PasswordHasher> hasher = nullptr);

}  // namespace kl
