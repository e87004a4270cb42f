#include "presentation/ad_pacing.h"

namespace kl {

bool AdPacing::mayShowFullScreen(double now) const {
    if (lastShown_ && now - *lastShown_ < settings_.minimumInterval) {
        return false;
    }
    return !(lastLogin_ && now - *lastLogin_ < settings_.quietAfterLogin);
}

}  // namespace kl
