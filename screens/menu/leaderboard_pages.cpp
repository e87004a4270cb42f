// The leaderboard of every account. A store that answers queries gives it a page at a
// time, most coins first, the next page asked for as the player scrolls towards the end;
// equal counts stand in reverse name order there, so that the rows of a count already
// shown are the last ones of the next, larger answer and every page follows the one before
// it. A store without queries gives the whole tree, read and ordered off the main thread.
// The player's own row and rank stay in view under the list.

#include <algorithm>

#include "platform/background_worker.h"
#include "platform/scroll_view.h"
#include "screens/menu/account_rows.h"
#include "screens/menu/leaderboard.h"
#include "screens/menu/main_menu.h"

namespace kl {

namespace {
constexpr std::size_t kPageRows = 50;
// The own rank is counted from at most this many accounts on each side of its count; a
// rank past it shows as "N+".
constexpr std::size_t kRankCountCap = 5000;

void setRowText(ScreenObject* row, const std::string& text) {
    if (row != nullptr && row->childCount() > 0) {
        setTextWithShadow(row->child(0), nullptr, text);
    }
}

// Rows of a query's answer, most coins first, equal counts in reverse name order;
// `skipped` counts the members that are not accounts.
std::vector<LeaderboardEntry> pageEntries(const std::string& text, std::size_t& skipped) {
    AccountRows rows = readAccountRows(text);
    skipped = rows.skipped;
    std::sort(rows.accounts.begin(), rows.accounts.end(), [](const User& a, const User& b) {
        return a.Coins != b.Coins ? a.Coins > b.Coins : a.Username > b.Username;
    });
    std::vector<LeaderboardEntry> out;
    out.reserve(rows.accounts.size());
    for (User& u : rows.accounts) {
        out.push_back({std::move(u.Username), u.Coins});
    }
    return out;
}
}  // namespace

void MainMenu::fillLeaderboardPanel() {
    removeLeaderboardRows();
    const std::uint64_t read = ++leaderboardRead_;
    leaderboardPaged_ = false;
    pageLoading_ = true;
    pagesEnded_ = false;
    rowsShown_ = 0;
    showOwnRank("");
    TreeQuery first;
    first.orderBy = "Coins";
    first.limitToLast = kPageRows;
    context_.store.queryTree(context_.settings.mainLink, first,
                             guard([this, read](QueryAnswer answer) {
                                 if (read != leaderboardRead_) {
                                     return;
                                 }
                                 if (answer.outcome == QueryAnswer::Outcome::Answered) {
                                     leaderboardPaged_ = true;
                                     leaderboardPage(read, answer.text);
                                     countOwnRank(read);
                                 } else if (answer.outcome == QueryAnswer::Outcome::Refused) {
                                     context_.store.readTree(context_.settings.mainLink,
                                                             guard([this, read](std::string text) {
                                                                 if (read == leaderboardRead_) {
                                                                     storeText = std::move(text);
                                                                     fillLeaderboardNow();
                                                                 }
                                                             }));
                                 } else {
                                     pageLoading_ = false;  // a failed read leaves the panel empty
                                 }
                             }));
}

void MainMenu::nextLeaderboardPage() {
    if (!leaderboardPaged_ || pageLoading_ || pagesEnded_ || rowsShown_ == 0) {
        return;
    }
    pageLoading_ = true;
    TreeQuery next;
    next.orderBy = "Coins";
    next.endAt = std::to_string(pageLastCoins_);
    next.limitToLast = kPageRows + pageAtLastCoins_;
    const std::uint64_t read = leaderboardRead_;
    context_.store.queryTree(context_.settings.mainLink, next,
                             guard([this, read](QueryAnswer answer) {
                                 if (read != leaderboardRead_) {
                                     return;
                                 }
                                 if (answer.outcome == QueryAnswer::Outcome::Answered) {
                                     leaderboardPage(read, answer.text);
                                 } else {
                                     pageLoading_ = false;  // asked again at the next scroll
                                 }
                             }));
}

void MainMenu::leaderboardPage(std::uint64_t read, const std::string& text) {
    pageLoading_ = false;
    if (read != leaderboardRead_ || leaderBoardElementParent == nullptr) {
        return;
    }
    std::size_t skipped = 0;
    const std::vector<LeaderboardEntry> entries = pageEntries(text, skipped);
    if (skipped > 0) {
        services_.log.write("leaderboard: " + std::to_string(skipped) +
                            " member(s) of the account store are not accounts; skipped");
    }
    std::size_t added = 0;
    for (const LeaderboardEntry& entry : entries) {
        if (rowNames_.count(entry.name) != 0) {
            continue;  // shown by an earlier page
        }
        if (!addLeaderboardRow(rowsShown_ + 1, entry)) {
            break;
        }
        ++added;
        if (entry.coins != pageLastCoins_ || rowsShown_ == 0) {
            pageAtLastCoins_ = 0;
        }
        pageLastCoins_ = entry.coins;
        ++pageAtLastCoins_;
        ++rowsShown_;
        if (entry.name == session_.username) {
            showOwnRank(std::to_string(rowsShown_));
        }
    }
    pagesEnded_ = added == 0 || entries.size() < kPageRows;
    if (leaderboardScroll != nullptr) {
        leaderboardScroll->refresh();
    }
}

bool MainMenu::addLeaderboardRow(std::size_t rank, const LeaderboardEntry& entry) {
    ScreenObject* row = services_.scene.instantiate(context_.settings.leaderBoardElement,
                                                    leaderBoardElementParent, entry.name);
    if (row == nullptr) {
        return false;
    }
    rowNames_.insert(entry.name);
    setRowText(row, leaderboardLine(static_cast<int>(rank), entry));
    row->localScale = {1.0f, 1.0f, 1.0f};
    return true;
}

void MainMenu::leaderboardScrolled() {
    if (leaderboardScroll != nullptr &&
        leaderboardScroll->endShown() + kPageRows / 2 >= rowsShown_) {
        nextLeaderboardPage();
    }
}

void MainMenu::showOwnRank(const std::string& rank) {
    const LeaderboardEntry own{session_.username, session_.coins};
    std::string line = leaderboardLine(0, own);
    line.replace(0, 1, rank.empty() ? std::string("-") : rank);
    setRowText(leaderboardOwnRow, line);
}

// The accounts above the player: those with more coins, and those with as many whose
// names sort after the player's (they stand above it in the pages).
void MainMenu::countOwnRank(std::uint64_t read) {
    TreeQuery richer;
    richer.orderBy = "Coins";
    richer.startAt = std::to_string(session_.coins + 1);
    richer.limitToFirst = kRankCountCap + 1;
    TreeQuery equal;
    equal.orderBy = "Coins";
    equal.equalTo = std::to_string(session_.coins);
    equal.limitToLast = kRankCountCap + 1;
    struct Count {
        std::size_t above = 0;
        bool capped = false;
        int answers = 0;
    };
    auto count = std::make_shared<Count>();
    auto done = guard([this, read, count]() {
        if (read != leaderboardRead_ || ++count->answers < 2 ||
            rowNames_.count(session_.username) != 0) {
            return;
        }
        showOwnRank(std::to_string(count->above + 1) + (count->capped ? "+" : ""));
    });
    const std::string me = session_.username;
    auto counted = [this, count, done, me](bool equalCount) mutable {
        return guard([this, count, done, me, equalCount](QueryAnswer answer) mutable {
            if (answer.outcome != QueryAnswer::Outcome::Answered) {
                return;
            }
            services_.worker.submit([text = std::move(answer.text), count, done, me,
                                     equalCount]() mutable -> BackgroundWorker::MainTask {
                const AccountRows rows = readAccountRows(text);
                std::size_t above = 0;
                for (const User& u : rows.accounts) {
                    above += !equalCount || u.Username > me ? 1 : 0;
                }
                // More than the cap: the count is exact only if it reached the player.
                const bool capped = rows.accounts.size() > kRankCountCap &&
                                    (!equalCount || above == rows.accounts.size());
                return [count, done, above, capped]() mutable {
                    count->above += above;
                    count->capped = count->capped || capped;
                    done();
                };
            });
        });
    };
    context_.store.queryTree(context_.settings.mainLink, richer, counted(false));
    context_.store.queryTree(context_.settings.mainLink, equal, counted(true));
}

}  // namespace kl
