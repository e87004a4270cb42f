#pragma once
// Coin bands: 999 and below, 1000-1999, 2000-2999, 3000-3999, 4000 and above. Random
// matches pair only players of one band, and a coin count is shown with its band's title.

#include <string>

namespace kl {

// 0 for the lowest band (negative counts included) up to 4 for the highest.
int coinBand(int coins);

// " (Beginner)", " (Amateur)", " (Intermediate)", " (Master)" or " (Pro)".
const char* rankTitle(int coins);

// "Coins: 1200 (Amateur)".
std::string coinsWithTitle(int coins);

}  // namespace kl
