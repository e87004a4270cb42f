// The knightline program at its command line: every usage error exits with 2 and names
// what is wrong; help exits with 0; a warning does not stop the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

// An exit code of -1 means that the program did not start or that waiting for it gave no status.
struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output, then standard error
};

// Runs knightline with `arguments` (words split at spaces).
ProgramRun knightline(const std::string& arguments) {
    // There is no quoting: an argument, including a file path put into the string, cannot contain
    // a space.
    std::vector<std::string> words;
    std::istringstream in(arguments);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    ProgramRun run;
    auto child = kl::testing::ChildProcess::start("knightline", words);
    // The start error goes into `output`, so a failing exit code check prints the reason.
    if (!child) {
        run.output = child.error();
        return run;
    }
    const auto status = child->wait(std::chrono::seconds(30));
    for (const std::string& line : child->remainingLines()) {
        run.output += line + "\n";
    }
    for (const std::string& line : child->errorLines()) {
        run.output += line + "\n";
    }
    run.exitCode = status ? status->code : -1;
    return run;
}

struct UsageCase {
    const char* name;
    const char* arguments;
    const char* named;  // what the message must name
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class KnightlineUsage : public ::testing::TestWithParam<UsageCase> {};

// The exit code alone would also pass for a different mistake, so the output must contain the text
// that belongs to this one.
TEST_P(KnightlineUsage, ExitsWithTwoAndNamesTheMistake) {
    const ProgramRun run = knightline(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(GetParam().named), std::string::npos) << run.output;
}

// The last argument makes each case's name part of its test's name, so the names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnightlineUsage,
    ::testing::Values(UsageCase{"unknown_option", "--no-such-option", "--no-such-option"},
                      UsageCase{"missing_value", "--profile", "--profile"},
                      UsageCase{"bad_choice", "--screen lobby", "lobby"},
                      UsageCase{"store_scheme", "--store ftp://host/", "http:// or https://"},
                      UsageCase{"collation", "--collation-locale xx_QQ", "xx_QQ"},
                      UsageCase{"size", "--size 10", "--size"},
                      UsageCase{"missing_file", "--config /nonexistent/k.json",
                                "/nonexistent/k.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Knightline, HelpExitsWithZeroAndAWarningDoesNotStopIt) {
    const ProgramRun help = knightline("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--store-token-file"), std::string::npos);

    const auto file = std::filesystem::temp_directory_path() / "kl_cli_typo.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program reads it. The store address stands under a misspelt key, so the program must
    // warn and print another address than the one in the file.
    std::ofstream(file) << R"({"stroe": "http://10.1.2.3/", "storeToken": "s3cr3t"})";
    const ProgramRun run = knightline("--config " + file.string() + " --print-store-url");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("warning: " + file.string() + ": unknown key \"stroe\""),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("http://127.0.0.1:8787/"), std::string::npos);
    // The token was in the same file, and neither the warning nor the printed address may reveal
    // it.
    EXPECT_EQ(run.output.find("s3cr3t"), std::string::npos);
    // Reached even when a check above fails, since EXPECT macros don't end the test.
    std::filesystem::remove(file);
}

}  // namespace
