#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/storage.h"

namespace kl::store {

// A batch's changes and writes as one text for the log, and back. Keys and compact JSON never
// hold a line feed, so each entry is a kind letter and its key on one line and its value on the
// next: P and E for the tree's puts and erasures, W, D and H for the writes (a put, a delete, a
// patch of children).
std::string encodeBatch(const std::vector<const Change*>& changes,
                        const std::vector<WriteRecord>& writes);
std::expected<ForeignChanges, std::string> decodeBatch(std::string_view text);

}  // namespace kl::store
