/*
 * Plays engine games between two players and proves wins in two moves by trying every line. A game
 * starts from a seeded random opening, asks the two players for moves in turn and ends when one
 * has none, or at the ply cap, where material decides. The win tests build on each other, each
 * working on copies of the position, so the caller's board stays as it was.
 */
#include "bench/rules/engine_games.h"

#include <bit>

#include "rules/engine/evaluation.h"
#include "rules/engine/move_generator.h"

namespace kl::engine::bench {

namespace {

const std::atomic<bool> kNeverStop{false};

class LevelBot : public Player {
  public:
    LevelBot(int level, std::uint64_t seed) : player_(level, seed, 8) {}
    PackedMove choose(const Position& position) override {
        return player_.choose(position, kNeverStop).best;
    }

  private:
    LevelPlayer player_;
};

class GreedyBot : public Player {
  public:
    explicit GreedyBot(std::uint64_t seed) : random_(seed) {}
    PackedMove choose(const Position& position) override {
        MoveList moves;
        generateMoves(position, moves);
        if (moves.empty()) {
            return {};
        }
        int bestValue = 0;
        std::vector<PackedMove> best;
        for (const PackedMove m : moves) {
            // Only the destination square is looked at, so an en passant capture does not score
            // the pawn it takes.
            const int value = kPieceValues[position.kindAt(m.to())];
            if (value > bestValue) {
                bestValue = value;
                best.clear();
            }
            // A better capture has just emptied the list, so equal ones gather here: values 100,
            // 300, 300 leave the last two.
            if (value == bestValue && value > 0) {
                best.push_back(m);
            }
        }
        if (best.empty()) {
            return moves[random_() % moves.size()];
        }
        return best[random_() % best.size()];
    }

  private:
    std::mt19937_64 random_;
};

}  // namespace

std::unique_ptr<Player> levelPlayer(int level, std::uint64_t seed) {
    return std::make_unique<LevelBot>(level, seed);
}

std::unique_ptr<Player> greedyPlayer(std::uint64_t seed) {
    return std::make_unique<GreedyBot>(seed);
}

// The generator is seeded once, outside the retry loop, so a rejected opening is followed by
// different moves, yet a seed still gives the same result.
Position randomOpening(std::uint64_t seed, int plies) {
    std::mt19937_64 random(seed);
    for (;;) {
        Position position = Position::start();
        bool fine = true;
        for (int ply = 0; ply < plies && fine; ++ply) {
            MoveList moves;
            generateMoves(position, moves);
            fine = !moves.empty();
            if (fine) {
                Undo undo;
                position.make(moves[random() % moves.size()], undo);
            }
        }
        if (fine && hasLegalMove(position)) {
            return position;
        }
    }
}

Result playGame(Position position, Player& one, Player& two, int maxPlies) {
    for (int ply = 0; ply < maxPlies; ++ply) {
        Player& mover = position.toMove() == 0 ? one : two;
        const PackedMove move = mover.choose(position);
        if (move.isNone()) {
            // No test for check is made: a side without a move loses, in stalemate too.
            return position.toMove() == 0 ? Result::SideTwoWins : Result::SideOneWins;
        }
        Undo undo;
        position.make(move, undo);
    }
    int lead = 0;
    for (int k = kPawn; k <= kQueen; ++k) {
        lead += kPieceValues[k] * (std::popcount(position.pieces(0, static_cast<Kind>(k))) -
                                   std::popcount(position.pieces(1, static_cast<Kind>(k))));
    }
    // Both limits are inclusive: a lead of 300 counts for side one, 299 leaves the game
    // unfinished.
    if (lead >= 300) {
        return Result::SideOneAhead;
    }
    if (lead <= -300) {
        return Result::SideTwoAhead;
    }
    return Result::Unfinished;
}

bool winsInOne(const Position& position) {
    MoveList moves;
    generateMoves(position, moves);
    for (const PackedMove m : moves) {
        Position after = position;
        Undo undo;
        after.make(m, undo);
        if (!hasLegalMove(after)) {
            return true;
        }
    }
    return false;
}

bool isWinInTwoMove(const Position& position, PackedMove move) {
    Position after = position;
    Undo undo;
    after.make(move, undo);
    MoveList replies;
    generateMoves(after, replies);
    // Without this, the loop below would have nothing to refute and would return true.
    if (replies.empty()) {
        return false;  // a win in one
    }
    for (const PackedMove reply : replies) {
        Position next = after;
        Undo replyUndo;
        next.make(reply, replyUndo);
        if (!winsInOne(next)) {
            return false;
        }
    }
    return true;
}

// Returns the first such move in generation order. The cost grows with the cube of the move count:
// 30 moves at each turn mean up to 27,000 final positions.
PackedMove winInTwo(const Position& position) {
    MoveList moves;
    generateMoves(position, moves);
    for (const PackedMove m : moves) {
        if (isWinInTwoMove(position, m)) {
            return m;
        }
    }
    return {};
}

}  // namespace kl::engine::bench
