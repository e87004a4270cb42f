#pragma once
// Class-wide flags of the match screen. GameScript exposes them as its own static fields
// (GameScript::iLostNow, ...); they live here so that records can be made without the
// whole match screen controller.

#include <string>

namespace kl {

// The flags with their process-start values; a fresh one is the state at process start.
struct MatchFlagsState {
    // The writer has lost (set by the synchronisation loop, cleared at match creation).
    bool iLostNow = false;
    // The writer asks for a rematch.
    bool playAgain = false;
    // The last quick-chat phrase sent; empty at the start of a match.
    std::string currentMessage;
};

struct MatchFlags {
    // The flags; each static field below names one part of them.
    static inline MatchFlagsState sharedState;
    static inline bool& iLostNow = sharedState.iLostNow;
    static inline bool& playAgain = sharedState.playAgain;
    static inline std::string& currentMessage = sharedState.currentMessage;
};

}  // namespace kl
