#pragma once

namespace kl {

class MainMenuLink;

// What the main menu needs of the match screen: once the session state holds a pairing,
// open the match between the two players; leaving it comes back through `menu`.
class MatchScreenLink {
  public:
    virtual ~MatchScreenLink() = default;
    virtual void openMatch(MainMenuLink& menu) = 0;
};

}  // namespace kl
