#pragma once

#include <string_view>

namespace kl {
// What the match screen tells a player who is not looking: it is their turn, the opponent
// left, the result. The service behind it decides whether the window is in front and how
// to tell (title, flash, sound); the match screen only names the moment.

class MatchNotices {
  public:
    virtual ~MatchNotices() = default;
    virtual void notify(std::string_view what) = 0;
};

}  // namespace kl
