/*
 * Reuses the live login screen when a scene root already carries its controller, and otherwise
 * builds one from the template. A new screen goes through instantiation, the widget check and
 * controller creation in that order, and a failure comes back as text in the result.
 */
#include "screens/login/login_screen.h"

#include <string>

#include "platform/required_widgets.h"
#include "screens/login/login_controller.h"

namespace kl {

namespace {

// The login screen already built in this process, shown or hidden.
LoginController* existingLoginScreen(Scene& scene) {
    for (const auto& root : scene.roots()) {
        // A root awaiting destruction can still be listed here; returning its controller would
        // show a screen that is about to vanish.
        if (scene.isPendingDestroy(*root)) {
            continue;
        }
        if (auto* login = root->getBehaviour<LoginController>(); login != nullptr) {
            return login;
        }
    }
    return nullptr;
}

}  // namespace

std::expected<LoginController*, std::string> openLoginScreen(
    const ControllerContext& context, MainMenuEntry& menu,
    std::unique_ptr<const PasswordHasher> hasher) {
    Scene& scene = context.services.scene;
    // On reuse `hasher` is not handed on: the one passed in is destroyed unused with the
    // parameter.
    if (LoginController* login = existingLoginScreen(scene); login != nullptr) {
        login->canvas().setActive(true);
        login->onReset();
        return login;
    }
    ScreenObject* canvas = scene.instantiate(kLoginTemplate, nullptr, std::string(kLoginTemplate));
    if (canvas == nullptr) {
        return std::unexpected("login screen template '" + std::string(kLoginTemplate) +
                               "' is missing");
    }
    // Every widget that LoginController finds on its screen.
    const auto widgets = requireWidgets(
        *canvas, "login screen",
        {"RegisterUsername", "RegisterPassword", "RegisterConfirmPassword", "LoginUsername",
         "LoginPassword", "ErrorText", "SwitchButtonText", "SwitchButton", "LoginObject",
         "LoginButton", "RegisterObject", "RegisterButton", "LoggingInPanel", "ClickSfx"});
    // Checked before the controller exists, so undoing a failure takes only the canvas.
    if (!widgets) {
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    if (!hasher) {
        hasher = std::make_unique<SodiumPasswordHasher>();
    }
    auto& login = canvas->addBehaviour<LoginController>(context, *canvas, menu, std::move(hasher));
    login.start();
    return &login;
}

}  // namespace kl
