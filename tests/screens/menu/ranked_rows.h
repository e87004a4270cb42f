#pragma once
// The leaderboard's rows read "k) name - coins (title)", k counting from 1, coins falling.

#include <gtest/gtest.h>

#include <string>

#include "platform/screen_object.h"

namespace kl {

inline void expectRankedRows(const ScreenObject& rows) {
    int previous = 1 << 30;
    for (std::size_t k = 0; k < rows.childCount(); ++k) {
        const std::string& line = rows.child(k)->child(0)->label->text;
        ASSERT_EQ(line.rfind(std::to_string(k + 1) + ") ", 0), 0u) << line;
        const int coins = std::stoi(line.substr(line.find(" - ") + 3));
        ASSERT_LE(coins, previous) << line;
        previous = coins;
    }
}

}  // namespace kl
