/*
 * Drives the knightline-engine program through its standard input and output and checks its UCI
 * answers. Each test builds an Engine, which starts the child with a FIFO as its stdin; send
 * writes one command, and until consumes output up to an expected line, so commands and answers
 * stay in step. Lines taken by one until call are gone for the next. quitAndWait ends the session
 * and yields the exit code.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using kl::testing::ChildProcess;

// knightline-engine with its stdin on a FIFO the test writes to, one command at a time.
class Engine {
  public:
    Engine() : scratch_("engine_cli") {
        const std::string fifo = (scratch_.path() / "stdin").string();
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo failed";
            return;
        }
        // The shell opens the FIFO as its stdin and then execs the engine, so the child's pid
        // becomes the engine's own. The paths travel as $0 and $1, which spares quoting them
        // inside the script.
        auto child = ChildProcess::start(
            "/bin/sh", {"-c", "exec \"$0\" < \"$1\"",
                        kl::testing::binPath("knightline-engine").string(), fifo});
        if (!child) {
            ADD_FAILURE() << child.error();
            return;
        }
        child_.emplace(std::move(*child));
        // Opening a FIFO for writing blocks until a reader opens it, so the child has to be
        // started before this call.
        in_ = open(fifo.c_str(), O_WRONLY);
    }
    ~Engine() {
        if (in_ >= 0) {
            close(in_);
        }
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The lines up to and including the first that starts with `prefix`.
    std::vector<std::string> until(const std::string& prefix) {
        std::vector<std::string> lines;
        // The 20 seconds count for each line, not for the whole wait, so a search that keeps
        // printing may take longer in total.
        while (auto line = child_->readLine(20s)) {
            lines.push_back(*line);
            if (line->starts_with(prefix)) {
                return lines;
            }
        }
        ADD_FAILURE() << "no line starting with " << prefix;
        return lines;
    }
    int quitAndWait() {
        send("quit");
        const auto status = child_->wait(20s);
        // -1 covers both a time-out and an end by signal, so comparing with 0 fails in either
        // case.
        return status ? status->code : -1;
    }

  private:
    // Declared before child_ and so destroyed after it: the child is gone before the folder
    // holding its FIFO is removed.
    kl::testing::ScratchDirectory scratch_;
    std::optional<ChildProcess> child_;
    int in_ = -1;
};

TEST(EngineTool, IntroducesItselfAndItsSkillLevel) {
    Engine engine;
    engine.send("uci");
    const std::vector<std::string> lines = engine.until("uciok");
    // Two id lines, one option line and uciok itself.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("id name "));
    EXPECT_TRUE(lines[1].starts_with("id author "));
    EXPECT_EQ(lines[2], "option name Skill Level type spin default 8 min 1 max 8");
    engine.send("isready");
    EXPECT_EQ(engine.until("readyok").size(), 1u);
    EXPECT_EQ(engine.quitAndWait(), 0);
}

TEST(EngineTool, AnswersGoWithInfoLinesAndALegalBestMove) {
    Engine engine;
    // After 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6, Qxf7 is mate.
    engine.send("position startpos moves e2e4 e7e5 d1h5 b8c6 f1c4 g8f6");
    engine.send("go depth 3");
    const std::vector<std::string> lines = engine.until("bestmove");
    EXPECT_EQ(lines.back(), "bestmove h5f7");
    ASSERT_GE(lines.size(), 2u);
    const std::string& info = lines[lines.size() - 2];
    for (const char* part : {"info depth ", " score mate 1", " nodes ", " nps ", " pv h5f7"}) {
        EXPECT_NE(info.find(part), std::string::npos) << info;
    }
    // Kf8 keeps g7 and g8 covered while the knight holds h7, so Black is left without a move
    // though not in check.
    engine.send("position fen 7k/5K2/8/6N1/8/8/8/8 w - - 0 1");
    engine.send("go nodes 5000");
    // The stalemate wins: the engine sees a win in one.
    const std::vector<std::string> stalemate = engine.until("bestmove");
    ASSERT_GE(stalemate.size(), 2u);
    // The trailing space keeps a longer mate such as 10 from matching.
    EXPECT_NE(stalemate[stalemate.size() - 2].find(" score mate 1 "), std::string::npos);
    EXPECT_EQ(engine.quitAndWait(), 0);
}

TEST(EngineTool, NoLegalMoveGivesTheNullMove) {
    Engine engine;
    // Black is already mated on the back rank: the rook checks from a8 and the king's own pawns
    // block f7, g7 and h7.
    engine.send("position fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    engine.send("go movetime 50");
    EXPECT_EQ(engine.until("bestmove").back(), "bestmove 0000");
    EXPECT_EQ(engine.quitAndWait(), 0);
}

TEST(EngineTool, StopEndsAnInfiniteSearchWithABestMove) {
    Engine engine;
    engine.send("setoption name Skill Level value 8");
    engine.send("position startpos moves e2e4");
    engine.send("go infinite");
    // Waiting for depth 2 makes sure the search is under way, so the isready below is answered in
    // the middle of it.
    engine.until("info depth 2");
    engine.send("isready");
    engine.until("readyok");
    engine.send("stop");
    const std::string best = engine.until("bestmove").back();
    // Which reply the search picks is left open; only the length of a four-character move is
    // checked.
    EXPECT_EQ(best.size(), std::string("bestmove e7e5").size()) << best;
    EXPECT_EQ(engine.quitAndWait(), 0);
}

TEST(EngineTool, BadInputIsReportedAndChangesNothing) {
    Engine engine;
    const std::vector<std::string> bad = {
        "position fen 8/8/8/8/8/8/8/8 w",
        "position startpos moves e2e5",
        "position somewhere",
        "position startpos e2e4",
        "go depth",
        "go depth -3",
        "go nodes many",
        "go sideways 3",
        "setoption name Skill Level value 9",
        "setoption name Skill Level value x",
        "setoption name Hash value 16",
        "fly",
        std::string(5000, 'x'),
    };
    for (const std::string& line : bad) {
        engine.send(line);
        // readyok marks the end of the answer to the bad line, so exactly two lines mean one
        // report and nothing more.
        engine.send("isready");
        const std::vector<std::string> lines = engine.until("readyok");
        ASSERT_EQ(lines.size(), 2u) << line;
        EXPECT_TRUE(lines[0].starts_with("info string ")) << line << " -> " << lines[0];
    }
    // The start position is still the one searched: a first move of side 1.
    engine.send("go depth 2");
    const std::string best = engine.until("bestmove").back();
    // White's first moves land on rank 3 or 4, while Black's would end in 5 or 6.
    EXPECT_TRUE(best.ends_with("3") || best.ends_with("4")) << best;
    EXPECT_EQ(engine.quitAndWait(), 0);
}

TEST(EngineTool, EndOfInputEndsTheProgram) {
    Engine engine;
    engine.send("go depth 1");
    engine.until("bestmove");
}

}  // namespace
