#pragma once
// Closing the window (or Ctrl+Q) during a match asks first, over whatever screen shows:
// "Leave the match? It counts as a loss". Yes, or a second close within three seconds,
// closes; No or Escape goes back to the match. Outside a match a close closes at once.

#include <functional>
#include <optional>

#include "platform/services.h"

namespace kl {

class Scene;

// A match screen is open (its quit steps then run when the app ends).
bool matchOpen(const Scene& scene);
// Whether a match screen is open whose match has no result yet: closing would lose it.
bool matchUndecided(const Scene& scene);

class QuitConfirmation {
  public:
    static constexpr double kSecondCloseWindow = 3.0;
    static constexpr const char* kTemplate = "QuitConfirm";

    // `inMatch` says whether closing now would leave a match.
    QuitConfirmation(Services services, std::function<bool()> inMatch);
    ~QuitConfirmation();
    QuitConfirmation(const QuitConfirmation&) = delete;
    QuitConfirmation& operator=(const QuitConfirmation&) = delete;

    // The close button or Ctrl+Q: true closes the app now; false shows (or keeps) the
    // question. A close more than three seconds after the last one asks again.
    bool closeRequested();
    // The question shows.
    bool asking() const;

  private:
    class Question;
    void ask();

    Services services_;
    std::function<bool()> inMatch_;
    Question* question_ = nullptr;  // lives on the overlay's screen object
    std::optional<double> lastClose_;
};

}  // namespace kl
