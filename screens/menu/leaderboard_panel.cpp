// The leaderboard's pages: most coins first, equal counts in reverse name order, so that
// the rows of a count already shown are the last ones of the next, larger answer and every
// page follows the one before it.

#include "screens/menu/leaderboard_panel.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/background_worker.h"
#include "platform/scroll_view.h"
#include "screens/menu/account_rows.h"
#include "session/store_texts.h"

namespace kl {

namespace {
// An answer with fewer entries than this ends the paging, and half of it is how many rows before
// the end the next page is asked for.
constexpr std::size_t kPageRows = 50;
// The own rank is counted from at most this many richer accounts; a rank past it shows as
// "N+".
constexpr std::size_t kRankCountCap = 5000;

// A missing key, a text that does not start with a number and a number out of a float's range all
// give `fallback`. Only the start of the text has to be a number: "84px" reads as 84.
float readFloat(const ScreenObject& o, const char* key, float fallback) {
    const auto it = o.data.find(key);
    if (it == o.data.end()) {
        return fallback;
    }
    float value = fallback;
    const std::string& text = it->second;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : fallback;
}

// Both lookups are dereferenced unchecked, so "LeaderboardScroll" and "LeaderBoardElementParent"
// must exist before the panel is built; openMainMenu() checks for them.
ScrollView& addScrollView(ScreenObject& canvas) {
    ScreenObject& viewport = *canvas.findDescendant("LeaderboardScroll");
    return viewport.addBehaviour<ScrollView>(
        viewport, *canvas.findDescendant("LeaderBoardElementParent"),
        readFloat(viewport, "rowHeight", 84.0f), readFloat(viewport, "rowSpacing", 12.0f));
}

// The text goes to the row's first child. A null row is accepted because the own row is optional,
// so callers pass `ownRow_` without a test.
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
    // The name decides between equal counts, so the order does not depend on how the store sent
    // them: bob 300, amy 300 and zed 200 come out in exactly that order.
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

LeaderboardPanel::LeaderboardPanel(const ControllerContext& context, Timers& timers,
                                   ScreenObject& canvas, ScreenObject& panel)
    : context_(context),
      timers_(timers),
      panel_(panel),
      rows_(canvas.findDescendant("LeaderBoardElementParent")),
      scroll_(addScrollView(canvas)),
      ownRow_(canvas.findDescendant("LeaderboardOwnRow")) {
    scroll_.onScrolled = guard([this] { scrolled(); });
    // close() cancels this timer, but a reading still on its way can fail after that and start it
    // again. The test keeps a closed panel from reading the store.
    readAgain_ = timers_.define([this] {
        if (shown()) {
            readFirstPage();
        }
    });
}

bool LeaderboardPanel::shown() const {
    return panel_.activeInHierarchy();
}

// A retry still waiting is cancelled, or it would throw away the list read here and start over.
// The back-off restarts here and not in readFirstPage(), which the retries call too.
void LeaderboardPanel::open() {
    timers_.cancel(readAgain_);
    readAgainAfter_ = kFirstRetrySeconds;
    panel_.setActive(true);
    readFirstPage();
}

void LeaderboardPanel::close() {
    timers_.cancel(readAgain_);
    panel_.setActive(false);
}

// Names, ranks and rows have to go together: a name left in `rowNames_` would keep its account out
// of the new list. The content object is taken anew from clear(), since addRow() puts its rows
// under `rows_`.
void LeaderboardPanel::removeRows() {
    rowNames_.clear();
    ranks_ = {};
    rows_ = &scroll_.clear(context_.services.scene);
}

void LeaderboardPanel::readFirstPage() {
    removeRows();
    // The raised number makes the answers to all earlier readings stale. Each callback keeps its
    // own copy and compares it with `read_` before it touches the panel.
    const std::uint64_t read = ++read_;
    // Scrolling asks for nothing until a query has been answered. It stays false when the whole
    // store is read, as there are no further pages then.
    paged_ = false;
    pageLoading_ = true;
    pagesEnded_ = false;
    showOwnRank("");
    TreeQuery first;
    first.orderBy = "Coins";
    // The store orders by rising coins, so the last rows are the richest ones; pageEntries() turns
    // them round.
    first.limitToLast = kPageRows;
    context_.store.queryTree(context_.settings.mainLink, first,
                             guard([this, read](QueryAnswer answer) {
                                 if (read != read_) {
                                     return;
                                 }
                                 if (answer.outcome == QueryAnswer::Outcome::Answered) {
                                     paged_ = true;
                                     pageRead(read, answer.text);
                                     countOwnRank(read);
                                 } else if (answer.outcome == QueryAnswer::Outcome::Refused) {
                                     // A refusal means that the store takes no such query, so the
                                     // whole tree is read instead of trying again later.
                                     readWholeStore(read);
                                 } else {
                                     readFailed(read);
                                 }
                             }));
}

void LeaderboardPanel::readWholeStore(std::uint64_t read) {
    // The reading and the sort run off the main thread; the rows are made on it.
    auto show = guard([this, read](std::vector<LeaderboardEntry> entries) {
        // Checked a second time because the panel can be opened again while the worker is still
        // sorting.
        if (read == read_) {
            showWholeStore(entries);
        }
    });
    context_.store.readTree(
        context_.settings.mainLink, guard([this, read, show](std::string storeText) {
            if (read != read_) {
                return;
            }
            // The job works only on the text moved into it and touches no member of the panel.
            // What it returns is the part that runs on the main thread.
            context_.services.worker.submit(
                [storeText = std::move(storeText), show]() mutable -> BackgroundWorker::MainTask {
                    return [show, entries = leaderboardEntries(storeText)]() mutable {
                        show(std::move(entries));
                    };
                });
        }),
        guard([this, read] { readFailed(read); }));
}

void LeaderboardPanel::readFailed(std::uint64_t read) {
    if (read != read_) {
        return;
    }
    pageLoading_ = false;
    setRowText(ownRow_, kStoreUnreachable);
    timers_.invoke(readAgain_, readAgainAfter_);
    // Failures in a row wait 1, 2, 4, 8 and then 8 seconds each time, until the panel is opened
    // again.
    readAgainAfter_ = std::min(readAgainAfter_ * 2, kLongestRetrySeconds);
}

void LeaderboardPanel::showWholeStore(const std::vector<LeaderboardEntry>& entries) {
    ranks_ = {};
    for (const LeaderboardEntry& entry : entries) {
        // The rank is taken before the test for a repeated name, unlike in pageRead(): here a
        // repeated name is another member of the same answer, not a row from an earlier page.
        const std::size_t rank = ranks_.next(entry.coins);
        if (rowNames_.count(entry.name) != 0) {
            continue;  // its rank stays counted
        }
        if (!addRow(rank, entry)) {
            return;
        }
        if (entry.name == context_.session.username) {
            showOwnRank(std::to_string(rank));
        }
    }
    pageLoading_ = false;
    scroll_.refresh();
}

void LeaderboardPanel::nextPage() {
    // Without a counted row there is no `pageLastCoins_` to go on from. The other tests keep a
    // burst of scroll events to one query at a time and stop them at the end of the list.
    if (!paged_ || pageLoading_ || pagesEnded_ || ranks_.counted() == 0) {
        return;
    }
    pageLoading_ = true;
    TreeQuery next;
    next.orderBy = "Coins";
    // The bound includes the last count shown, as more accounts may have just as many coins. The
    // rows already shown with that count come back too, so the limit grows by their number: after
    // 3 rows with 120 coins, 53 are asked for, 3 are skipped by name and 50 are new.
    next.endAt = std::to_string(pageLastCoins_);
    next.limitToLast = kPageRows + pageAtLastCoins_;
    // The number is not raised, because a further page belongs to the same reading as the first.
    const std::uint64_t read = read_;
    context_.store.queryTree(context_.settings.mainLink, next,
                             guard([this, read](QueryAnswer answer) {
                                 if (read != read_) {
                                     return;
                                 }
                                 if (answer.outcome == QueryAnswer::Outcome::Answered) {
                                     pageRead(read, answer.text);
                                 } else {
                                     pageLoading_ = false;  // asked again at the next scroll
                                 }
                             }));
}

void LeaderboardPanel::pageRead(std::uint64_t read, const std::string& text) {
    pageLoading_ = false;
    if (read != read_) {
        return;
    }
    std::size_t skipped = 0;
    const std::vector<LeaderboardEntry> entries = pageEntries(text, skipped);
    if (skipped > 0) {
        context_.services.log.write("leaderboard: " + std::to_string(skipped) +
                                    " member(s) of the account store are not accounts; skipped");
    }
    std::size_t added = 0;
    for (const LeaderboardEntry& entry : entries) {
        // Tested before ranks_.next(), or the rows that overlap with the page before would be
        // counted twice and push every later rank down.
        if (rowNames_.count(entry.name) != 0) {
            continue;  // shown by an earlier page
        }
        // Read before next() counts this row. `pageLastCoins_` survives from an earlier opening,
        // and if the new list began with the same count, the old number of rows would be carried
        // on.
        const bool firstRow = ranks_.counted() == 0;
        const std::size_t rank = ranks_.next(entry.coins);
        if (!addRow(rank, entry)) {
            break;
        }
        ++added;
        // Coins of 200, 120 and 120 leave the counter at 1, 1 and 2, which is the overlap that
        // nextPage() adds to its limit.
        if (entry.coins != pageLastCoins_ || firstRow) {
            pageAtLastCoins_ = 0;
        }
        pageLastCoins_ = entry.coins;
        ++pageAtLastCoins_;
        if (entry.name == context_.session.username) {
            showOwnRank(std::to_string(rank));
        }
    }
    // A page that adds no row would be answered the same way again, so it ends the paging as well.
    pagesEnded_ = added == 0 || entries.size() < kPageRows;
    scroll_.refresh();
}

// Returns false when the row template cannot be instantiated, and the callers then stop adding
// rows. The name is noted only once its row exists.
bool LeaderboardPanel::addRow(std::size_t rank, const LeaderboardEntry& entry) {
    ScreenObject* row = context_.services.scene.instantiate(context_.settings.leaderBoardElement,
                                                            rows_, entry.name);
    if (row == nullptr) {
        return false;
    }
    rowNames_.insert(entry.name);
    setRowText(row, leaderboardLine(static_cast<int>(rank), entry));
    row->localScale = {1.0f, 1.0f, 1.0f};
    return true;
}

void LeaderboardPanel::scrolled() {
    // With 50 rows counted, the next page is asked for once the view reaches row 25, so rows can
    // arrive before the player gets to the end.
    if (scroll_.endShown() + kPageRows / 2 >= ranks_.counted()) {
        nextPage();
    }
}

void LeaderboardPanel::showOwnRank(const std::string& rank) {
    const LeaderboardEntry own{context_.session.username, context_.session.coins};
    std::string line = leaderboardLine(0, own);
    // The line is made with rank 0, whose single digit at the front is then replaced. That lets
    // the own row show "-" or "5002+", which the integer rank of leaderboardLine() cannot express.
    line.replace(0, 1, rank.empty() ? std::string("-") : rank);
    setRowText(ownRow_, line);
}

// The own rank counts the accounts with more coins: those with as many share it.
void LeaderboardPanel::countOwnRank(std::uint64_t read) {
    TreeQuery richer;
    richer.orderBy = "Coins";
    // With 120 coins the query starts at 121; 7 accounts found give rank 8.
    richer.startAt = std::to_string(context_.session.coins + 1);
    // One more than the cap tells a full count from a cut one: 5000 accounts show as "5001", 5001
    // as "5002+".
    richer.limitToFirst = kRankCountCap + 1;
    auto show = guard([this, read](std::size_t above, bool capped) {
        // A rank taken from the list itself wins over this count, whichever of the two arrives
        // later.
        if (read != read_ || rowNames_.count(context_.session.username) != 0) {
            return;
        }
        showOwnRank(std::to_string(above + 1) + (capped ? "+" : ""));
    });
    context_.store.queryTree(
        context_.settings.mainLink, richer, guard([this, show](QueryAnswer answer) {
            // A failed count is not tried again; the own row keeps what it shows.
            if (answer.outcome != QueryAnswer::Outcome::Answered) {
                return;
            }
            context_.services.worker.submit(
                [text = std::move(answer.text), show]() mutable -> BackgroundWorker::MainTask {
                    const std::size_t above = readAccountRows(text).accounts.size();
                    // More than the cap: the count stopped before it reached the player.
                    const bool capped = above > kRankCountCap;
                    return [show, above, capped]() mutable { show(above, capped); };
                });
        }));
}

}  // namespace kl
