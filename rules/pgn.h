#pragma once
// A finished game as PGN text: the seven standard tags, a Variant tag with a comment that
// names this game's rule differences, and the movetext wrapped within 80 columns.

#include <string>
#include <vector>

namespace kl {

struct PgnGame {
    std::string event = "Knightline match";
    std::string site = "Knightline";
    std::string date = "????.??.??";  // YYYY.MM.DD
    std::string white;
    std::string black;
    std::string result = "*";  // "1-0", "0-1", "1/2-1/2" or "*"
    // "normal", "time forfeit", "abandoned", ...; empty: no Termination tag.
    std::string termination;
    // White's move first, in SAN. A turn that passed without a move is "--" (the null move
    // PGN readers accept), so the two sides still alternate.
    std::vector<std::string> moves;
};

inline constexpr const char* kPgnVariant = "Knightline";
// The rules that differ from chess, as the game's record states them.
inline constexpr const char* kPgnRulesComment =
    "No castling, en passant, promotion or draws; a side with no legal move at the start of "
    "its turn loses.";

std::string writePgn(const PgnGame& game);

}  // namespace kl
