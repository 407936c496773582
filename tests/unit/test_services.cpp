// Host and service lookup: dotted quads, the HOSTS and SERVICES tables and
// the order in which a host text is tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "services/services.h"
#include "settings/datafile.h"
#include "config/config.h"
#include "test_settings_file_fixture.h"
#include "test_support.h"

namespace {

constexpr uint32_t addr(int a, int b, int c, int d) {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

// Takes over a string from the lookup functions and frees it once the returned copy has been
// built. A null result becomes "(none)", so a missing name can be compared like a found one.
std::string owned(char* p) {
    std::unique_ptr<char, decltype(&std::free)> hold(p, &std::free);
    return p ? p : "(none)";
}

TEST(Dotted, Parse) {
    struct row {
        const char* text;
        uint32_t want;
    };
    // Only the first 15 characters count. "100.100.100.1005" loses its final 5 and parses, while
    // "1.2.3.4567890123" keeps 456789012 as its last part and fails the limit of 255.
    const row rows[] = {
        {"10.0.0.1", addr(10, 0, 0, 1)},
        {"127.0.0.1", addr(127, 0, 0, 1)},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"010.000.000.001", addr(10, 0, 0, 1)},       // 15 characters
        {"100.100.100.1005", addr(100, 100, 100, 100)},  // judged by its first 15
        {"1.2.3.4 and more", 0},                      // the space is within 15
        {"100.100.100.2555", addr(100, 100, 100, 255)},  // cut inside the last part
        {"1.2.3.4567890123", 0},                      // 456789012 is too big
        {"0.0.0.0", 0},
        {"10.0.0", 0}, {"10.0.0.1.2", 0}, {"10..0.1", 0}, {"10.0.0.256", 0}, {"10.0.0.1x", 0},
        {".10.0.0", 0}, {"10.0.0.", 0}, {"", 0}, {"+1.2.3.4", 0}, {"-1.2.3.4", 0},
        {" 1.2.3.4", 0}, {"1.2.3.4 ", 0}, {"1,2.3.4", 0}, {"0001.2.3.4", addr(1, 2, 3, 4)},
        {"256.0.0.1", 0}, {"999999999999999", 0}, {"\xB1.2.3.4", 0},
    };
    for (const row& r : rows) EXPECT_EQ(parse_dotted(r.text), r.want) << '"' << r.text << '"';
}

// Both calls return the same pointer, so the second one overwrites the first text. That is why the
// text behind a is checked before b is formatted; a caller needing two addresses at once must copy
// the first.
TEST(Dotted, FormatFirstOctetFirstInOneSharedBuffer) {
    const char* a = format_dotted(addr(10, 0, 0, 1));
    EXPECT_STREQ(a, "10.0.0.1");
    const char* b = format_dotted(0xFFFFFFFFu);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b, "255.255.255.255");
    EXPECT_STREQ(format_dotted(0), "0.0.0.0");
}

// Starts each test with both table paths naming files that are not there, so the machine's own
// tables cannot influence a result. A test then writes just the tables it needs through hosts()
// and services().
struct Tables : ::testing::Test {
    sim_machine* m = nullptr;
    temp_dir dir;
    void SetUp() override {
        m = &fresh_program();
        set_path(settings.paths.hosts, dir.at("no-hosts"));
        set_path(settings.paths.services, dir.at("no-services"));
    }
    void hosts(const std::string& text) { set_path(settings.paths.hosts, dir.write("HOSTS", text)); }
    void services(const std::string& text) { set_path(settings.paths.services, dir.write("SERVICES", text)); }
};

const char* const hosts_fixture =
    "# comment line\n"
    "\n"
    "10.0.0.1\talpha beta   # the office\n"
    "10.0.0.2\n"                              // no names
    "host3 10.0.0.3 gamma\n"                  // first field not an address
    "10.0.0.4x delta\n"
    "0.0.0.0 nowhere\n"
    "10.0.0.5 #epsilon\n"
    "10.0.0.2 second-name\r\n"
    "10.0.0.6 BETA dup\n"
    "   10.0.0.7   spaced\n";

TEST_F(Tables, HostByName) {
    hosts(hosts_fixture);
    struct row {
        const char* name;
        uint32_t want;
    };
    // The zero rows cover words found only in a comment, names on lines without a valid leading
    // address, parts of names, and the address field itself, which does not count as a name.
    const row rows[] = {
        {"alpha", addr(10, 0, 0, 1)}, {"BETA", addr(10, 0, 0, 1)}, {"Alpha", addr(10, 0, 0, 1)},
        {"second-name", addr(10, 0, 0, 2)}, {"dup", addr(10, 0, 0, 6)}, {"spaced", addr(10, 0, 0, 7)},
        {"gamma", 0}, {"10.0.0.3", 0}, {"host3", 0}, {"delta", 0}, {"nowhere", 0}, {"epsilon", 0},
        {"office", 0}, {"alph", 0}, {"alphax", 0}, {"", 0}, {"10.0.0.1", 0},
    };
    for (const row& r : rows) EXPECT_EQ(host_by_name(r.name), r.want) << r.name;
}

// The two lookups differ when no name is found: host_name_for_addr returns null, while
// name_for_addr falls back to the dotted text. Address 0 has no name even though the table lists
// one for 0.0.0.0.
TEST_F(Tables, NameForAddress) {
    hosts(hosts_fixture);
    EXPECT_EQ(owned(host_name_for_addr(addr(10, 0, 0, 1))), "alpha");
    EXPECT_EQ(owned(host_name_for_addr(addr(10, 0, 0, 2))), "second-name");  // the first line has none
    EXPECT_EQ(owned(host_name_for_addr(addr(10, 0, 0, 5))), "(none)");
    EXPECT_EQ(owned(host_name_for_addr(addr(10, 0, 0, 3))), "(none)");
    EXPECT_EQ(owned(host_name_for_addr(0)), "(none)");
    EXPECT_EQ(owned(name_for_addr(addr(10, 0, 0, 6))), "BETA");
    EXPECT_EQ(owned(name_for_addr(addr(10, 0, 0, 9))), "10.0.0.9");
}

TEST_F(Tables, ResolveHostTriesDottedThenHostsThenTheStack) {
    hosts("10.0.0.1 alpha 10.9.9.9\n");
    m->names = {{"alpha", addr(1, 1, 1, 1)}, {"remote", addr(2, 2, 2, 2)}};
    EXPECT_EQ(resolve_host("10.9.9.9"), addr(10, 9, 9, 9));
    EXPECT_EQ(resolve_host("ALPHA"), addr(10, 0, 0, 1));
    // The call log proves that a name found in the table never reaches the stack.
    EXPECT_EQ(std::count(m->calls.begin(), m->calls.end(), "resolve ALPHA"), 0);
    EXPECT_EQ(resolve_host("remote"), addr(2, 2, 2, 2));
    EXPECT_EQ(resolve_host("unknown"), 0u);
    // A malformed quad is not rejected outright. It is treated as a name and goes to the stack,
    // which is asked exactly once.
    EXPECT_EQ(resolve_host("10.0.0.256"), 0u);
    EXPECT_EQ(std::count(m->calls.begin(), m->calls.end(), "resolve 10.0.0.256"), 1);
}

TEST_F(Tables, MissingHostsGoesToTheStackAndNamesByAddress) {
    m->names = {{"alpha", addr(1, 1, 1, 1)}};
    EXPECT_EQ(resolve_host("alpha"), addr(1, 1, 1, 1));
    EXPECT_EQ(owned(name_for_addr(addr(1, 1, 1, 1))), "1.1.1.1");
}

// Each line tries one point of the format: aliases after the port, one name under two protocols, a
// service whose name is a number, ports outside the range, and blanks around the slash.
const char* const services_fixture =
    "# service table\n"
    "telnet\t\t23/tcp  tn  TELNETD   # the usual\n"
    "telnet 2300/udp\n"
    "23 2323/tcp\n"
    "big 99999/tcp\n"
    "neg -5/tcp\n"
    "zero 0/tcp\n"
    "spaced 24 /tcp\n"                       // the slash must follow the number
    "noproto 25/\n"
    "lonely\n"
    "nonum x/tcp\n"
    "later 26/ TCP\n"
    "smtp 25/tcp mail\r\n";

// Ports travel as int16_t with -1 for failure, so those above 32767 come back negative: 65534 is
// -2. Port 65535 would be -1 itself and therefore counts as bad.
TEST_F(Tables, ServicePort) {
    services(services_fixture);
    struct row {
        const char* text;
        const char* proto;
        int16_t want;
    };
    // Table ports wrap to 16 bits, so 99999 becomes 34463, or -31073 when signed. Typed numbers do
    // not: 65559 and 4294967319 would both wrap to 23 and are refused. An alias holds for its own
    // line only, so tn has no udp port.
    const row rows[] = {
        {"telnet", "tcp", 23}, {"TELNET", "tcp", 23}, {"tn", "tcp", 23}, {"telnetd", "TCP", 23},
        {"telnet", "udp", 2300}, {"tn", "udp", -1}, {"telnet", "sctp", -1},
        {"23", "tcp", 2323},                  // a service called 23 is looked for first
        {"23", "udp", 23},
        {"big", "tcp", static_cast<int16_t>(99999 & 0xFFFF)}, {"neg", "tcp", -5},
        {"zero", "tcp", -1},                  // port 0 cannot be connected to
        {"spaced", "tcp", -1}, {"noproto", "tcp", -1}, {"lonely", "tcp", -1}, {"nonum", "tcp", -1},
        {"later", "tcp", 26}, {"mail", "tcp", 25}, {"usual", "tcp", -1}, {"the", "tcp", -1},
        // Number texts: leading blanks and a sign, up to the first other character.
        {"8023", "tcp", 8023}, {"0", "tcp", -1}, {"65535", "tcp", -1}, {"abc", "tcp", -1},
        {"", "tcp", -1}, {"-5", "tcp", -5}, {" 42x", "tcp", 42}, {"+7", "tcp", 7},
        {"x42", "tcp", -1}, {"65534", "tcp", -2},
        // Above the highest port: bad, never the wrapped port it would reach.
        {"65536", "tcp", -1}, {"65559", "tcp", -1}, {"99999", "tcp", -1},
        {"4294967319", "tcp", -1}, {"99999999999999999999999", "tcp", -1},
    };
    for (const row& r : rows) EXPECT_EQ(service_port(r.text, r.proto), r.want) << r.text << "/" << r.proto;
}

// The answer is the first field of the line, not an alias, or else the port as an unsigned number,
// so -1 reads 65535. Port 0 still finds its name here, although service_port refuses it.
TEST_F(Tables, ServiceName) {
    services(services_fixture);
    struct row {
        int16_t port;
        const char* proto;
        const char* want;
    };
    const row rows[] = {
        {23, "tcp", "telnet"}, {23, "TCP", "telnet"}, {2300, "udp", "telnet"}, {23, "udp", "23"},
        {2323, "tcp", "23"}, {-5, "tcp", "neg"}, {static_cast<int16_t>(34463), "tcp", "big"},
        {26, "tcp", "later"}, {25, "tcp", "smtp"}, {24, "tcp", "24"}, {-1, "tcp", "65535"},
        {0, "tcp", "zero"}, {8023, "tcp", "8023"},
    };
    for (const row& r : rows) EXPECT_STREQ(service_name(r.port, r.proto), r.want) << r.port;
    // The second lookup reuses the buffer of the first, so a name must be copied if it has to
    // outlive the next call.
    const char* a = service_name(23, "tcp");
    const char* b = service_name(8023, "tcp");
    EXPECT_EQ(a, b);   // one shared buffer
}

// Without a table, a service name fails but a number still works, so a connection by port number
// does not depend on the file.
TEST_F(Tables, MissingServicesTakesNumbersOnly) {
    EXPECT_EQ(service_port("telnet", "tcp"), -1);
    EXPECT_EQ(service_port("23", "tcp"), 23);
    EXPECT_STREQ(service_name(23, "tcp"), "23");
    EXPECT_STREQ(service_name(-1, "tcp"), "65535");
}

// Whatever the path holds, lookups must act as if the table had no matching line.
TEST_F(Tables, TablesThatAreNotWhatTheyShouldBe) {
    struct row {
        const char* what;
        std::string text;   // empty with dir: the path is a directory
        bool directory;
    };
    // The binary text starts with a NUL, so its length of 28 is given explicitly; otherwise the
    // string would end up empty.
    const row rows[] = {
        {"empty", "", false},
        {"directory", "", true},
        {"binary", std::string("\0\xFF\xFE 23/tcp\n\x80\x81\x82 10.0.0.1\n\x1b[\x7f\n", 28), false},
        {"long", std::string(10000, 'x') + " 10.0.0.1 23/tcp\n", false},
    };
    for (const row& r : rows) {
        if (r.directory) {
            set_path(settings.paths.hosts, dir.mkdir("hdir"));
            set_path(settings.paths.services, dir.mkdir("sdir"));
        } else {
            hosts(r.text);
            services(r.text);
        }
        EXPECT_EQ(host_by_name("x"), 0u) << r.what;
        EXPECT_EQ(owned(host_name_for_addr(addr(10, 0, 0, 1))), "(none)") << r.what;
        EXPECT_EQ(service_port("x", "tcp"), -1) << r.what;
        EXPECT_EQ(service_port("23", "tcp"), 23) << r.what;
        EXPECT_STREQ(service_name(23, "tcp"), "23") << r.what;
        // An unusable table is passed over silently, with nothing written to the screen.
        EXPECT_EQ(m->out, "") << r.what;
    }
}

TEST_F(Tables, LongLinesAreReadInPiecesOf254Characters) {
    // Each piece is a line of its own: the first keeps its first 254
    // characters, and a later piece can be a table line by itself.
    std::string name(245, 'n');
    hosts("10.0.0.9 " + name + std::string(10000, 'n') + "\n" + std::string(254, ' ') + "10.0.0.8 piece\n");
    EXPECT_EQ(host_by_name(name.c_str()), addr(10, 0, 0, 9));
    // One more n finds nothing, which shows that the name was cut at the piece's end.
    EXPECT_EQ(host_by_name((name + "n").c_str()), 0u);
    EXPECT_EQ(host_by_name("piece"), addr(10, 0, 0, 8));
    std::string svc(246, 's');
    // The 246 characters of the name and the 7 of " 77/tcp" make 253, so the entry fits its piece.
    // The 254 # signs fill a piece of their own, and the comment does not carry over into the
    // next.
    services(svc + " 77/tcp" + std::string(10000, ' ') + "\n" + std::string(254, '#') + "piece 78/tcp\n");
    EXPECT_EQ(service_port(svc.c_str(), "tcp"), 77);
    EXPECT_STREQ(service_name(77, "tcp"), svc.c_str());
    EXPECT_EQ(service_port("piece", "tcp"), 78);
}

TEST_F(Tables, EachReadingOfATableHasItsOwnLineBound) {
    // The bound's last line is read, the next is not; every lookup opens
    // the file anew and gets the whole bound again, as does the next table.
    hosts(std::string(DATA_FILE_READS_MAX - 1, '\n') + "10.0.0.1 last\n10.0.0.2 past\n");
    // Empty lines count towards the bound, so "last" is on the final line that is read and "past"
    // is one beyond it.
    EXPECT_EQ(host_by_name("last"), addr(10, 0, 0, 1));
    EXPECT_EQ(host_by_name("past"), 0u);
    EXPECT_EQ(host_by_name("last"), addr(10, 0, 0, 1));
    services("zsvc 77/tcp\n");
    EXPECT_EQ(service_port("zsvc", "tcp"), 77);
}

// Runs the lookups on a real table where the system has one, and skips the test elsewhere. The
// expected values rely on its telnet and ssh entries.
TEST_F(Tables, SystemServicesTable) {
    if (!data_file_usable("/etc/services")) GTEST_SKIP() << "no /etc/services";
    set_path(settings.paths.services, "/etc/services");
    EXPECT_EQ(service_port("telnet", "tcp"), 23);
    EXPECT_EQ(service_port("ssh", "tcp"), 22);
    EXPECT_EQ(service_port("SSH", "TCP"), 22);
    EXPECT_STREQ(service_name(23, "tcp"), "telnet");
    EXPECT_STREQ(service_name(22, "tcp"), "ssh");
    EXPECT_EQ(service_port("no-such-service-here", "tcp"), -1);
    EXPECT_EQ(service_port("8023", "tcp"), 8023);
}

}  // namespace
