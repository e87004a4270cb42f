/*
 * Checks that different spellings of one network host reduce to one origin, made of scheme, host
 * and port, and that the overlap check between two store addresses builds on this. Numeric hosts
 * are read as inet_aton reads them, with one to four parts in decimal, octal or hex. Text that
 * does not fit those rules stays a name. The last test checks the number parser directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/numeric_host.h"
#include "platform/store_url.h"

namespace kl {
namespace {

struct Spelling {
    const char* url;
    const char* origin;  // empty: not an address at all
};

// Every spelling the resolver reads as one host has one origin: the URL guard and the
// token origins compare these.
TEST(StoreUrl, NumericHostsHaveOneOrigin) {
    const Spelling rows[] = {
        // IPv4 as inet_aton reads it: loopback is one host.
        {"http://127.0.0.1:8787/", "http://localhost:8787"},
        {"http://127.1:8787/", "http://localhost:8787"},
        {"http://127.0.1:8787/", "http://localhost:8787"},
        {"http://2130706433:8787/", "http://localhost:8787"},
        {"http://0x7f000001:8787/", "http://localhost:8787"},
        {"http://0x7f.0.0.1:8787/", "http://localhost:8787"},
        {"http://0X7F.1:8787/", "http://localhost:8787"},
        {"http://0177.0.0.1:8787/", "http://localhost:8787"},
        {"http://017700000001:8787/", "http://localhost:8787"},
        {"http://0177.0.0.01:8787/", "http://localhost:8787"},
        {"http://127.0.0.1.:8787/", "http://localhost:8787"},
        {"http://%31%32%37.1:8787/", "http://localhost:8787"},
        {"http://127.1%20junk:8787/", "http://localhost:8787"},
        {"http://0:8787/", "http://localhost:8787"},
        {"http://0x:8787/", "http://localhost:8787"},
        // IPv6, and IPv4 behind an IPv4-mapped IPv6 address.
        {"http://[::1]:8787/", "http://localhost:8787"},
        {"http://[0:0:0:0:0:0:0:1]:8787/", "http://localhost:8787"},
        {"http://[::]:8787/", "http://localhost:8787"},
        {"http://[::ffff:127.0.0.1]:8787/", "http://localhost:8787"},
        {"http://[::FFFF:7f00:1]:8787/", "http://localhost:8787"},
        {"http://[0:0:0:0:0:ffff:7f00:0001]:8787/", "http://localhost:8787"},
        // Other hosts in their one spelling.
        {"http://10.1:80/", "http://10.0.0.1:80"},
        {"http://167772161/", "http://10.0.0.1:80"},
        {"http://012.0.0.1/", "http://10.0.0.1:80"},
        {"http://[::ffff:10.0.0.1]/", "http://10.0.0.1:80"},
        {"http://[::ffff:a00:1]/", "http://10.0.0.1:80"},
        {"http://[2001:DB8:0:0::0:1]/", "http://[2001:db8::1]:80"},
        {"http://[2001:db8::1]/", "http://[2001:db8::1]:80"},
        // Not numbers: names, kept as they are written.
        {"http://127.0.0.256/", "http://127.0.0.256:80"},
        {"http://08.0.0.1/", "http://08.0.0.1:80"},
        {"http://0x1g/", "http://0x1g:80"},
        {"http://4294967296/", "http://4294967296:80"},
        {"http://1.2.3.4.5/", "http://1.2.3.4.5:80"},
        {"http://1..2/", "http://1..2:80"},
        {"http://1.256.2/", "http://1.256.2:80"},
        {"http://1.2.65536/", "http://1.2.65536:80"},
        {"http://store.example/", "http://store.example:80"},
        {"http://[fe80::1%25eth0]/", "http://[fe80::1%eth0]:80"},
        // A malformed escape is no address.
        {"http://127.0.0.1:8787/%zz/", ""},
    };
    for (const Spelling& row : rows) {
        EXPECT_EQ(urlOrigin(row.url), row.origin) << row.url;
    }
}

TEST(StoreUrl, GuardSeesTheAccountStoreBehindAnySpelling) {
    const auto users = parseStoreUrl("http://127.0.0.1:8787/users/");
    ASSERT_TRUE(users);
    // Against "/users/" these are the same path, a parent of it and a path below it. All three
    // overlap, so the check must work whichever address is the wider one.
    for (const char* games : {"http://2130706433:8787/users/", "http://[::ffff:7f00:1]:8787/",
                              "http://0x7f.1:8787/users/x/"}) {
        const auto parsed = parseStoreUrl(games);
        ASSERT_TRUE(parsed) << games;
        EXPECT_TRUE(storeUrlsOverlap(*users, *parsed)) << games;
    }
    // Host and port are the same as above, so it is the separate path alone that keeps these
    // stores apart.
    EXPECT_FALSE(storeUrlsOverlap(*users, *parseStoreUrl("http://2130706433:8787/games1/")));
}

TEST(NumericHost, LastPartFillsTheBytesLeft) {
    EXPECT_EQ(parseIpv4Numbers("1.2.3.4"), 0x01020304u);
    // The third part fills the last two bytes: 772 = 3 * 256 + 4. In the next line the second part
    // fills three bytes: 131844 = 2 * 65536 + 3 * 256 + 4.
    EXPECT_EQ(parseIpv4Numbers("1.2.772"), 0x01020304u);
    EXPECT_EQ(parseIpv4Numbers("1.131844"), 0x01020304u);
    EXPECT_EQ(parseIpv4Numbers("16909060"), 0x01020304u);
    EXPECT_EQ(parseIpv4Numbers("4294967295"), 0xFFFFFFFFu);
    // 16777216 is 2 to the power of 24, one more than the three remaining bytes can hold.
    EXPECT_EQ(parseIpv4Numbers("1.16777216"), std::nullopt);
    EXPECT_EQ(parseIpv4Numbers(""), std::nullopt);
    EXPECT_EQ(parseIpv4Numbers("1.2.3."), std::nullopt);
    EXPECT_EQ(parseIpv4Numbers("-1"), std::nullopt);
    // A host that is no number comes back unchanged.
    EXPECT_EQ(canonicalNumericHost("localhost"), "localhost");
}

}  // namespace
}  // namespace kl
