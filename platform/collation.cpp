/*
 * Orders names with ICU collation and checks beforehand that a configured locale is one ICU lists.
 * A failed open or comparison does not surface as an error: compare() then uses byte order.
 */
#include "platform/collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <array>

namespace kl {

bool isKnownCollationLocale(const std::string& locale) {
    if (locale.empty()) {
        return false;
    }
    std::array<char, ULOC_FULLNAME_CAPACITY> name{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(locale.c_str(), name.data(), static_cast<int32_t>(name.size()), &status);
    // A name that exactly fills the buffer yields only a warning, which U_FAILURE does not catch,
    // yet it lacks the terminator that the string construction below depends on.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        return false;
    }
    // Canonical form uses underscores, so "de-DE" becomes "de_DE" and can match ICU's lists by
    // plain equality.
    const std::string canonical(name.data());
    // A locale with data of its own ("sv_SE"), or one whose collation is its language's.
    for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
        if (canonical == uloc_getAvailable(i)) {
            return true;
        }
    }
    for (int32_t i = 0, n = ucol_countAvailable(); i < n; ++i) {
        if (canonical == ucol_getAvailable(i)) {
            return true;
        }
    }
    return false;
}

struct IcuCollator::Handle {
    UCollator* collator = nullptr;
    ~Handle() {
        if (collator != nullptr) {
            ucol_close(collator);
        }
    }
};

IcuCollator::IcuCollator(const std::string& locale) : handle_(std::make_unique<Handle>()) {
    UErrorCode status = U_ZERO_ERROR;
    handle_->collator = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        handle_->collator = nullptr;
        return;
    }
    ucol_setStrength(handle_->collator, UCOL_TERTIARY);
}

IcuCollator::~IcuCollator() = default;

bool IcuCollator::ok() const {
    return handle_->collator != nullptr;
}

int IcuCollator::compare(const std::string& a, const std::string& b) const {
    if (handle_->collator != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            ucol_strcollUTF8(handle_->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        // An equal result or an ICU error falls through to the byte comparison, so only identical
        // strings return 0 there.
        if (U_SUCCESS(status)) {
            if (r == UCOL_LESS) {
                return -1;
            }
            if (r == UCOL_GREATER) {
                return 1;
            }
        }
    }
    // Byte order of UTF-8 is code-point order.
    const int c = a.compare(b);
    // std::string compares bytes as unsigned, so a lead byte such as C3 sorts after "z" (7A).
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace kl
