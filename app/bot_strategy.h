#pragma once
// The texts that choose a bot's moves: a list of moves, or the engine at a level.

#include <optional>
#include <string>
#include <vector>

namespace kl {

// A move in FEN square names for either side ("e2e4": row 7 column 5 to row 5 column 5).
struct BotMove {
    int fromRow, fromColumn, toRow, toColumn;
};
std::optional<std::vector<BotMove>> parseMoveList(const std::string& text);
// The level of an "engine:N" strategy (1 to 8); none for any other text.
std::optional<int> engineLevel(const std::string& strategy);

}  // namespace kl
