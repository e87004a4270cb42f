#pragma once
// The interrogation of the lobby: the looking players (or, from a store that answers no
// queries, the whole account store) are read and tested off the main thread; a few of the
// passing ones, picked at random so that a crowd of claimers spreads over the looking
// players, are read again, and one that passes on that fresh read is a candidate. Players
// that passed but were not read again are kept as spares for a claim that fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/timers.h"
#include "records/user.h"
#include "screens/menu/pairing.h"
#include "session/controller_context.h"

namespace kl {

struct AccountRows;

// A player that passed the pairing test on a fresh read, with the tag it was read with
// (empty from a store that gives no tags).
struct Candidate {
    User record;
    std::string tag;
};

// What the last interrogation read.
struct LobbyCounts {
    std::size_t scannedCount = 0;  // accounts read
    std::size_t skippedCount = 0;  // members skipped as not accounts
    std::size_t reads = 0;         // records read again (the tree read is not counted)
};

class Interrogation {
  public:
    // `wanted` says whether a candidate is still wanted (answers that come when it is not
    // are dropped); `found` takes one. Answers run on `timers`.
    Interrogation(const ControllerContext& context, Timers& timers, std::function<bool()> wanted,
                  std::function<void(Candidate)> found);

    // Reads the lobby for the session's player and game code, unless a read is on its way.
    void ask();
    bool running() const { return running_; }
    // Reads the accounts of a tree text (a query's answer or the whole store) and the
    // passing ones again. Answers of an earlier interrogation are dropped from now on.
    void scanForOpponents(std::string text);
    // Reads the next spare player of the last interrogation, if any.
    void tryASpare();

    const LobbyCounts& lastCounts() const { return counts_; }

  private:
    template <typename F>
    auto guard(F f) const {
        return timers_.guard(std::move(f));
    }
    void scanned(std::uint64_t number, const Seeker& seeker, const AccountRows& rows);
    void read(std::uint64_t number, const Seeker& seeker, const std::string& name);
    void candidateRead(std::uint64_t number, const Seeker& seeker, const TaggedUser& answer);

    ControllerContext context_;
    Timers& timers_;
    std::function<bool()> wanted_;
    std::function<void(Candidate)> found_;
    std::mt19937 random_;
    std::uint64_t number_ = 0;  // each scan's; answers of an earlier one are dropped
    bool running_ = false;
    std::vector<std::string> spares_;
    std::optional<Seeker> lastSeeker_;
    LobbyCounts counts_;
};

}  // namespace kl
