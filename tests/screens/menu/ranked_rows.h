#pragma once
// The leaderboard's rows read "k) name - coins (title)", coins falling; k is the row's
// number counting from 1, or the row above's k when both hold as many coins.

#include <gtest/gtest.h>

#include <string>

#include "platform/screen_object.h"

namespace kl {

inline void expectRankedRows(const ScreenObject& rows) {
    int previous = 1 << 30;
    std::size_t rank = 0;
    for (std::size_t k = 0; k < rows.childCount(); ++k) {
        const std::string& line = rows.child(k)->child(0)->label->text;
        const int coins = std::stoi(line.substr(line.find(" - ") + 3));
        ASSERT_LE(coins, previous) << line;
        if (k == 0 || coins != previous) {
            rank = k + 1;
        }
        ASSERT_EQ(line.rfind(std::to_string(rank) + ") ", 0), 0u) << line;
        previous = coins;
    }
}

}  // namespace kl
