#pragma once
// The board model of a match: two occupancy grids and the pieces of both sides. The chess
// rules (check test, move generation, move execution) work on this data alone; the match
// screen keeps its pictures, markers and highlights in step with it.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kl {

// Side 1 starts on rows 7 and 8 and moves first (towards row 1); side 2 starts on rows 1
// and 2 and moves towards row 8.
enum class Side { One = 1, Two = 2 };

constexpr Side opponent(Side side) {
    return side == Side::One ? Side::Two : Side::One;
}

constexpr bool onBoard(int row, int column) {
    return row >= 1 && row <= 8 && column >= 1 && column <= 8;
}

// A square as its two-character code: row digit, then column digit ("34" is row 3,
// column 4). Only squares of the board (rows and columns 1 to 8) are ever made.
struct SquareCode {
    std::array<char, 2> text{'0', '0'};

    static constexpr SquareCode of(int row, int column) {
        assert(row >= 0 && row <= 9 && column >= 0 && column <= 9);
        return SquareCode{{static_cast<char>('0' + row), static_cast<char>('0' + column)}};
    }
    constexpr int row() const { return text[0] - '0'; }
    constexpr int column() const { return text[1] - '0'; }
    std::string_view view() const { return {text.data(), text.size()}; }
    std::string str() const { return std::string(view()); }

    friend constexpr bool operator==(const SquareCode&, const SquareCode&) = default;
};

// A short list of square codes kept inline, so that filling it in the check test never
// allocates. No piece reaches more than 27 squares.
class SquareList {
  public:
    static constexpr std::size_t kCapacity = 32;

    void push(SquareCode square) {
        assert(count_ < kCapacity);
        if (count_ < kCapacity) {
            items_[count_++] = square;
        }
    }
    void push(int row, int column) { push(SquareCode::of(row, column)); }
    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const SquareCode& operator[](std::size_t i) const { return items_[i]; }
    const SquareCode* begin() const { return items_.data(); }
    const SquareCode* end() const { return items_.data() + count_; }
    // The entries as texts, for tests and logs ("25", "35", ...).
    std::vector<std::string> texts() const;

    friend bool operator==(const SquareList& a, const SquareList& b) {
        return a.count_ == b.count_ && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    std::array<SquareCode, kCapacity> items_{};
    std::uint8_t count_ = 0;
};

// The kinds of piece that move. Any other tag is a piece without moves (None).
enum class PieceKind : std::uint8_t { None, Pawn, Rook, Knight, Bishop, Queen, King };

PieceKind kindOfTag(std::string_view tag);

// The index into the pictures of piece kinds: "Pawn" 1, "Rook" 2, "Bishop" 3, "Queen" 4,
// "Knight" 5, "King" 6, any other text 0.
int kindNumber(std::string_view tag);

// A piece's tag text together with the kind read from it once; assigning a new text is
// the only way to change either, so the two never disagree.
class PieceTag {
  public:
    PieceTag() : PieceTag("default") {}
    PieceTag(std::string text) : text_(std::move(text)), kind_(kindOfTag(text_)) {}
    PieceTag(const char* text) : PieceTag(std::string(text)) {}
    PieceTag& operator=(std::string text) {
        text_ = std::move(text);
        kind_ = kindOfTag(text_);
        return *this;
    }
    PieceTag& operator=(const char* text) { return *this = std::string(text); }

    const std::string& str() const { return text_; }
    PieceKind kind() const { return kind_; }

    friend bool operator==(const PieceTag& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const PieceTag& a, const PieceTag& b) { return a.text_ == b.text_; }

  private:
    std::string text_;
    PieceKind kind_;
};

// The per-piece record.
struct PieceState {
    bool isFirstMove = true;
    PieceTag Tag;
    int CurrentRow = 0;     // 1..8; -1 once captured
    int CurrentColumn = 0;  // 1..8; -1 once captured
    SquareList possibleMoves;

    friend bool operator==(const PieceState&, const PieceState&) = default;
};

// A piece of the model: its record and whether its image is enabled (on the board).
struct Piece {
    PieceState record;
    bool imageEnabled = true;

    PieceKind kind() const { return record.Tag.kind(); }

    friend bool operator==(const Piece&, const Piece&) = default;
};

Piece makePiece(std::string tag, int row, int column, bool isFirstMove = true);

// Indexed [row][column] with rows and columns 1..8; row 0 and column 0 are never set.
using Grid = std::array<std::array<bool, 9>, 9>;

struct BoardModel {
    Grid pieces1Positions{};
    Grid pieces2Positions{};
    // A piece's id is its index in its side's array.
    std::vector<Piece> BoardP1Pieces;
    std::vector<Piece> BoardP2Pieces;

    Grid& grid(Side side) { return side == Side::One ? pieces1Positions : pieces2Positions; }
    const Grid& grid(Side side) const {
        return side == Side::One ? pieces1Positions : pieces2Positions;
    }
    std::vector<Piece>& pieces(Side side) {
        return side == Side::One ? BoardP1Pieces : BoardP2Pieces;
    }
    const std::vector<Piece>& pieces(Side side) const {
        return side == Side::One ? BoardP1Pieces : BoardP2Pieces;
    }
    // The piece with this id, or nullptr when the id (which may come from the network) is
    // not an index of the side's array.
    Piece* piece(Side side, int id);
    const Piece* piece(Side side, int id) const;

    // True at [row, column] in the side's grid; false for any square off the board.
    bool occupied(Side side, int row, int column) const {
        return onBoard(row, column) && grid(side)[row][column];
    }

    friend bool operator==(const BoardModel&, const BoardModel&) = default;
};

// The board's diagram and FEN placement (rules/board_printer.h), so that a failing test
// shows the position rather than two grids of bits.
std::ostream& operator<<(std::ostream& out, const BoardModel& board);

// Sets the start squares: rows 7 and 8 for side 1, rows 1 and 2 for side 2, all columns.
void markStartSquares(BoardModel& board);

// The usual chess set-up with both grids marked. Ids in both arrays:
//   0..7  the back row, columns 1..8: Rook, Knight, Bishop, Queen, King, Bishop, Knight, Rook
//   8..15 the pawns, columns 1..8
// Side 1: back row 8, pawns row 7. Side 2: back row 1, pawns row 2.
BoardModel standardBoard();

// Makes the grids agree with the pieces: each grid true exactly at the squares of its
// side's pieces that are on the board (image enabled, square on the board).
void markPieceSquares(BoardModel& board);

}  // namespace kl
