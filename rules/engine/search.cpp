/*
 * Searches for the best move by alpha-beta with iterative deepening. run() resets the per-search
 * state with begin() and calls negamax() at growing depth; where the depth runs out, quiesce()
 * plays on through captures and answers to check. Scores are from the view of the side to move, so
 * each level negates its child's. A stop or spent budget sets a flag that unwinds the recursion,
 * undoing moves on the way, and the zeros returned then mean nothing. The table and a faded
 * history carry over between searches until clear(). One State serves both entry points, so a
 * Search can run only one search at a time.
 */
#include "rules/engine/search.h"

#include <algorithm>
#include <array>
#include <utility>

#include "rules/engine/evaluation.h"
#include "rules/engine/move_generator.h"
#include "rules/engine/transposition_table.h"

namespace kl::engine {

namespace {

using Clock = std::chrono::steady_clock;

// One beyond the worst real score, so that even a lost move beats the starting value and becomes
// the best so far.
constexpr int kInfinity = kMateScore + 1;

// Mate scores count plies from the root, but a stored position can be reached at another ply, so
// the table holds the distance from the position itself. A mate at ply 5 seen from ply 3 is
// kMateScore - 5 and is stored as kMateScore - 2; read back at ply 7 it becomes kMateScore - 9.
int toTable(int score, int ply) {
    if (score > kMateScore - 2 * kMaxPly) {
        return score + ply;
    }
    if (score < -kMateScore + 2 * kMaxPly) {
        return score - ply;
    }
    return score;
}

int fromTable(int score, int ply) {
    if (score > kMateScore - 2 * kMaxPly) {
        return score - ply;
    }
    if (score < -kMateScore + 2 * kMaxPly) {
        return score + ply;
    }
    return score;
}

// Guards the null move: with only pawns and king, having to move is often a disadvantage, and
// passing would then look better than what can really be played.
bool hasPiecesBesidesPawns(const Position& p) {
    const Colour c = p.toMove();
    return (p.pieces(c, kKnight) | p.pieces(c, kBishop) | p.pieces(c, kRook) |
            p.pieces(c, kQueen)) != 0;
}

}  // namespace

struct Search::State {
    explicit State(std::size_t megabytes) : table(megabytes) {}

    TranspositionTable table;
    std::array<std::array<PackedMove, 2>, kMaxPly + 1> killers{};
    std::array<std::array<int, 64>, 64> history{};

    Position position;
    // Points to the caller's flag, which must live as long as the search.
    const std::atomic<bool>* stop = nullptr;
    SearchLimits limits;
    Clock::time_point deadline;
    std::uint64_t nodes = 0;
    bool aborted = false;
    // False during the first iteration, so that run() has a complete result before it can be
    // stopped, and throughout scoreMoves().
    bool abortable = false;
    // The best root move so far in the current iteration, kept apart so that a stopped iteration
    // can still be of use.
    PackedMove iterationBest;
    int iterationScore = 0;
    // Row `ply` holds the best line from that ply on, starting at index `ply`. pvLength is the
    // index just past its end, not a count, so pvLength[ply] == ply means an empty line.
    std::array<std::array<PackedMove, kMaxPly + 1>, kMaxPly + 1> pv{};
    std::array<int, kMaxPly + 1> pvLength{};

    // Once set, the flag stays set until begin(). The node budget is checked on each call, but the
    // stop flag and the clock only when the node count is a multiple of 1024, to keep the check
    // cheap.
    bool checkAbort() {
        if (aborted) {
            return true;
        }
        if (!abortable) {
            return false;
        }
        if (limits.nodes != 0 && nodes >= limits.nodes) {
            aborted = true;
        } else if ((nodes & 1023) == 0) {
            aborted = stop->load(std::memory_order_relaxed) ||
                      (limits.time.count() > 0 && Clock::now() >= deadline);
        }
        return aborted;
    }

    // Puts the move in front of the child's line. At ply 2 with pvLength[3] == 5, entries 3 and 4
    // are copied and the new end is 5. The child must have been searched just before, as its row
    // is reused by the next move.
    void updatePv(int ply, PackedMove move) {
        pv[ply][ply] = move;
        for (int i = ply + 1; i < pvLength[ply + 1]; ++i) {
            pv[ply][i] = pv[ply + 1][i];
        }
        pvLength[ply] = std::max(pvLength[ply + 1], ply + 1);
    }

    // Order keys: the table's move, then captures (most valuable victim, cheapest attacker),
    // killers, and quiet moves by history.
    void orderScores(const MoveList& moves, std::array<int, MoveList::kCapacity>& scores,
                     PackedMove tableMove, int ply) const {
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const PackedMove m = moves[i];
            if (m == tableMove) {
                scores[i] = 1 << 30;
            } else if (!position.isEmpty(m.to())) {
                // The victim's value is scaled by 16, more than the highest kind number, so the
                // attacker only decides between equal victims: a pawn (1) comes before a queen (5)
                // taking the same piece.
                scores[i] = (1 << 24) + kPieceValues[position.kindAt(m.to())] * 16 -
                            position.kindAt(m.from());
            } else if (ply <= kMaxPly && m == killers[ply][0]) {
                scores[i] = (1 << 22) + 1;
            } else if (ply <= kMaxPly && m == killers[ply][1]) {
                scores[i] = 1 << 22;
            } else {
                // Capped below the second killer, however large the history grows.
                scores[i] = std::min(history[m.from()][m.to()], (1 << 22) - 1);
            }
        }
    }

    // One step of a selection sort, called with `from` rising from 0. A cutoff often comes after a
    // few moves, so sorting the whole list would be wasted work.
    static PackedMove pickNext(MoveList& moves, std::array<int, MoveList::kCapacity>& scores,
                               std::size_t from) {
        std::size_t best = from;
        for (std::size_t i = from + 1; i < moves.size(); ++i) {
            if (scores[i] > scores[best]) {
                best = i;
            }
        }
        std::swap(moves[from], moves[best]);
        std::swap(scores[from], scores[best]);
        return moves[from];
    }

    // Settles captures before trusting the static evaluation. Out of check, the side may decline
    // to capture, so the evaluation is a floor for the result; in check there is no such choice,
    // and all legal moves are tried.
    int quiesce(int alpha, int beta, int ply) {
        pvLength[ply] = ply;
        if (checkAbort()) {
            return 0;
        }
        ++nodes;
        if (ply >= kMaxPly) {
            return evaluate(position);
        }
        const bool inCheck = position.inCheck();
        MoveList moves;
        int best = -kInfinity;
        if (inCheck) {
            generateMoves(position, moves);
            if (moves.empty()) {
                return -kMateScore + ply;
            }
        } else {
            best = evaluate(position);
            if (best >= beta) {
                return best;
            }
            alpha = std::max(alpha, best);
            generateMoves(position, moves, MoveSet::Captures);
        }
        std::array<int, MoveList::kCapacity> scores;
        // A ply past the last killer row turns killers off and keeps the lookup inside the array.
        orderScores(moves, scores, PackedMove{}, kMaxPly + 1);
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const PackedMove m = pickNext(moves, scores, i);
            Undo undo;
            position.make(m, undo);
            const int score = -quiesce(-beta, -alpha, ply + 1);
            position.unmake(m, undo);
            // Tested after unmake(), so the position is restored even when the search is given up.
            if (aborted) {
                return 0;
            }
            if (score > best) {
                best = score;
                if (score > alpha) {
                    alpha = score;
                    updatePv(ply, m);
                    if (alpha >= beta) {
                        break;
                    }
                }
            }
        }
        return best;
    }

    // Returns the best score found, which may lie outside alpha..beta and is then only a bound.
    int negamax(int depth, int alpha, int beta, int ply, bool allowNull) {
        pvLength[ply] = ply;
        if (ply > 0 && checkAbort()) {
            return 0;
        }
        const bool inCheck = position.inCheck();
        // Comes before the depth test, so a check at depth 0 is searched one ply further instead
        // of going to quiesce().
        if (inCheck) {
            ++depth;
        }
        if (depth <= 0 || ply >= kMaxPly) {
            return quiesce(alpha, beta, ply);
        }
        // Counted after the hand-over, because quiesce() counts its own nodes.
        ++nodes;
        const bool pvNode = beta - alpha > 1;

        PackedMove tableMove;
        if (const TableEntry* entry = table.find(position.key())) {
            tableMove = entry->move;
            // The root takes only the move from the table, never the score, since it must produce
            // a move and a line.
            if (ply > 0 && entry->depth >= depth) {
                const int score = fromTable(entry->score, ply);
                if (entry->bound == Bound::Exact ||
                    (entry->bound == Bound::Lower && score >= beta) ||
                    (entry->bound == Bound::Upper && score <= alpha)) {
                    return score;
                }
            }
        }

        // If the side is still at or above beta after passing, a real move should do at least as
        // well, so the node is cut off. Not in check, as passing would leave the king attacked,
        // and not twice in a row.
        if (allowNull && !pvNode && !inCheck && depth >= 3 && !isMateScore(beta) &&
            hasPiecesBesidesPawns(position) && evaluate(position) >= beta) {
            Undo undo;
            position.makeNull(undo);
            // The window is one point wide, as only "at least beta or not" matters. Depth 6 leaves
            // 6 - 3 - 1 = 2; depth 3 leaves 0, which goes to quiesce().
            const int score = -negamax(depth - 3 - depth / 6, -beta, -beta + 1, ply + 1, false);
            position.unmakeNull(undo);
            if (aborted) {
                return 0;
            }
            if (score >= beta) {
                // A mate found after a pass is not proven for real play, so only beta is claimed.
                return isMateScore(score) ? beta : score;
            }
        }

        MoveList moves;
        generateMoves(position, moves);
        if (moves.empty()) {
            return -kMateScore + ply;  // no legal move: lost, in check or not
        }
        std::array<int, MoveList::kCapacity> scores;
        orderScores(moves, scores, tableMove, ply);

        int best = -kInfinity;
        PackedMove bestMove;
        // Holds if no move raises alpha: the true score is then at most `best`.
        Bound bound = Bound::Upper;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const PackedMove m = pickNext(moves, scores, i);
            // Read before make(), after which the target holds the moved piece.
            const bool quiet = position.isEmpty(m.to());
            const bool killer = m == killers[ply][0] || m == killers[ply][1];
            Undo undo;
            position.make(m, undo);
            int score;
            if (i == 0) {
                score = -negamax(depth - 1, -beta, -alpha, ply + 1, true);
            } else {
                int reduction = 0;
                // Late quiet moves are first searched less deeply: one ply from the fourth move,
                // two from the eleventh. After make(), position.inCheck() asks whether the move
                // gives check.
                if (depth >= 3 && i >= 3 && quiet && !inCheck && !killer && !position.inCheck()) {
                    reduction = i >= 10 ? 2 : 1;
                }
                // Later moves need only be shown to be no better than alpha. At depth 5 with i =
                // 12 the first try has depth 2; if it beats alpha, depth 4 is tried, and only a
                // score strictly between alpha and beta gets the full window.
                score = -negamax(depth - 1 - reduction, -alpha - 1, -alpha, ply + 1, true);
                if (score > alpha && reduction > 0) {
                    score = -negamax(depth - 1, -alpha - 1, -alpha, ply + 1, true);
                }
                if (score > alpha && score < beta) {
                    score = -negamax(depth - 1, -beta, -alpha, ply + 1, true);
                }
            }
            position.unmake(m, undo);
            // Leaves before the store below, so the meaningless score never reaches the table.
            if (aborted) {
                return 0;
            }
            if (score > best) {
                best = score;
                bestMove = m;
                if (score > alpha) {
                    alpha = score;
                    bound = Bound::Exact;
                    updatePv(ply, m);
                    if (ply == 0) {
                        iterationBest = m;
                        iterationScore = score;
                    }
                    if (alpha >= beta) {
                        bound = Bound::Lower;
                        if (quiet) {
                            // Keeps the two killers different, as a repeat would push out the
                            // other one.
                            if (killers[ply][0] != m) {
                                killers[ply][1] = killers[ply][0];
                                killers[ply][0] = m;
                            }
                            // Deeper cutoffs weigh more: 36 at depth 6 against 4 at depth 2.
                            history[m.from()][m.to()] += depth * depth;
                        }
                        break;
                    }
                }
            }
        }
        table.store(position.key(), bestMove, toTable(best, ply), depth, bound);
        return best;
    }

    std::vector<PackedMove> principalVariation() const {
        return {pv[0].begin(), pv[0].begin() + pvLength[0]};
    }

    void begin(const Position& p, const SearchLimits& searchLimits,
               const std::atomic<bool>& stopFlag) {
        position = p;
        limits = searchLimits;
        stop = &stopFlag;
        deadline = Clock::now() + limits.time;
        nodes = 0;
        aborted = false;
        abortable = false;
        // Killers belong to plies of the last search, which are other positions now.
        killers = {};
        for (auto& row : history) {
            for (int& h : row) {
                // Old history still guides the ordering but gives way to new cutoffs: 800 becomes
                // 100, and values below 8 vanish.
                h /= 8;
            }
        }
    }
};

Search::Search(std::size_t tableMegabytes) : state_(std::make_unique<State>(tableMegabytes)) {}
// Defined here, where State is complete, since unique_ptr needs the full type to delete it.
Search::~Search() = default;
Search::Search(Search&&) noexcept = default;
Search& Search::operator=(Search&&) noexcept = default;

void Search::clear() {
    state_->table.clear();
    state_->history = {};
}

SearchResult Search::run(const Position& position, const SearchLimits& limits,
                         const std::atomic<bool>& stop, const IterationReport& report) {
    State& s = *state_;
    const Clock::time_point started = Clock::now();
    s.begin(position, limits, stop);
    SearchResult result;
    MoveList rootMoves;
    generateMoves(position, rootMoves);
    // With no legal move, `best` stays "no move" and the score is that of a lost game.
    if (rootMoves.empty()) {
        result.score = -kMateScore;
        return result;
    }
    result.best = rootMoves[0];
    result.pv = {rootMoves[0]};
    const int maxDepth = std::clamp(limits.depth, 1, kMaxPly - 1);
    for (int depth = 1; depth <= maxDepth; ++depth) {
        s.abortable = depth > 1;
        s.iterationBest = PackedMove{};
        const int score = s.negamax(depth, -kInfinity, kInfinity, 0, false);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (s.aborted) {
            // A move that beat the previous best before the stop is kept.
            if (!s.iterationBest.isNone() && s.iterationBest != result.best) {
                result.best = s.iterationBest;
                result.score = s.iterationScore;
                result.pv = s.principalVariation();
            }
            break;
        }
        // Always set after a full iteration, because the open window lets the first root move
        // raise alpha.
        result.best = s.pv[0][0];
        result.score = score;
        result.depth = depth;
        result.nodes = s.nodes;
        result.pv = s.principalVariation();
        if (report) {
            report(result, elapsed);
        }
        if (isMateScore(score) && kMateScore - std::abs(score) <= depth) {
            break;  // a forced end within the horizon: deeper iterations find no other
        }
        // With a budget of 1000 ms, an iteration ending at 501 ms is the last, while one ending at
        // exactly 500 ms is followed by another.
        if (limits.time.count() > 0 && elapsed * 2 > limits.time) {
            break;  // the next iteration would not finish
        }
        // Catches a stop raised during the first iteration, which does not look at the flag.
        if (stop.load(std::memory_order_relaxed)) {
            break;
        }
    }
    // Includes the nodes of an iteration that was broken off.
    result.nodes = s.nodes;
    return result;
}

// Gives each move its own full window, so the scores can be compared by margin; in run() the moves
// behind the best have only bounds. Nothing stops it early, so `depth` alone limits the work.
// Starting at ply 1 keeps mate distances counted from the given position, and equal scores stay in
// generator order.
std::vector<std::pair<PackedMove, int>> Search::scoreMoves(const Position& position, int depth) {
    State& s = *state_;
    const std::atomic<bool> never{false};
    s.begin(position, SearchLimits{}, never);
    MoveList moves;
    generateMoves(position, moves);
    std::vector<std::pair<PackedMove, int>> scored;
    for (const PackedMove m : moves) {
        Undo undo;
        s.position.make(m, undo);
        const int score = -s.negamax(depth - 1, -kInfinity, kInfinity, 1, false);
        s.position.unmake(m, undo);
        scored.emplace_back(m, score);
    }
    std::ranges::stable_sort(scored,
                             [](const auto& a, const auto& b) { return a.second > b.second; });
    return scored;
}

}  // namespace kl::engine
