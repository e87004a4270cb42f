#pragma once
// The account records of a tree text (a whole-store read or a query's answer), read
// without trusting them: a record over 4 KB, or one not of the account shape (not an
// object, a field of the wrong type, or a Username other than its key), is skipped and
// counted. The reading is linear in the text and never throws.

#include <cstddef>
#include <string_view>
#include <vector>

#include "records/user.h"

namespace kl {

inline constexpr std::size_t kMaxAccountBytes = 4096;

struct AccountRows {
    std::vector<User> accounts;  // in the order their keys stand in the text
    std::size_t skipped = 0;     // members that were not accounts
    std::size_t read = 0;        // accounts found, before any filter of the caller
};

// `text` is one JSON object keyed by user name, or null; anything else yields nothing.
AccountRows readAccountRows(std::string_view text);

}  // namespace kl
