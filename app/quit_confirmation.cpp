/*
 * Decides whether a request to close the app passes at once or first puts up a question.
 * closeRequested asks the inMatch_ callback, then compares the clock with the previous request,
 * and only then lets ask build the overlay. The overlay's controller and QuitConfirmation point at
 * each other, so whichever goes first clears the other's pointer, in onClose or in the destructor.
 */
#include "app/quit_confirmation.h"

#include <utility>

#include "platform/controller.h"
#include "screens/match/match_controller.h"

namespace kl {

namespace {
const MatchController* openMatchController(const Scene& scene) {
    for (const auto& root : scene.roots()) {
        // A match screen already marked for destruction can still be among the roots; it must not
        // count as open.
        if (const auto* game = root->getBehaviour<MatchController>();
            game != nullptr && !scene.isPendingDestroy(*root)) {
            return game;
        }
    }
    return nullptr;
}
}  // namespace

bool matchOpen(const Scene& scene) {
    return openMatchController(scene) != nullptr;
}

bool matchUndecided(const Scene& scene) {
    const MatchController* game = openMatchController(scene);
    return game != nullptr && !game->match().result();
}

// The overlay's controller: Yes ends the app, No and Escape close the overlay.
class QuitConfirmation::Question final : public Controller {
  public:
    Question(Services services, ScreenObject& overlay, QuitConfirmation& owner)
        : Controller(services), overlay_(overlay), owner_(&owner) {
        wire("QuitYesButton", [this] { services_.app.quit(); });
        wire("QuitNoButton", [this] { dismiss(); });
    }
    bool onBackPressed() override {
        dismiss();
        return true;
    }
    void onClose() override {
        Controller::onClose();
        if (owner_ != nullptr) {
            owner_->question_ = nullptr;
            owner_->lastClose_.reset();  // an answered question starts afresh
        }
    }
    void forget() { owner_ = nullptr; }
    void dismiss() {
        // Keeps a second dismissal, such as Escape right after No, from destroying the overlay
        // twice.
        if (!services_.scene.isPendingDestroy(overlay_)) {
            services_.scene.destroy(overlay_);
        }
    }

  private:
    template <typename F>
    void wire(const char* name, F f) {
        if (ScreenObject* o = overlay_.findDescendant(name); o != nullptr && o->button) {
            o->button->onClick(guard(std::move(f)));
        }
    }

    ScreenObject& overlay_;
    QuitConfirmation* owner_;
};

QuitConfirmation::QuitConfirmation(Services services, std::function<bool()> inMatch)
    : services_(services), inMatch_(std::move(inMatch)) {}

QuitConfirmation::~QuitConfirmation() {
    // The overlay belongs to the scene and may outlive this object; its onClose would then write
    // through a dangling owner_.
    if (question_ != nullptr) {
        question_->forget();
    }
}

bool QuitConfirmation::asking() const {
    return question_ != nullptr;
}

bool QuitConfirmation::closeRequested() {
    if (!inMatch_()) {
        return true;
    }
    const double now = services_.clock.now();
    // Closes at 10.0 and 12.5 are 2.5 seconds apart, so the second passes; exactly 3.0 still
    // counts. After 10.0 and 14.0 the question stays, and the window now runs from 14.0, so a
    // close at 16.0 passes.
    const bool second = lastClose_ && now - *lastClose_ <= kSecondCloseWindow;
    lastClose_ = now;
    if (second) {
        return true;
    }
    if (question_ == nullptr) {
        ask();
    }
    // Without the overlay's template the player could not answer: closing must still work.
    return question_ == nullptr;
}

void QuitConfirmation::ask() {
    ScreenObject* overlay = services_.scene.instantiate(kTemplate, nullptr, kTemplate);
    if (overlay == nullptr) {
        return;
    }
    question_ = &overlay->addBehaviour<Question>(services_, *overlay, *this);
    services_.scene.markChanged();
}

}  // namespace kl
