/*
 * Draws a position as text in two passes over one array of characters. The grids first lay down
 * '*' or '.', then each piece on the board overwrites its square with a letter, so a '*' that
 * survives shows a grid mark with no piece under it. The order of the passes matters: reversed,
 * the marks would hide the letters.
 */
#include "rules/board_printer.h"

#include <array>
#include <ostream>

#include "rules/fen_placement.h"

namespace kl {

namespace {

char letterOf(PieceKind kind) {
    switch (kind) {
        case PieceKind::Pawn:
            return 'p';
        case PieceKind::Rook:
            return 'r';
        case PieceKind::Knight:
            return 'n';
        case PieceKind::Bishop:
            return 'b';
        case PieceKind::Queen:
            return 'q';
        case PieceKind::King:
            return 'k';
        default:
            return '?';
    }
}

}  // namespace

std::string boardDiagram(const BoardModel& board) {
    std::array<std::array<char, 9>, 9> squares{};
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const bool marked =
                board.pieces1Positions[row][column] || board.pieces2Positions[row][column];
            squares[row][column] = marked ? '*' : '.';
        }
    }
    // A piece is drawn even when its grid square is not set, so that opposite mismatch does not
    // show in the diagram.
    for (Side side : {Side::One, Side::Two}) {
        for (const Piece& piece : board.pieces(side)) {
            const int row = piece.record.CurrentRow;
            const int column = piece.record.CurrentColumn;
            if (piece.imageEnabled && onBoard(row, column)) {
                // Side 1 gets capitals, 'r' becoming 'R'; '?' is no letter, so the shift must skip
                // it.
                const char c = letterOf(piece.kind());
                squares[row][column] =
                    side == Side::One && c != '?' ? static_cast<char>(c - 'a' + 'A') : c;
            }
        }
    }
    std::string out;
    for (int row = 1; row <= 8; ++row) {
        // Row 1 prints as rank 8 and row 8 as rank 1.
        out += static_cast<char>('0' + 9 - row);
        for (int column = 1; column <= 8; ++column) {
            out += ' ';
            out += squares[row][column];
        }
        out += '\n';
    }
    out += "  a b c d e f g h\nfen " + fenPlacement(board) + "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const BoardModel& board) {
    return out << '\n' << boardDiagram(board);
}

}  // namespace kl
