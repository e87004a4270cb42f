#pragma once
// The main camera the app starts with, and still pictures of the screens (filled with
// example texts, on a store of their own) for screenshots and the idle benchmark.

#include <memory>
#include <string>

#include "app/ads_setup.h"
#include "records/in_process_record_store.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"

#include "platform/services.h"

namespace kl {

// The main camera: carries the screen fitting and the ad controller (and the music, through
// the platform's audio).
ScreenObject& addMainCamera(Services services, const AdsSetup& ads = {});

// The login, menu or match screen with example texts filled in, for a still picture;
// nullptr when its template is missing. The match runs on a store of its own in memory.
// `keep` holds what the screen needs for as long as it is shown.
ScreenObject* showScreenPreview(Services services, const std::string& screen,
                                std::shared_ptr<void>& keep);

class MatchController;
// The match screen as side 1 with its first turn, against an opponent who never answers;
// nullptr, with the reason in the log, when it cannot be made.
MatchController* showMatchPreview(Services services, std::shared_ptr<void>& keep);

// A few moves of an opening on a preview match, captures on both sides, then the opponent's
// phrase in the bubble, or (`decided`) a won result.
void playPreviewOpening(MatchController& game, bool decided);

// A match screen's store, ads and menu for a still picture.
struct PreviewSession final : MainMenuLink {
    explicit PreviewSession(Services services);
    void showMenuPanel() override {}
    void setMenuEnabled(bool) override {}
    void reset() override {}
    InProcessRecordStore store;
    NoAds ads;
    ScreenSettings settings;
    SessionState state;
};

// Music at 0.1 unless the profile turned it off.
void applyMusicSetting(Services services);

}  // namespace kl
