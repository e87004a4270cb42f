/*
 * Fills DeviceOptions from the command line in two stages. addDeviceOptions registers the options,
 * with range checks that concern one value alone. After parsing, finishDeviceOptions splits the
 * away text, checks the bot strategy with the parsers of bot_strategy.h and refuses options that
 * exclude each other.
 */
#include "app/device_options.h"

#include "app/bot_strategy.h"

#include <CLI/CLI.hpp>
#include <sstream>

namespace kl {

// CLI11 keeps references to `o` and `awayText` and writes to them during the parse, so both must
// live until it is done. Optional fields stay empty unless their option is given, which lets later
// code tell a missing option from a chosen value.
void addDeviceOptions(CLI::App& cli, DeviceOptions& o, std::string& awayText) {
    cli.add_flag("--headless", o.headless, "Run one device without a window, played by a bot");
    cli.add_option("--speed", o.speed, "Clock speed of a headless device (2 = twice as fast)")
        ->check(CLI::Range(0.1, 100.0));
    cli.add_option("--user", o.user, "Play as this user name (with --match-with)");
    cli.add_option("--match-with", o.matchWith,
                   "Open a match with this user at once, in the first game store");
    cli.add_flag("--friendly", o.friendly, "A friendly match: no coins won or lost");
    cli.add_option("--coins", o.coins, "Coins at the start of the match")
        ->check(CLI::Range(0, 1000000000));
    cli.add_option("--bot", o.bot,
                   "random, greedy, idle, engine:N (the computer at level N, 1 to 8) or "
                   "list:e2e4,d7d5,... (own moves)");
    cli.add_option("--chat", o.chat, "Send this phrase 1 s after the match starts");
    cli.add_option("--rematch", o.rematch, "Ask for a rematch after this many results")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--leave-after", o.leaveAfter, "Leave the match after this many own moves")
        ->check(CLI::PositiveNumber);
    cli.add_option("--vanish-after", o.vanishAfter,
                   "Stop and exit without a word after this many own moves")
        ->check(CLI::PositiveNumber);
    // Taken as plain text because it packs two or three numbers into one value;
    // finishDeviceOptions splits it.
    cli.add_option("--away-after", awayText,
                   "N:S[:R]: lose focus S s after the N-th own move (back after R s)");
    cli.add_option("--quit-after", o.quitAfter, "Quit the app after this many own moves")
        ->check(CLI::PositiveNumber);
    cli.add_option("--linger", o.linger, "Seconds (game time) to stay after the last result")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--timeout", o.timeout, "Real seconds after which the device ends anyway")
        ->check(CLI::PositiveNumber);
    cli.add_option("--register", o.registerPassword,
                   "The bot registers a new account (--user) with this password");
    cli.add_option("--password", o.password, "The bot logs in (--user) with this password");
    cli.add_option("--code", o.code, "The game code the bot types before Play (friendly)");
    cli.add_option("--matches", o.matches, "Matches the bot plays, pressing Play after each")
        ->check(CLI::PositiveNumber);
    cli.add_option("--on-exit", o.onExit, "After its last match: stay, leave or quit")
        ->check(CLI::IsMember({"stay", "leave", "quit"}));
}

std::optional<std::string> finishDeviceOptions(DeviceOptions& o, const std::string& awayText) {
    if (!awayText.empty()) {
        std::istringstream in(awayText);
        int move = 0;
        double seconds = 0;
        char colon = 0;
        // Reads the move, one character and the seconds in turn: "3:10" gives move 3 and 10
        // seconds. Moves count from 1, while 0 seconds is allowed.
        if (!(in >> move >> colon >> seconds) || colon != ':' || move < 1 || seconds < 0) {
            return "--away-after must be N:S or N:S:R, like 3:10";
        }
        o.awayAfterMove = move;
        o.awaySeconds = seconds;
        double back = 0;
        // Text that ends after the seconds fails this read and leaves awayFor empty. With
        // "3:10:40" the read takes the second colon and awayFor becomes 40; another character in
        // its place is refused.
        if (in >> colon) {
            if (colon != ':' || !(in >> back) || back < 0) {
                return "--away-after must be N:S or N:S:R, like 3:10:40";
            }
            o.awayFor = back;
        }
    }
    // The reference keeps the temporary from value_or alive. o.bot itself stays empty, so callers
    // can still see that no bot was asked for.
    const std::string& b = o.bot.value_or("random");
    // Tested before the general check so that "engine:9" gets the message about levels.
    if (b.rfind("engine:", 0) == 0 && !engineLevel(b)) {
        return "--bot engine: takes a level from 1 to 8, like engine:3";
    }
    if (b != "random" && b != "greedy" && b != "idle" && b.rfind("list:", 0) != 0 &&
        !engineLevel(b)) {
        return "--bot must be random, greedy, idle, engine:N or list:MOVES";
    }
    // substr(5) drops the "list:" prefix. A bare "list:" passes, since parseMoveList accepts empty
    // text.
    if (b.rfind("list:", 0) == 0 && !parseMoveList(b.substr(5))) {
        return "--bot list: takes moves like e2e4,d7d5";
    }
    if (o.registerPassword && o.password) {
        return "--register and --password: one of them";
    }
    if (o.matchWith && (o.registerPassword || o.password)) {
        return "--match-with opens a match at once: it takes no --register or --password";
    }
    if (o.matchWith && o.user && *o.matchWith == *o.user) {
        return "--match-with must name another user than --user";
    }
    return std::nullopt;
}

}  // namespace kl
