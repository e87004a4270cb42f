// knightline-engine: the computer opponent as a chess engine speaking UCI on stdin and
// stdout, with the game's own rules (no castling, en passant, promotion or draws; a side
// with no legal move has lost). End of input is taken as "quit".

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "tools/uci_session.h"

int main(int argc, char** argv) {
    CLI::App app{"A UCI chess engine playing Knightline's rules at eight levels."};
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        std::cerr << "knightline-engine: " << e.what() << '\n';
        return 2;
    }
    std::ios::sync_with_stdio(false);
    kl::engine::UciSession session(std::cout);
    for (std::string line; std::getline(std::cin, line);) {
        if (!session.handle(line)) {
            return 0;
        }
    }
    session.finish();
    return 0;
}
