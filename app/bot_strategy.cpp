/*
 * Turns the text of a bot strategy into board moves or an engine level, and gives nullopt for text
 * that does not fit.
 */
#include "app/bot_strategy.h"

namespace kl {

std::optional<std::vector<BotMove>> parseMoveList(const std::string& text) {
    std::vector<BotMove> moves;
    std::size_t start = 0;
    // Empty text skips the loop and gives an empty list, not nullopt; one bad move rejects the
    // whole text.
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string m = text.substr(start, end - start);
        auto file = [](char c) { return c >= 'a' && c <= 'h' ? c - 'a' + 1 : -1; };
        // Rows count down from rank 8, so "g8f6" becomes row 1, column 7 to row 3, column 6.
        auto rank = [](char c) { return c >= '1' && c <= '8' ? 9 - (c - '0') : -1; };
        if (m.size() != 4 || file(m[0]) < 0 || rank(m[1]) < 0 || file(m[2]) < 0 || rank(m[3]) < 0) {
            return std::nullopt;
        }
        moves.push_back({rank(m[1]), file(m[0]), rank(m[3]), file(m[2])});
        start = end + 1;
    }
    return moves;
}

std::optional<int> engineLevel(const std::string& strategy) {
    if (strategy.size() != 8 || strategy.rfind("engine:", 0) != 0 || strategy[7] < '1' ||
        strategy[7] > '8') {
        return std::nullopt;
    }
    return strategy[7] - '0';
}

}  // namespace kl
