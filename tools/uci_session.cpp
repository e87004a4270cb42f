/*
 * Runs a UCI conversation by splitting each line into words and dispatching on the first, with at
 * most one search thread at a time. Commands that touch the player or the position run only when
 * no search is going on, after the previous thread has been joined. The position command builds
 * the board that go later copies into its thread, together with the limits it read. Calls to
 * handle and finish must come from one thread, because thread_ itself has no lock.
 */
#include "tools/uci_session.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <sstream>

#include "rules/engine/move_generator.h"

namespace kl::engine {

namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kSeed = 0x6B6E6967;

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The whole word must be one integer that fits 64 bits: "-5" passes, "12x" and "+5" do not.
// Callers check the range themselves.
std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Compares the word with the text of each generated move instead of parsing it, so the spelling
// must match moveText exactly.
std::optional<PackedMove> legalMove(const Position& position, const std::string& text) {
    MoveList moves;
    generateMoves(position, moves);
    for (const PackedMove m : moves) {
        if (moveText(m) == text) {
            return m;
        }
    }
    return std::nullopt;
}

std::string scoreText(int score) {
    if (isMateScore(score)) {
        return "mate " + std::to_string(mateInMoves(score));
    }
    return "cp " + std::to_string(score);
}

std::string infoLine(const SearchResult& r, milliseconds elapsed) {
    // Zero elapsed time counts as 1 ms here, to avoid dividing by zero; 5000 nodes in 20 ms give
    // 250000 nps.
    const auto ms = std::max<std::int64_t>(elapsed.count(), 1);
    std::string line = "info depth " + std::to_string(r.depth) + " score " + scoreText(r.score) +
                       " nodes " + std::to_string(r.nodes) + " nps " +
                       std::to_string(r.nodes * 1000 / static_cast<std::uint64_t>(ms)) + " time " +
                       std::to_string(elapsed.count()) + " pv";
    for (const PackedMove m : r.pv) {
        line += " " + moveText(m);
    }
    return line;
}

}  // namespace

UciSession::UciSession(std::ostream& out) : out_(out), player_(kHighestLevel, kSeed) {}

UciSession::~UciSession() {
    finish();
}

void UciSession::say(const std::string& line) {
    std::lock_guard lock(outMutex_);
    // Flushed per line, or a program reading through a pipe could wait on buffered text.
    out_ << line << '\n' << std::flush;
}

bool UciSession::searching() const {
    return running_.load();
}

void UciSession::finish() {
    {
        // The flag changes under the mutex that the "go infinite" wait holds, so it cannot slip in
        // between that wait's check and its sleep, where the notification would be lost.
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool UciSession::handle(std::string_view line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        return true;
    }
    const std::string& command = words[0];
    if (command == "quit") {
        finish();
        return false;
    }
    if (command == "stop") {
        finish();
        return true;
    }
    if (command == "isready") {
        say("readyok");
        return true;
    }
    if (command == "uci") {
        say("id name Knightline engine");
        say("id author Knightline developers");
        // These numbers are written out by hand and must be kept in step with kLowestLevel and
        // kHighestLevel, which setOption and the constructor use.
        say("option name Skill Level type spin default 8 min 1 max 8");
        say("uciok");
        return true;
    }
    if (command != "setoption" && command != "ucinewgame" && command != "position" &&
        command != "go") {
        say("info string unknown command: " + command);
        return true;
    }
    // The search thread is using player_, so these commands are refused, not queued. That includes
    // a finished "go infinite" still waiting for stop, since running_ stays set until then.
    if (searching()) {
        say("info string " + command + " ignored while searching; send stop first");
        return true;
    }
    finish();  // joins a search that ended by itself
    if (command == "setoption") {
        setOption(words);
    } else if (command == "ucinewgame") {
        player_.newGame();
        position_ = Position::start();
    } else if (command == "position") {
        position(words);
    } else {
        go(words);
    }
    return true;
}

void UciSession::setOption(const std::vector<std::string>& words) {
    // setoption name Skill Level value N
    if (words.size() != 6 || words[1] != "name" || words[2] != "Skill" || words[3] != "Level" ||
        words[4] != "value") {
        say("info string unknown option; the one option is: setoption name Skill Level value N");
        return;
    }
    const auto level = number(words[5]);
    if (!level || *level < kLowestLevel || *level > kHighestLevel) {
        say("info string Skill Level must be 1 to 8, not " + words[5]);
        return;
    }
    player_.setLevel(static_cast<int>(*level));
}

void UciSession::position(const std::vector<std::string>& words) {
    // Index where the move list may start: 2 after "startpos", moved past the FEN words in the
    // other form.
    std::size_t next = 2;
    std::optional<Position> position;
    if (words.size() >= 2 && words[1] == "startpos") {
        position = Position::start();
    } else if (words.size() >= 2 && words[1] == "fen") {
        std::string fen;
        for (; next < words.size() && words[next] != "moves"; ++next) {
            fen += words[next] + " ";
        }
        auto parsed = Position::fromFen(fen);
        if (!parsed) {
            say("info string " + parsed.error());
            return;
        }
        position = *parsed;
    } else {
        say("info string expected: position startpos|fen <fen> [moves ...]");
        return;
    }
    if (next < words.size()) {
        if (words[next] != "moves") {
            say("info string expected moves after the position, not " + words[next]);
            return;
        }
        for (++next; next < words.size(); ++next) {
            // Each move is looked up on the board left by the earlier ones. A bad word returns
            // before position_ is assigned, so the old position stays whole.
            const auto move = legalMove(*position, words[next]);
            if (!move) {
                say("info string not a legal move here: " + words[next]);
                return;
            }
            Undo undo;
            position->make(*move, undo);
        }
    }
    position_ = *position;
}

void UciSession::go(const std::vector<std::string>& words) {
    SearchLimits limits;
    bool limited = false;
    bool infinite = false;
    std::optional<std::int64_t> ownTime;
    std::int64_t ownIncrement = 0;
    const bool sideOne = position_.toMove() == 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& key = words[i];
        if (key == "infinite") {
            infinite = true;
            limited = true;
            continue;
        }
        if (key == "ponder") {
            continue;
        }
        if (i + 1 >= words.size()) {
            say("info string go " + key + " lacks its value");
            return;
        }
        // The value is read and checked before the key is looked at, so even the other side's
        // clock and movestogo, which are not used, need a valid number.
        const auto value = number(words[++i]);
        if (!value || *value < 0) {
            say("info string go " + key + " needs a number of zero or more, not " + words[i]);
            return;
        }
        limited = true;
        if (key == "movetime") {
            limits.time = milliseconds{std::max<std::int64_t>(*value, 1)};
        } else if (key == "depth") {
            // Clamped while still 64 bits wide, so a huge depth cannot wrap when narrowed to int.
            limits.depth = static_cast<int>(std::clamp<std::int64_t>(*value, 1, kMaxPly - 1));
        } else if (key == "nodes") {
            limits.nodes = static_cast<std::uint64_t>(std::max<std::int64_t>(*value, 1));
        } else if (key == (sideOne ? "wtime" : "btime")) {
            ownTime = *value;
        } else if (key == (sideOne ? "winc" : "binc")) {
            ownIncrement = *value;
        } else if (key != "wtime" && key != "btime" && key != "winc" && key != "binc" &&
                   key != "movestogo") {
            say("info string unknown go parameter: " + key);
            return;
        }
    }
    if (ownTime && limits.time.count() == 0) {
        // A share of the clock, never more than half of it nor more than the level's time.
        const std::int64_t share = *ownTime / 25 + ownIncrement * 3 / 4;
        const std::int64_t levelTime = levelSettings(player_.level()).time.count();
        // With 60000 ms left and an increment of 1000, the share is 2400 + 750 = 3150 ms. With
        // 1000 left and 2000, it is 40 + 1500 = 1540, which half the clock cuts to 500.
        std::int64_t budget = std::min(share, std::max<std::int64_t>(*ownTime / 2, 1));
        if (levelTime > 0) {
            budget = std::min(budget, levelTime);
        }
        limits.time = milliseconds{std::max<std::int64_t>(budget, 1)};
    }

    // finish() leaves the flag set, so without this reset the new search would be told to stop
    // from the start.
    stop_ = false;
    // Set before the thread exists, so the next input line already sees a search in progress.
    running_ = true;
    const Position position = position_;
    const std::optional<SearchLimits> given = limited ? std::optional(limits) : std::nullopt;
    // Assigning over a joinable std::thread terminates the program, so this relies on the finish()
    // call in handle. The board is captured by value, while player_ and the flags are shared
    // through this.
    thread_ = std::thread([this, position, given, infinite] {
        const SearchResult result =
            player_.choose(position, stop_, given,
                           [this](const SearchResult& r, milliseconds t) { say(infoLine(r, t)); });
        if (infinite) {
            // The answer waits for "stop", as the protocol wants after "go infinite".
            std::unique_lock lock(stopMutex_);
            stopped_.wait(lock, [this] { return stop_.load(); });
        }
        if (result.best.isNone()) {
            say("info string no legal move: the side to move has lost");
        }
        // Cleared first, so that a command sent once "bestmove" is read is never refused.
        running_ = false;
        say("bestmove " + moveText(result.best));
    });
}

}  // namespace kl::engine
