#pragma once
// Zobrist keys: one random number for each side, kind and square, one for each square on
// which a pawn may still make its double step, and one for side 2 to move. Computed at
// compile time from a fixed seed, so keys are the same on every run.

#include <array>
#include <cstdint>

namespace kl::engine::zobrist {

namespace detail {

constexpr std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Keys {
    std::array<std::array<std::array<std::uint64_t, 64>, 7>, 2> piece{};
    std::array<std::uint64_t, 64> unmovedPawn{};
    std::uint64_t sideTwo = 0;
};

constexpr Keys makeKeys() {
    Keys keys;
    std::uint64_t state = 0x4B6E696768746C6Eull;
    for (auto& kinds : keys.piece) {
        for (auto& squares : kinds) {
            for (auto& key : squares) {
                key = splitMix(state);
            }
        }
    }
    for (auto& key : keys.unmovedPawn) {
        key = splitMix(state);
    }
    keys.sideTwo = splitMix(state);
    return keys;
}

}  // namespace detail

inline constexpr detail::Keys kKeys = detail::makeKeys();

}  // namespace kl::engine::zobrist
