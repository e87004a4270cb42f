#pragma once
// Legal moves of the compact position, with the rules of the board model's generator: a pawn
// steps one square forward, two from where it has not moved yet, captures one square
// diagonally forward and has no move on the far row; no castling, en passant or promotion;
// the enemy king is never a target; no move may leave the own king attacked.

#include <array>
#include <cstddef>

#include "rules/engine/position.h"

namespace kl::engine {

class MoveList {
  public:
    // More than the most moves any position of these rules has.
    static constexpr std::size_t kCapacity = 256;

    void push(PackedMove move) { moves_[count_++] = move; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    PackedMove& operator[](std::size_t i) { return moves_[i]; }
    PackedMove operator[](std::size_t i) const { return moves_[i]; }
    const PackedMove* begin() const { return moves_.data(); }
    const PackedMove* end() const { return moves_.data() + count_; }
    PackedMove* begin() { return moves_.data(); }
    PackedMove* end() { return moves_.data() + count_; }

  private:
    std::array<PackedMove, kCapacity> moves_;
    std::size_t count_ = 0;
};

enum class MoveSet { All, Captures };

// The legal moves of the side to move (only its captures with MoveSet::Captures).
void generateMoves(const Position& position, MoveList& out, MoveSet set = MoveSet::All);

// Does the side to move have any legal move? Stops at the first.
bool hasLegalMove(const Position& position);

// The number of move sequences of `depth` moves.
std::uint64_t perft(Position& position, int depth);

}  // namespace kl::engine
