/*
 * Reads a FEN string into a board model, stopping at the first fault with a message. The string is
 * split at white space, then the placement is walked once with a row and column cursor, and each
 * letter adds a piece to its side's array. The kings and the side to move are checked after that
 * walk, and markPieceSquares runs last, on the finished arrays.
 */
#include "rules/fen.h"

#include <sstream>
#include <vector>

namespace kl {

namespace {

struct Letter {
    char letter;
    const char* tag;
};

constexpr Letter kLetters[] = {{'p', "Pawn"},   {'r', "Rook"},  {'n', "Knight"},
                               {'b', "Bishop"}, {'q', "Queen"}, {'k', "King"}};

const char* tagOfLetter(char lower) {
    for (const Letter& l : kLetters) {
        if (l.letter == lower) {
            return l.tag;
        }
    }
    return nullptr;
}

std::unexpected<std::string> error(const std::string& what) {
    return std::unexpected("bad FEN: " + what);
}

std::vector<std::string> splitFields(std::string_view fen) {
    std::vector<std::string> fields;
    std::istringstream in{std::string(fen)};
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

std::expected<FenPosition, std::string> parseFen(std::string_view fen) {
    const std::vector<std::string> fields = splitFields(fen);
    if (fields.size() < 2) {
        return error("expected the placement and the side to move");
    }
    if (fields.size() > 6) {
        return error("more than six fields");
    }

    FenPosition position;
    int row = 1;
    int column = 1;
    // Indexed by the side's number, 1 or 2; entry 0 is not used.
    int kings[3] = {0, 0, 0};
    for (const char ch : fields[0]) {
        if (ch == '/') {
            // The column is the next square to fill, so a full rank leaves it at 9.
            if (column != 9) {
                return error("rank " + std::to_string(9 - row) + " does not have 8 squares");
            }
            ++row;
            column = 1;
            if (row > 8) {
                return error("more than 8 ranks");
            }
            continue;
        }
        if (ch >= '1' && ch <= '8') {
            // In "4P3" the 4 moves the column from 1 to 5, the pawn takes 5, and the 3 moves it
            // from 6 to 9.
            column += ch - '0';
            if (column > 9) {
                return error("rank " + std::to_string(9 - row) + " has more than 8 squares");
            }
            continue;
        }
        const bool white = ch >= 'A' && ch <= 'Z';
        const char* tag = tagOfLetter(white ? static_cast<char>(ch - 'A' + 'a') : ch);
        if (tag == nullptr) {
            return error(std::string("unknown piece letter '") + ch + "'");
        }
        if (column > 8) {
            return error("rank " + std::to_string(9 - row) + " has more than 8 squares");
        }
        const Side side = white ? Side::One : Side::Two;
        const int startRow = side == Side::One ? 7 : 2;
        Piece piece = makePiece(tag, row, column);
        piece.record.isFirstMove = piece.kind() == PieceKind::Pawn && row == startRow;
        if (piece.kind() == PieceKind::King) {
            ++kings[static_cast<int>(side)];
        }
        position.board.pieces(side).push_back(std::move(piece));
        ++column;
    }
    // No slash follows the last rank, so its length is tested here, along with too few ranks.
    if (row != 8 || column != 9) {
        return error("the placement must have 8 ranks of 8 squares");
    }
    if (kings[1] != 1 || kings[2] != 1) {
        return error("each side must have exactly one king");
    }

    if (fields[1] == "w") {
        position.toMove = Side::One;
    } else if (fields[1] == "b") {
        position.toMove = Side::Two;
    } else {
        return error("the side to move must be 'w' or 'b'");
    }
    markPieceSquares(position.board);
    return position;
}

std::string squareName(int row, int column) {
    if (!onBoard(row, column)) {
        return "??";
    }
    // Row 7, column 4 gives 'd' and '0' + 2, so "d2".
    return {static_cast<char>('a' + column - 1), static_cast<char>('0' + 9 - row)};
}

}  // namespace kl
