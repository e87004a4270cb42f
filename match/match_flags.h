#pragma once
// Class-wide flags of the match screen. GameScript exposes them as its own static fields
// (GameScript::iLostNow, ...); they live here so that records can be made without the
// whole match screen controller.

#include <string>

struct MatchFlags {
    // The writer has lost (set by the synchronisation loop, cleared at match creation).
    static inline bool iLostNow = false;
    // The writer asks for a rematch.
    static inline bool playAgain = false;
    // The last quick-chat phrase sent; empty at the start of a match.
    static inline std::string currentMessage;
};
