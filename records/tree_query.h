#pragma once
// The address of a query on a tree, in the JSON-tree REST dialect: values as JSON text,
// percent-encoded.

#include <string>
#include <string_view>

#include "records/conditional.h"

namespace kl {

std::string queryAddress(std::string_view base, const TreeQuery& query);

}  // namespace kl
