#pragma once
// The match record: one per player taking part in a match, kept in the game store under
// the player's user name. Moves, turns, the turn timer, a loss, a rematch request and
// chat phrases all travel in it.

#include <string>

namespace kl {

struct GameUser {
    std::string Username;
    std::string enemyUsername;
    bool isMyTurn = false;
    // Index in the writer's own piece array; -1 for none.
    int CurrentPieceId = 0;
    // Target square of that piece this turn; -1 while no move has been made.
    int FinalMoveRow = 0;
    int FinalMoveColumn = 0;
    int RoundTimer = 0;
    bool iLostNow = false;
    bool playAgain = false;
    std::string currentMessage;
    // Not of the written protocol (its readers ignore unknown members); written only when
    // true. The writer ended this match as won because its opponent was gone; the writer
    // left this match (written just before the record is deleted).
    bool wonByAbsence = false;
    bool hasLeft = false;
    // The writer keeps its opponent's clock itself: a record now and then is enough for it.
    bool writesOnChange = false;

    bool operator==(const GameUser&) const = default;
};

}  // namespace kl
