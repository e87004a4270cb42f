#pragma once
// The moves of a match as the match screen lists and keeps them: each move in standard
// algebraic notation, the move list's rows, and the game as a PGN text. Kept apart from
// the controller so that the formatting can change without touching the match.

#include <optional>
#include <string>
#include <vector>

#include "rules/board_model.h"

namespace kl {

// One move as it was made on the board. A turn that passed without a move is a record
// with `pass` set (written "--", the null move of PGN readers).
struct MoveRecord {
    Side side = Side::One;
    int pieceId = -1;
    SquareCode from;
    SquareCode to;
    bool captured = false;
    bool check = false;
    bool mate = false;
    bool pass = false;
    std::string san;
};

// The record of the move of the side's piece `pieceId` to `to` on `before` (the board as
// it stood before the move), with its SAN ("?" for a move the rules do not allow there);
// `check` and `mate` say how the move left the opponent, as its "+" or "#" does.
MoveRecord describeMove(const BoardModel& before, Side side, int pieceId, SquareCode to);
MoveRecord passedTurn(Side side);

// Appends a move, first putting in the pass of the other side when the same side moves
// twice in a row (a turn that ran out) or side 2 moves first.
void appendMove(std::vector<MoveRecord>& moves, MoveRecord move);

// The move list's rows: "1. e4 e5", "2. Nf3", a row per move number.
std::vector<std::string> moveListRows(const std::vector<MoveRecord>& moves);

struct GameHeaders {
    std::string date = {};   // "YYYY.MM.DD"
    std::string white = {};  // side 1's player
    std::string black = {};  // side 2's player
    // Side 1 won, side 2 won, or no result.
    std::optional<Side> winner = {};
    // "normal", "time forfeit", "abandoned", ...; empty: none written.
    std::string termination = {};
    bool friendly = false;
};

// The game as PGN (see rules/pgn.h): the seven tag roster, the variant, the termination
// when known, the movetext and the result.
std::string pgnText(const GameHeaders& headers, const std::vector<MoveRecord>& moves);

// A name as it may stand in a file name: letters and digits (any script), '-' and '_'
// kept, every other character a '_'; never empty.
std::string fileNamePart(const std::string& name);

}  // namespace kl
