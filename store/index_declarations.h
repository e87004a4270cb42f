#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The indexes a store keeps: per collection, the members its children are ordered by. Only
// these orders are answered from an index; an order by another member is refused, except on
// a small collection.
namespace kl::store {

class IndexDeclarations {
  public:
    using MemberPath = std::vector<std::string>;  // outermost name first

    // `users` by Coins, isLookingForGame and GameCode.
    static IndexDeclarations defaults();

    // From JSON text such as {"users": ["Coins", "a/b"], "games1/x": []}: collection paths to
    // member paths; the reason when it is not of that form.
    static std::expected<IndexDeclarations, std::string> parse(std::string_view json);
    static std::expected<IndexDeclarations, std::string> readFile(const std::string& path);

    // Collections by storage key, and their members.
    const std::map<std::string, std::vector<MemberPath>, std::less<>>& collections() const {
        return collections_;
    }
    bool declares(std::string_view collection, const MemberPath& member) const;
    // Whether `key` is a collection or holds one below it.
    bool holdsCollection(std::string_view key) const;
    bool isCollection(std::string_view key) const { return collections_.contains(key); }

  private:
    std::map<std::string, std::vector<MemberPath>, std::less<>> collections_;
};

}  // namespace kl::store
