#include "records/record_json.h"

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace kl {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Compact, UTF-8 kept as is; bytes that are not valid UTF-8 become U+FFFD instead of
// making the writer throw.
std::string dumpCompact(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// None goes out as empty text, not null: other clients of the store type these members
// as strings and would refuse the whole record over a null.
ordered_json optionalText(const std::optional<std::string>& text) {
    return ordered_json(text.value_or(std::string()));
}

// Whether a record without the member is still a record.
enum class Member { Optional, Required };

// Each reader leaves `out` alone when the member is absent and optional, and returns
// false when the member has the wrong type or is required and absent.
bool readText(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) {
        return true;
    }
    if (it->is_null()) {
        out.clear();
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get_ref<const std::string&>();
    return true;
}

bool readText(const json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end()) {
        return true;
    }
    if (it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get_ref<const std::string&>();
    return true;
}

bool readBool(const json& object, const char* key, bool& out, Member member = Member::Optional) {
    auto it = object.find(key);
    if (it == object.end()) {
        return member == Member::Optional;
    }
    if (!it->is_boolean()) {
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool readInt(const json& object, const char* key, int& out, Member member = Member::Optional) {
    auto it = object.find(key);
    if (it == object.end()) {
        return member == Member::Optional;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT_MAX)) {
            return false;
        }
        out = static_cast<int>(value);
        return true;
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value < INT_MIN || value > INT_MAX) {
            return false;
        }
        out = static_cast<int>(value);
        return true;
    }
    return false;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Parses `text` into `object`. Missing for empty text or null, Failed for anything that
// is not a JSON object, Found otherwise.
ReadResult parseObject(std::string_view text, json& object) {
    if (isBlank(text)) {
        return ReadResult::Missing;
    }
    try {
        object = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (...) {
        return ReadResult::Failed;
    }
    if (object.is_null()) {
        return ReadResult::Missing;
    }
    if (object.is_discarded() || !object.is_object()) {
        return ReadResult::Failed;
    }
    return ReadResult::Found;
}

}  // namespace

std::string toJson(const User& r) {
    ordered_json o;
    o["Username"] = r.Username;
    o["enemyUsername"] = r.enemyUsername;
    o["GameCode"] = r.GameCode;
    o["isInGame"] = r.isInGame;
    o["Password"] = optionalText(r.Password);
    o["isLookingForGame"] = r.isLookingForGame;
    o["Coins"] = r.Coins;
    o["isOnline"] = r.isOnline;
    o["CurrentGameLink"] = optionalText(r.CurrentGameLink);
    return dumpCompact(o);
}

std::string toJson(const GameUser& r) {
    ordered_json o;
    o["Username"] = r.Username;
    o["enemyUsername"] = r.enemyUsername;
    o["isMyTurn"] = r.isMyTurn;
    o["CurrentPieceId"] = r.CurrentPieceId;
    o["FinalMoveRow"] = r.FinalMoveRow;
    o["FinalMoveColumn"] = r.FinalMoveColumn;
    o["RoundTimer"] = r.RoundTimer;
    o["iLostNow"] = r.iLostNow;
    o["playAgain"] = r.playAgain;
    o["currentMessage"] = r.currentMessage;
    if (r.wonByAbsence) {
        o["wonByAbsence"] = true;
    }
    if (r.hasLeft) {
        o["hasLeft"] = true;
    }
    if (r.writesOnChange) {
        o["writesOnChange"] = true;
    }
    return dumpCompact(o);
}

ParsedRecord<User> parseUser(std::string_view text) {
    ParsedRecord<User> parsed;
    json o;
    parsed.result = parseObject(text, o);
    if (parsed.result != ReadResult::Found) {
        return parsed;
    }
    User& r = parsed.record;
    const bool ok =
        readText(o, "Username", r.Username) && readText(o, "enemyUsername", r.enemyUsername) &&
        readText(o, "GameCode", r.GameCode) && readBool(o, "isInGame", r.isInGame) &&
        readText(o, "Password", r.Password) &&
        readBool(o, "isLookingForGame", r.isLookingForGame) && readInt(o, "Coins", r.Coins) &&
        readBool(o, "isOnline", r.isOnline) && readText(o, "CurrentGameLink", r.CurrentGameLink);
    if (!ok) {
        parsed = {};
    }
    return parsed;
}

ParsedRecord<GameUser> parseGameUser(std::string_view text) {
    ParsedRecord<GameUser> parsed;
    json o;
    parsed.result = parseObject(text, o);
    if (parsed.result != ReadResult::Found) {
        return parsed;
    }
    GameUser& r = parsed.record;
    // The turn, the move and the timer have no default that is safe to act on: `{}` would
    // otherwise select piece 0 and hand the turn over.
    constexpr Member required = Member::Required;
    const bool ok =
        readText(o, "Username", r.Username) && readText(o, "enemyUsername", r.enemyUsername) &&
        readBool(o, "isMyTurn", r.isMyTurn, required) &&
        readInt(o, "CurrentPieceId", r.CurrentPieceId, required) &&
        readInt(o, "FinalMoveRow", r.FinalMoveRow, required) &&
        readInt(o, "FinalMoveColumn", r.FinalMoveColumn, required) &&
        readInt(o, "RoundTimer", r.RoundTimer, required) && readBool(o, "iLostNow", r.iLostNow) &&
        readBool(o, "playAgain", r.playAgain) && readText(o, "currentMessage", r.currentMessage) &&
        readBool(o, "wonByAbsence", r.wonByAbsence) && readBool(o, "hasLeft", r.hasLeft) &&
        readBool(o, "writesOnChange", r.writesOnChange);
    if (!ok) {
        parsed = {};
    }
    return parsed;
}

std::string jsonQuote(std::string_view text) {
    return dumpCompact(ordered_json(std::string(text)));
}

std::string errorReason(std::string_view body, int status) {
    constexpr std::size_t kLongest = 300;
    std::string reason;
    const json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) {
        reason = std::string(body);
    } else if (auto it = parsed.find("error"); it != parsed.end() && it->is_string()) {
        reason = it->get<std::string>();
    }
    // Whatever the store sent goes to a log line or a label: nothing that breaks a line.
    std::erase_if(reason, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
    if (reason.size() > kLongest) {
        reason.resize(kLongest);
        // Not in the middle of a character.
        while (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0xC0) == 0x80) {
            reason.pop_back();
        }
        if (!reason.empty() && static_cast<unsigned char>(reason.back()) >= 0xC0) {
            reason.pop_back();
        }
    }
    return reason.empty() ? "HTTP " + std::to_string(status) : reason;
}

}  // namespace kl
