#pragma once
// How the app puts its screens up. Until the login and menu controllers exist, the app
// starts on a match board against an absent opponent, and the login and menu templates
// are shown as still pictures for screenshots.

#include <string>

#include "app/ads_setup.h"
#include "platform/services.h"

class GameScript;

// The main camera: carries the screen fitting and the ad controller (and the music, through
// the platform's audio).
ScreenObject& addMainCamera(Services services, const AdsSetup& ads = {});

// The match screen as side 1, with the first turn, so a person can select and move pieces.
// Interim: the Done button lets the player move again instead of handing the turn over.
GameScript* startInterimMatch(Services services);

// The login or menu template with example texts filled in; nullptr when it is missing.
ScreenObject* showScreenPreview(Services services, const std::string& screen);

// Music at 0.1 unless the profile turned it off.
void applyMusicSetting(Services services);
