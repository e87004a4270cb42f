// knightline-perft --fen "<FEN>" --depth N [--divide]
// Counts the move sequences of N moves from a position with the game's own rules (no
// castling, en passant or promotion). The last line of the output is the count.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <string>

#include "rules/fen.h"
#include "rules/perft.h"

using namespace kl;

namespace {

constexpr int kBadInput = 2;

int fail(std::string message) {
    for (char& ch : message) {
        if (ch == '\n' || ch == '\r') {
            ch = ' ';
        }
    }
    std::cerr << "knightline-perft: " << message << '\n';
    return kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Counts the move sequences of a given length from a chess position."};
    std::string fen;
    int depth = 0;
    bool divide = false;
    // Checked by hand after parsing: CLI11 reports a missing option before an unknown one,
    // and "--fen is required" is no help to someone who mistyped an option.
    auto* fenOption =
        app.add_option("--fen", fen, "the position (placement and side to move are read)");
    auto* depthOption = app.add_option("--depth", depth, "the number of moves in each sequence")
                            ->check(CLI::Range(0, 64));
    app.add_flag("--divide", divide, "print the count below each first move");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        return fail(e.what());
    }
    for (const auto* option : {fenOption, depthOption}) {
        if (option->count() == 0) {
            return fail(option->get_name() + " is required");
        }
    }

    const auto parsed = parseFen(fen);
    if (!parsed) {
        return fail(parsed.error());
    }
    const FenPosition& position = *parsed;

    if (divide) {
        std::uint64_t total = 0;
        for (const RootMove& move : perftDivide(position.board, position.toMove, depth)) {
            std::cout << move.move << ": " << move.count << '\n';
            total += move.count;
        }
        std::cout << (depth == 0 ? 1 : total) << '\n';
    } else {
        std::cout << perft(position.board, position.toMove, depth) << '\n';
    }
    return 0;
}
