#pragma once
// The leaderboard panel of the main menu: every account, most coins first, equal counts
// sharing a rank. A store that answers queries gives it a page at a time, the next page
// asked for as the player scrolls towards the end; a store without queries gives the whole
// tree, read and ordered off the main thread. The player's own row and rank stay in view
// under the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/timers.h"
#include "screens/menu/leaderboard.h"
#include "session/controller_context.h"

namespace kl {

class ScrollView;

class LeaderboardPanel {
  public:
    // `panel` holds the list: a "LeaderboardScroll" view whose content is
    // "LeaderBoardElementParent", and, optionally, the own row "LeaderboardOwnRow" (both
    // looked up under `canvas`). Answers run on `timers`.
    LeaderboardPanel(const ControllerContext& context, Timers& timers, ScreenObject& canvas,
                     ScreenObject& panel);

    // How long the panel waits before reading a list it could not read again: doubling
    // from the first to the longest.
    static constexpr double kFirstRetrySeconds = 1.0;
    static constexpr double kLongestRetrySeconds = 8.0;

    // Shows the panel and reads the list anew; answers of an earlier opening are dropped.
    void open();
    void close();
    bool shown() const;

    // The rows shown now, one child per account, in rank order.
    const ScreenObject& rows() const { return *rows_; }

  private:
    template <typename F>
    auto guard(F f) const {
        return timers_.guard(std::move(f));
    }
    void removeRows();
    void readFirstPage();
    void readWholeStore(std::uint64_t read);
    void showWholeStore(const std::vector<LeaderboardEntry>& entries);
    void nextPage();
    void pageRead(std::uint64_t read, const std::string& text);
    bool addRow(std::size_t rank, const LeaderboardEntry& entry);
    void scrolled();
    void showOwnRank(const std::string& rank);
    // The list could not be read: the own row says so, and it is read again after a
    // back-off while the panel is open (never a blank panel with nothing said).
    void readFailed(std::uint64_t read);
    void countOwnRank(std::uint64_t read);

    ControllerContext context_;
    Timers& timers_;
    ScreenObject& panel_;
    ScreenObject* rows_;
    ScrollView& scroll_;
    ScreenObject* ownRow_;

    // Each opening gets a number; answers of an earlier one are dropped.
    std::uint64_t read_ = 0;
    // Names of the rows shown now, so a name is never listed twice.
    std::unordered_set<std::string> rowNames_;
    RankCounter ranks_;
    bool paged_ = false;
    bool pageLoading_ = false;
    bool pagesEnded_ = false;
    int pageLastCoins_ = 0;
    std::size_t pageAtLastCoins_ = 0;  // rows shown with pageLastCoins_
    TimerHandle readAgain_;
    double readAgainAfter_ = 0;  // seconds; the first wait after an opening is the shortest
};

}  // namespace kl
