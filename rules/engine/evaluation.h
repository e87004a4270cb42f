#pragma once
// The static evaluation: material and piece-square tables, blended from the middlegame to
// the endgame by the material left, and in won endgames a push of the weaker king to the edge
// and of the kings together, so that the search finds the mate or the stalemate (which
// also wins here). A pawn on the far row is worth little: it never promotes and never moves.

#include "rules/engine/position.h"

namespace kl::engine {

inline constexpr int kPieceValues[kKindCount] = {0, 100, 320, 330, 500, 900, 0};

// In centipawns from the view of the side to move.
int evaluate(const Position& position);

}  // namespace kl::engine
