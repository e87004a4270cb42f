#pragma once
// What a screen object tells the scene it belongs to, without knowing the scene: that
// something visible changed, and that a sound plays.

#include "platform/widgets.h"

namespace kl {

class SceneChanges {
  public:
    // Something visible changed; the renderer draws again.
    virtual void markChanged() = 0;
    virtual void playSound(const SoundSource& sound) = 0;

  protected:
    ~SceneChanges() = default;
};

}  // namespace kl
