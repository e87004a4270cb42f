/*
 * Writes the piece placement by first putting each enabled piece on the board as a letter in a
 * square table, then reading that table row by row and turning runs of empty squares into digits.
 */
#include "rules/fen_placement.h"

#include <array>

namespace kl {

namespace {

char letter(const std::string& tag) {
    if (tag == "Pawn") {
        return 'p';
    }
    if (tag == "Rook") {
        return 'r';
    }
    if (tag == "Knight") {
        return 'n';
    }
    if (tag == "Bishop") {
        return 'b';
    }
    if (tag == "Queen") {
        return 'q';
    }
    if (tag == "King") {
        return 'k';
    }
    return '?';
}

}  // namespace

std::string fenPlacement(const BoardModel& board) {
    // Indexed from 1 like the board, so row 0 and column 0 stay unused; a zero character means an
    // empty square.
    std::array<std::array<char, 9>, 9> squares{};
    for (Side side : {Side::One, Side::Two}) {
        for (const Piece& piece : board.pieces(side)) {
            const int row = piece.record.CurrentRow;
            const int column = piece.record.CurrentColumn;
            if (!piece.imageEnabled || row < 1 || row > 8 || column < 1 || column > 8) {
                continue;
            }
            const char c = letter(piece.record.Tag.str());
            // 'p' - 'a' + 'A' is 'P', but the same shift would turn '?' into a control character.
            squares[row][column] =
                side == Side::One && c != '?' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    std::string out;
    for (int row = 1; row <= 8; ++row) {
        int empty = 0;
        for (int column = 1; column <= 8; ++column) {
            if (squares[row][column] == 0) {
                ++empty;
                continue;
            }
            if (empty > 0) {
                out += static_cast<char>('0' + empty);
                empty = 0;
            }
            out += squares[row][column];
        }
        // Writes the run that reaches the edge, such as the 3 in "4K3".
        if (empty > 0) {
            out += static_cast<char>('0' + empty);
        }
        if (row < 8) {
            out += '/';
        }
    }
    return out;
}

}  // namespace kl
