/*
 * Runs the knightline-perft program once per argument list and checks its exit code, stdout and
 * stderr. runPerft starts the child, waits for its end and gathers the results in a ToolRun, which
 * the tests compare with known move counts or with the expected complaint.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

ToolRun runPerft(const std::vector<std::string>& args) {
    auto child = kl::testing::ChildProcess::start("knightline-perft", args);
    if (!child) {
        ADD_FAILURE() << child.error();
        return {};
    }
    // The wait comes first because the remaining output is complete only once the child has ended.
    const auto status = child->wait(std::chrono::seconds(60));
    ToolRun run;
    // A time-out and an end by signal both give -1, which matches neither expected code, 0 or 2.
    run.exitCode = status ? status->code : -1;
    run.out = child->remainingLines();
    run.err = child->errorLines();
    return run;
}

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(PerftTool, PrintsTheCountAsTheLastLine) {
    const ToolRun run = runPerft({"--fen", kStart, "--depth", "3"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "8902");
    EXPECT_TRUE(run.err.empty());
}

TEST(PerftTool, DivideListsEachFirstMoveBeforeTheTotal) {
    const ToolRun run = runPerft({"--depth", "2", "--divide", "--fen", kStart});
    EXPECT_EQ(run.exitCode, 0);
    // The start position has 20 first moves, and the total adds one line; 20 moves with 20 replies
    // each make 400.
    ASSERT_EQ(run.out.size(), 21u);
    EXPECT_EQ(run.out.back(), "400");
    bool sawE2E4 = false;
    for (std::size_t i = 0; i + 1 < run.out.size(); ++i) {
        // Skips the four characters of the move, so "e2e4: 20" leaves ": 20".
        EXPECT_EQ(run.out[i].substr(4), ": 20") << run.out[i];
        sawE2E4 = sawE2E4 || run.out[i] == "e2e4: 20";
    }
    EXPECT_TRUE(sawE2E4);
}

TEST(PerftTool, BadInputGivesOneLineNamingTheProblemAndExitCode2) {
    struct Row {
        std::vector<std::string> args;
        std::string named;  // a part of the message
    };
    const std::string kings = "4k3/8/8/8/8/8/8/4K3 w";
    const Row rows[] = {
        {{"--fen", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w", "--depth", "1"}, ""},
        {{"--fen", "not a fen", "--depth", "1"}, ""},
        {{"--fen", "", "--depth", "1"}, ""},
        {{"--depth", "1"}, "--fen"},
        {{"--fen", "8/8/8/8/8/8/8/8 w"}, "--depth"},
        {{"--fen", kings, "--depth", "-1"}, "depth"},
        {{"--fen", kings, "--depth", "two"}, "depth"},
        {{"--fen", kings, "--depth", "1", "--speed", "3"}, "--speed"},
        {{"--fen", kings, "--depth", "1", "--speed"}, "--speed"},
        {{"--fen", kings, "--depth", "1", "stray"}, "stray"},
        {{"--bogus"}, "--bogus"},
        {{"--depth", "1", "--bogus", "x"}, "--bogus"},
    };
    for (const Row& row : rows) {
        // The brackets make an empty argument visible in a failure message.
        std::string shown;
        for (const auto& arg : row.args) {
            shown += "[" + arg + "] ";
        }
        const ToolRun run = runPerft(row.args);
        EXPECT_EQ(run.exitCode, 2) << shown;
        ASSERT_EQ(run.err.size(), 1u) << shown;
        // An empty `named` is found in any text, so those rows check only the exit code, the
        // single error line and the silent stdout.
        EXPECT_NE(run.err[0].find(row.named), std::string::npos) << shown << run.err[0];
        EXPECT_TRUE(run.out.empty()) << shown;
    }
}

}  // namespace
