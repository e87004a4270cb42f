/*
 * Builds the boards of a match and keeps the occupancy grids in line with the pieces. Tags are the
 * text form of a piece's kind and are translated here to an enum or a number. A piece's id is its
 * index in its side's array, so the order in which standardBoard adds pieces fixes their ids, and
 * lookups by id depend on that order staying put.
 */
#include "rules/board_model.h"

namespace kl {

std::vector<std::string> SquareList::texts() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (const SquareCode& square : *this) {
        out.push_back(square.str());
    }
    return out;
}

// The match is exact and case-sensitive: "pawn" gives None, as does an empty tag.
PieceKind kindOfTag(std::string_view tag) {
    if (tag == "Pawn") {
        return PieceKind::Pawn;
    }
    if (tag == "Rook") {
        return PieceKind::Rook;
    }
    if (tag == "Knight") {
        return PieceKind::Knight;
    }
    if (tag == "Bishop") {
        return PieceKind::Bishop;
    }
    if (tag == "Queen") {
        return PieceKind::Queen;
    }
    if (tag == "King") {
        return PieceKind::King;
    }
    return PieceKind::None;
}

// The numbers are spelled out case by case, with Bishop 3, Queen 4 and Knight 5; an unknown tag
// gives 0.
int kindNumber(std::string_view tag) {
    switch (kindOfTag(tag)) {
        case PieceKind::Pawn:
            return 1;
        case PieceKind::Rook:
            return 2;
        case PieceKind::Bishop:
            return 3;
        case PieceKind::Queen:
            return 4;
        case PieceKind::Knight:
            return 5;
        case PieceKind::King:
            return 6;
        case PieceKind::None:
            break;
    }
    return 0;
}

Piece makePiece(std::string tag, int row, int column, bool isFirstMove) {
    Piece piece;
    piece.record.isFirstMove = isFirstMove;
    piece.record.Tag = std::move(tag);
    piece.record.CurrentRow = row;
    piece.record.CurrentColumn = column;
    return piece;
}

namespace {

// One template serves the const and the mutable lookup. The pointer refers into the vector, so
// adding pieces may invalidate it.
template <class Pieces>
auto* pieceAt(Pieces& pieces, int id) {
    using Ptr = decltype(&pieces[0]);
    // The negative test comes first because the cast would turn -1 into a huge index. The null is
    // cast so that both returns have the same pointer type.
    if (id < 0 || static_cast<std::size_t>(id) >= pieces.size()) {
        return static_cast<Ptr>(nullptr);
    }
    return &pieces[static_cast<std::size_t>(id)];
}

}  // namespace

Piece* BoardModel::piece(Side side, int id) {
    return pieceAt(pieces(side), id);
}

const Piece* BoardModel::piece(Side side, int id) const {
    return pieceAt(pieces(side), id);
}

// Only sets squares and clears none, so it suits a board whose grids are still empty.
void markStartSquares(BoardModel& board) {
    for (int c = 1; c <= 8; ++c) {
        board.pieces2Positions[1][c] = true;
        board.pieces2Positions[2][c] = true;
        board.pieces1Positions[7][c] = true;
        board.pieces1Positions[8][c] = true;
    }
}

BoardModel standardBoard() {
    static constexpr const char* kBackRow[8] = {"Rook", "Knight", "Bishop", "Queen",
                                                "King", "Bishop", "Knight", "Rook"};
    BoardModel board;
    for (Side side : {Side::One, Side::Two}) {
        const int backRow = side == Side::One ? 8 : 1;
        const int pawnRow = side == Side::One ? 7 : 2;
        std::vector<Piece>& pieces = board.pieces(side);
        pieces.reserve(16);
        // Ids 0 to 7 are the back row from column 1 to 8 and ids 8 to 15 the pawns: the king is id
        // 4 at column 5, and the pawn of column c is id 7 + c.
        for (int c = 1; c <= 8; ++c) {
            pieces.push_back(makePiece(kBackRow[c - 1], backRow, c));
        }
        for (int c = 1; c <= 8; ++c) {
            pieces.push_back(makePiece("Pawn", pawnRow, c));
        }
    }
    markStartSquares(board);
    return board;
}

void markPieceSquares(BoardModel& board) {
    for (Side side : {Side::One, Side::Two}) {
        Grid& grid = board.grid(side);
        // Cleared first, so squares that pieces have left do not stay marked.
        grid = Grid{};
        for (const Piece& piece : board.pieces(side)) {
            const int r = piece.record.CurrentRow;
            const int c = piece.record.CurrentColumn;
            // The square test also guards the indexing, since a captured piece stands on (-1, -1).
            if (piece.imageEnabled && onBoard(r, c)) {
                grid[r][c] = true;
            }
        }
    }
}

}  // namespace kl
