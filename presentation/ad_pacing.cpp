/*
 * Compares the given time with the last recorded ad, login and activity; a moment not yet recorded
 * holds nothing back.
 */
#include "presentation/ad_pacing.h"

#include <algorithm>

namespace kl {

bool AdPacing::mayShowFullScreen(double now) const {
    // Exactly minimumInterval seconds later is already enough.
    if (lastShown_ && now - *lastShown_ < settings_.minimumInterval) {
        return false;
    }
    return !(lastLogin_ && now - *lastLogin_ < settings_.quietAfterLogin);
}

double AdPacing::activityQuietUntil(double now) const {
    if (!lastActivity_) {
        return now;
    }
    return std::max(now, *lastActivity_ + settings_.quietAfterActivity);
}

}  // namespace kl
