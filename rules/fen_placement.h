#pragma once
// Writing the piece placement of a board model in FEN (the first field): rank 8 (row 1)
// first, file a (column 1) first; side 1's pieces in capitals.

#include <string>

#include "rules/board_model.h"

namespace kl {

std::string fenPlacement(const BoardModel& board);

}  // namespace kl
