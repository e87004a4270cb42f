/*
 * Builds the address of a tree query: the tree's own address, then orderBy, then whichever filters
 * and limits are set.
 */
#include "records/tree_query.h"

#include "records/record_address.h"
#include "records/record_json.h"

namespace kl {

std::string queryAddress(std::string_view base, const TreeQuery& query) {
    std::string address = treeAddress(base);
    address += "?orderBy=";
    // orderBy comes as plain text and becomes a JSON string here, quotes included, before it is
    // escaped.
    address += escapePathSegment(jsonQuote(query.orderBy));
    auto add = [&address](const char* name, const std::string& value) {
        address += '&';
        address += name;
        address += '=';
        address += escapePathSegment(value);
    };
    // Unlike orderBy, the bounds are not quoted here: a text bound must already be JSON text with
    // its own quotes.
    if (query.equalTo) {
        add("equalTo", *query.equalTo);
    }
    if (query.startAt) {
        add("startAt", *query.startAt);
    }
    if (query.endAt) {
        add("endAt", *query.endAt);
    }
    if (query.limitToFirst) {
        add("limitToFirst", std::to_string(*query.limitToFirst));
    }
    if (query.limitToLast) {
        add("limitToLast", std::to_string(*query.limitToLast));
    }
    return address;
}

}  // namespace kl
