#pragma once
// Small positions for the rules tests: pieces by kind and square, grids marked from them.

#include <initializer_list>
#include <string>
#include <vector>

#include "rules/board_model.h"

namespace kl {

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

// "King 85, Rook 15": each piece with its square as a code, row then column.
inline std::string describe(const std::vector<At>& pieces) {
    std::string text;
    for (const At& p : pieces) {
        text += (text.empty() ? "" : ", ") + std::string(p.tag) + ' ' + std::to_string(p.row) +
                std::to_string(p.column);
    }
    return text.empty() ? "nothing" : text;
}

// "side 1 King 85; side 2 Rook 15": a position as the tables give it.
inline std::string describe(const std::vector<At>& one, const std::vector<At>& two) {
    return "side 1 " + describe(one) + "; side 2 " + describe(two);
}

// "[25 35]", or "[]" for none.
inline std::string describe(const Codes& codes) {
    std::string text;
    for (const std::string& code : codes) {
        text += (text.empty() ? "" : " ") + code;
    }
    return "[" + text + "]";
}

}  // namespace kl
