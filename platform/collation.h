#pragma once
// Culture-aware string comparison. Both devices of a match must order two names the same
// way, so the locale is fixed by configuration, never taken from the device.

#include <memory>
#include <string>

namespace kl {

class Collator {
  public:
    virtual ~Collator() = default;
    // Negative, zero or positive as `a` sorts before, equal to or after `b`.
    virtual int compare(const std::string& a, const std::string& b) const = 0;
};

// Whether ICU knows the locale ("sv_SE", "de-DE"). An unknown one would silently collate as
// another locale's fallback, so two devices could order names differently.
bool isKnownCollationLocale(const std::string& locale);

// ICU collation for a fixed locale (case-sensitive, tertiary strength). Names that the
// collation holds equal but that differ fall back to code-point order, so two different
// names always get a strict order and exactly one of two players is side 1.
class IcuCollator final : public Collator {
  public:
    explicit IcuCollator(const std::string& locale = "en_US");
    ~IcuCollator() override;
    int compare(const std::string& a, const std::string& b) const override;
    bool ok() const;

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace kl
