#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace {

struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs the tool with arguments already quoted for the shell.
ToolRun runPerft(const std::string& args) {
    // Tests may run in parallel processes: each run gets its own files.
    static int runs = 0;
    const std::string stem = testing::TempDir() + "knightline_perft_" + std::to_string(::getpid()) +
                             "_" + std::to_string(++runs);
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    const std::string command = std::string("'") + KL_BIN_DIR + "/knightline-perft' " + args +
                                " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = linesOf(out);
    run.err = linesOf(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

constexpr const char* kStart = "'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'";

TEST(PerftTool, PrintsTheCountAsTheLastLine) {
    const ToolRun run = runPerft(std::string("--fen ") + kStart + " --depth 3");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), "8902");
    EXPECT_TRUE(run.err.empty());
}

TEST(PerftTool, DivideListsEachFirstMoveBeforeTheTotal) {
    const ToolRun run = runPerft(std::string("--depth 2 --divide --fen ") + kStart);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.size(), 21u);
    EXPECT_EQ(run.out.back(), "400");
    bool sawE2E4 = false;
    for (std::size_t i = 0; i + 1 < run.out.size(); ++i) {
        EXPECT_EQ(run.out[i].substr(4), ": 20") << run.out[i];
        sawE2E4 = sawE2E4 || run.out[i] == "e2e4: 20";
    }
    EXPECT_TRUE(sawE2E4);
}

TEST(PerftTool, BadInputGivesOneLineAndExitCode2) {
    const char* rows[] = {
        "--fen 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w' --depth 1",
        "--fen 'not a fen' --depth 1",
        "--fen '' --depth 1",
        "--depth 1",
        "--fen '8/8/8/8/8/8/8/8 w'",
        "--fen '4k3/8/8/8/8/8/8/4K3 w' --depth -1",
        "--fen '4k3/8/8/8/8/8/8/4K3 w' --depth two",
        "--fen '4k3/8/8/8/8/8/8/4K3 w' --depth 1 --speed 3",
    };
    for (const char* args : rows) {
        const ToolRun run = runPerft(args);
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_EQ(run.err.size(), 1u) << args;
        EXPECT_TRUE(run.out.empty()) << args;
    }
}

}  // namespace
