#pragma once
// Numeric hosts in one spelling. The resolver reads an IPv4 address the way inet_aton does
// (one to four parts, each decimal, octal with a leading 0 or hexadecimal with 0x, the last
// part filling the bytes left: "127.1", "2130706433", "0x7f.0.0.1", "0177.0.0.1" are all
// 127.0.0.1), and an IPv4-mapped IPv6 address ("[::ffff:127.0.0.1]", "[::ffff:7f00:1]")
// reaches that IPv4 host. Comparing hosts by their text is only safe in the form below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

// The address `text` names under inet_aton's rules (host byte order), or none when it is
// not such a number (a name, a part past its range, a stray character). As there, white
// space ends the number and what follows it is ignored.
std::optional<std::uint32_t> parseIpv4Numbers(std::string_view text);

// Dotted decimal for an IPv4 host in any spelling or an IPv4-mapped IPv6 one, the RFC 5952
// text in brackets for any other IPv6 host ("[2001:db8::1]"), and `host` unchanged for a name.
// `host` is in lower case, IPv6 in brackets as in a URL.
std::string canonicalNumericHost(std::string_view host);

}  // namespace kl
