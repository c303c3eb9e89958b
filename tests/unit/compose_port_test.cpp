/*
 * Tests how a port entry splits into host address, host port, container side and protocol, and how
 * entries are keyed. Each table case goes through Port's four getters and through parsePort, and
 * the two must agree on what matches. portKey and portKeyView map short text entries and long
 * key/value entries to keys that are equal exactly when both publish the same host address and
 * port; an entry that publishes nothing is keyed by its whole content. The last tests feed
 * megabyte-long entries that must end without a match, and run matching on four threads at once
 * after initPortPattern.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/port.hpp"

namespace stacksew::compose {
namespace {

TEST(PortPattern, IsThePatternAsWritten) {
    // Pins the pattern's length and both of its ends, so any edit to the pattern shows up here.
    EXPECT_EQ(PortPattern.size(), 147u);
    EXPECT_TRUE(PortPattern.starts_with("^((?<srcIP>"));
    EXPECT_TRUE(PortPattern.ends_with("(\\/(?<protocol>[a-z]*))?$"));
}

struct SourceCase {
    std::string entry;
    std::string srcIP;
    std::string srcPort;
    bool existsSrcIP;
    std::string src;
};

// Failures name the entry, with its control bytes made visible.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << '"';
    for (unsigned char ch : c.entry) {
        // Bytes below 0x20 and from 0x7f up print as \x and two lowercase hex digits; everything
        // else prints as it is.
        if (ch < 0x20 || ch >= 0x7f) {
            // The high four bits pick the first digit and the low four the second: byte 0xd9
            // prints as \xd9, a carriage return as \x0d.
            static const char hex[] = "0123456789abcdef";
            *os << "\\x" << hex[ch >> 4] << hex[ch & 15];
        } else {
            *os << ch;
        }
    }
    *os << '"';
}

// Exists only to run one test body over the case lists below.
class PortSource : public testing::TestWithParam<SourceCase> {};

TEST_P(PortSource, AllFourOperationsAgree) {
    const SourceCase& c = GetParam();
    const Port port{c.entry};
    EXPECT_EQ(port.getSrcIP(), c.srcIP);
    EXPECT_EQ(port.getSrcPort(), c.srcPort);
    EXPECT_EQ(port.existsSrcIP(), c.existsSrcIP);
    EXPECT_EQ(port.getSrc(), c.src);
    // The parse-once form gives the same source, and a match exactly when a host port was found.
    const auto parts = parsePort(c.entry);
    // parsePort gives a result exactly when Port finds a host port, so the two forms cannot
    // disagree on whether an entry matches.
    EXPECT_EQ(parts.has_value(), !c.srcPort.empty());
    if (parts) {
        EXPECT_EQ(parts->src(), c.src);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matching, PortSource,
    testing::Values(SourceCase{"8080:80", "", "8080", false, "8080"},
                    SourceCase{"127.0.0.1:8080:80", "127.0.0.1", "8080", true, "127.0.0.1:8080"},
                    SourceCase{"0.0.0.0:53:53/udp", "0.0.0.0", "53", true, "0.0.0.0:53"},
                    SourceCase{"8080:10.0.0.2:80/tcp", "", "8080", false, "8080"},
                    SourceCase{"1.2.3.4:1:5.6.7.8:2/sctp", "1.2.3.4", "1", true, "1.2.3.4:1"},
                    SourceCase{"80:80/", "", "80", false, "80"},
                    SourceCase{"999.999.999.999:99999:1", "999.999.999.999", "99999", true, "999.999.999.999:99999"},
                    SourceCase{"00080:0", "", "00080", false, "00080"}));

// Entries rejected: a lone port; an uppercase or non-letter protocol; two protocols; an address
// followed by only one port; ranges; bracketed addresses; six-digit ports; three or five octets; a
// four-digit octet; blanks, line breaks or a NUL at either end; and digits outside ASCII.
INSTANTIATE_TEST_SUITE_P(NotMatching, PortSource,
                         testing::Values(SourceCase{"80", "", "", false, ""},                   //
                                         SourceCase{"", "", "", false, ""},                     //
                                         SourceCase{"80:80/TCP", "", "", false, ""},            //
                                         SourceCase{"80:80/t1", "", "", false, ""},             //
                                         SourceCase{"80:80/tcp/udp", "", "", false, ""},        //
                                         SourceCase{"127.0.0.1:80", "", "", false, ""},         //
                                         SourceCase{"8000-8010:8000-8010", "", "", false, ""},  //
                                         SourceCase{"[::1]:80:80", "", "", false, ""},          //
                                         SourceCase{"123456:80", "", "", false, ""},            //
                                         SourceCase{"80:123456", "", "", false, ""},            //
                                         SourceCase{"1.2.3:80:80", "", "", false, ""},          //
                                         SourceCase{"1.2.3.4.5:80:80", "", "", false, ""},      //
                                         SourceCase{"1234.1.1.1:80:80", "", "", false, ""},     //
                                         SourceCase{" 80:80", "", "", false, ""},               //
                                         SourceCase{"80:80 ", "", "", false, ""},               //
                                         SourceCase{"80:80\n", "", "", false, ""},              //
                                         SourceCase{"80:80\r", "", "", false, ""},              //
                                         SourceCase{std::string("80:80\0", 6), "", "", false, ""},
                                         SourceCase{"\xd9\xa3:80", "", "", false, ""},  // Arabic-Indic digit
                                         SourceCase{"\xff\xfe:80", "", "", false, ""}));

TEST(PortParts, GivesTheContainerSideAndProtocol) {
    struct Case {
        std::string entry;
        std::string dstIP, dstPort, protocol;
        bool hasProtocol;
    };
    // "8080:80/" sets hasProtocol with an empty protocol, which tells a bare slash apart from no
    // slash. With two addresses, the second one is the container address.
    const Case cases[] = {
        {"8080:80", "", "80", "", false},
        {"8080:80/", "", "80", "", true},
        {"8080:10.0.0.2:80/tcp", "10.0.0.2", "80", "tcp", true},
        {"1.1.1.1:1:2.2.2.2:2/udp", "2.2.2.2", "2", "udp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto parts = parsePort(c.entry);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->dstIP, c.dstIP);
        EXPECT_EQ(parts->dstPort, c.dstPort);
        EXPECT_EQ(parts->protocol, c.protocol);
        EXPECT_EQ(parts->hasProtocol, c.hasProtocol);
    }
}

TEST(PortKey, MatchingEntriesByPublishedSourceOthersByWholeText) {
    struct Case {
        std::string entry;
        PortKey key;
    };
    // A matching entry keys as true with its src, so "8080:81/udp" shares the key of "8080:80".
    // Any other entry keys as false with its whole text, the empty entry included.
    const Case cases[] = {
        {"8080:80", {true, "8080"}},
        {"8080:81/udp", {true, "8080"}},
        {"127.0.0.1:8080:80", {true, "127.0.0.1:8080"}},
        {"80", {false, "80"}},
        {"8000-8010:8000-8010", {false, "8000-8010:8000-8010"}},
        {"", {false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(portKey(c.entry), c.key);
        EXPECT_EQ(portKey(Port{c.entry}), c.key);
    }
    // A container port alone and a published host port of the same number are different keys.
    EXPECT_NE(portKey("80"), portKey("80:8080"));
    // The hash also takes in the flag, so these two keys hash apart.
    EXPECT_NE(PortKeyHash{}(portKey("80")), PortKeyHash{}(portKey("80:8080")));
    // Entries differing only on the container side hash alike.
    EXPECT_EQ(PortKeyHash{}(portKey("8080:80")), PortKeyHash{}(portKey("8080:81")));
}

// A port entry as -k reads it: a short entry, or a long one with its keys.
struct Entry {
    // The entry as the key functions read it: a text for a short entry, a mapping for a long one.
    KeptValue value;

    // Implicit, so a table case can give a short entry as a plain string literal.
    Entry(const char* text) : value(KeptValue::Text(text)) {}  // NOLINT: a short entry
    // A long entry. Digits are kept as a number, as the reader keeps
    // `published: 8080`; a value in single quotes as the text inside them.
    Entry(std::initializer_list<std::pair<const char*, std::string_view>> keys) {
        std::vector<KeptEntry> entries;
        for (const auto& [key, text] : keys) {
            // Only a non-empty run of ASCII digits counts as a number: "8080" becomes an Int
            // scalar, while "" stays a text.
            const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
            // "'8080'" is quoted, so it becomes the text 8080, without the quotes.
            const bool quoted = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
            entries.push_back(KeptEntry{CompactText(key), number   ? KeptValue::Scalar(KeptValue::Kind::Int, text)
                                                          : quoted ? KeptValue::Text(text.substr(1, text.size() - 2))
                                                                   : KeptValue::Text(text)});
        }
        // The mapping keeps its keys in the order written.
        value = KeptValue::Mapping(std::move(entries));
    }
};

TEST(PortKey, BothFormsOfAnEntryShareTheKeyOfWhatTheyPublish) {
    // The keys point into the entries.
    const Entry shortEntry("127.0.0.1:8080:80");
    const Entry longEntry({{"host_ip", "127.0.0.1"}, {"published", "8080"}, {"target", "80"}});
    // Buffers portKeyView may use for a key's text. They are declared before the keys so they
    // outlive them.
    std::string shortText, longText;
    const PortKeyView shortKey = portKeyView(shortEntry.value, shortText);
    const PortKeyView longKey = portKeyView(longEntry.value, longText);
    EXPECT_TRUE(shortKey == longKey) << shortKey.text << " and " << longKey.text;
    EXPECT_EQ(PortKeyHash{}(shortKey), PortKeyHash{}(longKey));
    // The existing-wins rule compares host addresses and host ports apart.
    EXPECT_EQ(longKey.ip(), "127.0.0.1");
    EXPECT_EQ(longKey.port(), "8080");
    EXPECT_EQ(shortKey.ip(), "127.0.0.1");
    EXPECT_EQ(shortKey.port(), "8080");
    // A short entry has one key, whether it comes as a text or as a kept scalar.
    EXPECT_TRUE(shortKey == portKeyView("127.0.0.1:8080:80"));
}

TEST(PortKey, PairsOfEntries) {
    struct Case {
        const char* name;
        Entry a;
        Entry b;
        bool same;
    };
    // An empty host_ip counts as no address, and target and protocol never affect a published key.
    // A long entry without published is compared by its whole content regardless of key order, so
    // there host_ip counts.
    const Case cases[] = {
        {"no host address", "8080:80", {{"published", "8080"}, {"target", "80"}}, true},
        {"an empty host address names none", "8080:80", {{"host_ip", ""}, {"published", "8080"}}, true},
        {"the container side and protocol never count", "8080:81/udp",
         {{"published", "8080"}, {"target", "80"}, {"protocol", "tcp"}}, true},
        {"a published number and a published text", {{"published", "8080"}}, {{"published", "'8080'"}}, true},
        {"another host address", "127.0.0.1:8080:80", {{"host_ip", "127.0.0.2"}, {"published", "8080"}}, false},
        {"a host address and none", "127.0.0.1:8080:80", {{"published", "8080"}, {"target", "80"}}, false},
        {"a container port alone publishes nothing", "80", {{"published", "80"}, {"target", "80"}}, false},
        {"unpublished entries by their whole content", "80", {{"target", "80"}}, false},
        {"a long entry's keys in any order", {{"target", "80"}, {"protocol", "udp"}},
         {{"protocol", "udp"}, {"target", "80"}}, true},
        {"without published, a host address is content", {{"host_ip", "127.0.0.1"}, {"target", "80"}},
         {{"target", "80"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a, b;
        const PortKeyView keyA = portKeyView(c.a.value, a);
        const PortKeyView keyB = portKeyView(c.b.value, b);
        EXPECT_EQ(keyA == keyB, c.same) << keyA.text << " and " << keyB.text;
        // Hashes are checked only for equal pairs, since unequal keys may still share a hash.
        if (c.same) {
            EXPECT_EQ(PortKeyHash{}(keyA), PortKeyHash{}(keyB));
        }
    }
}

TEST(PortPattern, LongAndHostileEntriesEndWithoutAMatch) {
    // Each entry is at least 64 KiB long. The last one fails only at its final uppercase byte,
    // after a megabyte of valid protocol letters.
    const std::vector<std::string> entries = {
        std::string(1 << 20, '9'),
        std::string(1 << 20, '.'),
        "1.1.1.1:" + std::string(1 << 16, '1') + ":80",
        "80:80/" + std::string(1 << 20, 'a') + "A",
    };
    for (const std::string& entry : entries) {
        EXPECT_FALSE(parsePort(entry).has_value());
        EXPECT_EQ(Port{entry}.getSrc(), "");
    }
    // A very long protocol is still a protocol.
    EXPECT_TRUE(parsePort("80:80/" + std::string(1 << 20, 'a')).has_value());
}

TEST(PortPattern, ThreadsMatchConcurrently) {
    // Called once before any thread starts, so the threads only match.
    initPortPattern();
    std::vector<std::thread> threads;
    // One counter per thread, so no counter is written by two threads.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                const std::string ip = std::to_string(t) + ".0.0." + std::to_string(i % 256);
                const Port port{ip + ":" + std::to_string(i) + ":80/tcp"};
                if (port.getSrc() != ip + ":" + std::to_string(i)) ++failures[t];
                if (Port{"80"}.existsSrcIP()) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace stacksew::compose
