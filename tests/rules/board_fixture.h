#pragma once
// Small positions for the rules tests: pieces by kind and square, grids marked from them.

#include <initializer_list>
#include <string>
#include <vector>

#include "rules/board_model.h"

struct At {
    const char* tag;
    int row;
    int column;
};

inline BoardModel boardWith(const std::vector<At>& one, const std::vector<At>& two) {
    BoardModel board;
    for (const At& p : one) {
        board.BoardP1Pieces.push_back(makePiece(p.tag, p.row, p.column));
    }
    for (const At& p : two) {
        board.BoardP2Pieces.push_back(makePiece(p.tag, p.row, p.column));
    }
    markPieceSquares(board);
    return board;
}

inline std::vector<std::string> texts(const SquareList& list) {
    return list.texts();
}

using Codes = std::vector<std::string>;
