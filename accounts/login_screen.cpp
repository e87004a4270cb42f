/*
 * Looks through the scene's roots for a live login controller and shows and resets that one, or
 * else instantiates the template, attaches a new controller and starts it.
 */
#include "accounts/login_screen.h"

#include <string>

#include "accounts/register_login.h"

namespace kl {

namespace {

// The login screen already built in this process, shown or hidden.
RegisterLogin* existingLoginScreen(Scene& scene) {
    for (const auto& root : scene.roots()) {
        // A root marked for destruction may still be listed, so it is passed over rather than
        // shown again.
        if (scene.isPendingDestroy(*root)) {
            continue;
        }
        if (auto* login = root->getBehaviour<RegisterLogin>(); login != nullptr) {
            return login;
        }
    }
    return nullptr;
}

}  // namespace

RegisterLogin* openLoginScreen(const ControllerContext& context, MainMenuEntry& menu,
                               std::unique_ptr<const PasswordHasher> hasher) {
    Scene& scene = context.services.scene;
    if (RegisterLogin* login = existingLoginScreen(scene); login != nullptr) {
        // Activation comes first because OnReset sets the focus only while the canvas is active.
        login->canvas().setActive(true);
        login->OnReset();
        return login;
    }
    ScreenObject* canvas = scene.instantiate(kLoginTemplate, nullptr, std::string(kLoginTemplate));
    if (canvas == nullptr) {
        return nullptr;
    }
    if (!hasher) {
        hasher = std::make_unique<SodiumPasswordHasher>();
    }
    auto& login = canvas->addBehaviour<RegisterLogin>(context, *canvas, menu, std::move(hasher));
    login.Start();
    return &login;
}

}  // namespace kl
