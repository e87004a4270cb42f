/*
 * Sorts coin counts into five bands and looks up the title shown beside a count by its band.
 */
#include "screens/menu/coin_bands.h"

#include <array>

namespace kl {

int coinBand(int coins) {
    if (coins < 1000) {
        return 0;
    }
    if (coins >= 4000) {
        return 4;
    }
    // Only 1000 to 3999 gets here: 2999 / 1000 gives band 2.
    return coins / 1000;
}

const char* rankTitle(int coins) {
    static constexpr std::array<const char*, 5> titles = {" (Beginner)", " (Amateur)",
                                                          " (Intermediate)", " (Master)", " (Pro)"};
    return titles[static_cast<std::size_t>(coinBand(coins))];
}

std::string coinsWithTitle(int coins) {
    return "Coins: " + std::to_string(coins) + rankTitle(coins);
}

}  // namespace kl
