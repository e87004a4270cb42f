#pragma once
// A board as a person reads it: a diagram with White (side 1) at the bottom, rank 8 (row 1)
// on top, and the FEN placement under it. Failing tests print boards this way.

#include <iosfwd>
#include <string>

#include "rules/board_model.h"

namespace kl {

// Eight lines "8 r n b q k b n r", a line of files, then "fen <placement>"; a captured
// piece is not drawn, a square set in a grid with no piece on it shows '*'.
std::string boardDiagram(const BoardModel& board);

}  // namespace kl
