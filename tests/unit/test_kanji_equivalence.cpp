// The receive converters and sjis_byte_type take shortcuts over runs of
// bytes; here they are held against the plain byte-by-byte forms: the
// converters' own (rx_from_*_bytewise, the same switch without the runs) and
// the ones kept in this file, on random and structured input cut at every
// place. The forms kept here share nothing the product computes: the state
// tables are written out again, the byte classes from their ranges, the
// JIS X 0208 rule derived afresh below (and held to iconv), the JIS X 0212
// characters taken from iconv. A wrong entry in a product table so shows
// as a difference instead of being made on both sides.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "kanji/byte_runs.h"
#include "kanji/jis_tables.h"
#include "kanji/kanji.h"
#include "test_iconv_reference.h"
#include "test_kanji_support.h"

namespace {

// --- the reference forms --------------------------------------------------

bool within(unsigned b, unsigned from, unsigned to) { return b >= from && b <= to; }

// Shift_JIS lead bytes 81h-9Fh and E0h-FCh; trail bytes 40h-7Eh and 80h-FCh.
bool lead_byte(uint8_t b) { return within(b, 0x81, 0x9F) || within(b, 0xE0, 0xFC); }
bool trail_byte(uint8_t b) { return within(b, 0x40, 0x7E) || within(b, 0x80, 0xFC); }

// JIS X 0208 laid out in Shift_JIS order: its 94 rows two to a lead byte,
// the lead bytes counted up from 81h leaving out A0h-DFh (single-byte
// katakana); a lead byte's 188 cells, its odd row's 94 and then its even
// row's, on the trail bytes counted up from 40h leaving out 7Fh. The code
// of two bytes 21h-7Eh as lead << 8 | trail; 0 for any other.
uint16_t sjis_by_rule(unsigned j1, unsigned j2) {
    if (!within(j1, 0x21, 0x7E) || !within(j2, 0x21, 0x7E)) return 0;
    unsigned row = j1 - 0x21, cell = j2 - 0x21;   // both from 0
    unsigned lead = 0x81 + row / 2;
    if (lead >= 0xA0) lead += 0x40;
    unsigned trail = 0x40 + (row % 2) * 94 + cell;
    if (trail >= 0x7F) ++trail;
    return static_cast<uint16_t>(lead << 8 | trail);
}

int16_t walk_byte_type(const uint8_t* text, int16_t n) {
    if (n < 0) return -1;
    int16_t type = -1;
    bool after_lead = false;
    for (int i = 0; i <= n; ++i) {
        uint8_t b = text[i];
        if (b == 0x00) return -1;
        if (after_lead) type = trail_byte(b) ? 2 : -1;
        else type = lead_byte(b) ? 1 : 0;
        after_lead = type == 1;
    }
    return type;
}

void put_code(std::string& out, uint16_t sjis) {
    if (!sjis) return;
    out += static_cast<char>(sjis >> 8);
    out += static_cast<char>(sjis & 0xFF);
}

// The character of EUC-JP's 8Fh and two bytes, as iconv reads it, the
// bytes taken without bit 7; U+FFFD for a code iconv has no character for
// and for one cut short (whole false).
std::string jisx0212_char(bool whole, uint8_t first, uint8_t second) {
    const std::vector<std::string>& chars = jisx0212_by_iconv();
    unsigned j1 = first & 0x7F, j2 = second & 0x7F;
    if (whole && within(j1, 0x21, 0x7E) && within(j2, 0x21, 0x7E) && !chars.empty()) {
        const std::string& c = chars[(j1 - 0x21) * 94 + (j2 - 0x21)];
        if (!c.empty()) return c;
    }
    return "\xef\xbf\xbd";
}

// The EUC state machine one byte at a time; its state lasts across calls.
// A JIS X 0212 character (8Fh and two bytes) is a call of its own, the
// Shift_JIS before it one more.
struct euc_reference {
    enum { SINGLE, EUC2, KANA, SS3, SS3_2, ESC, ESC_DOLLAR, ESC_PAREN, KANJI1, KANJI2 } state = SINGLE;
    uint8_t held = 0;

    std::vector<std::string> call(const uint8_t* bytes, int len) {
        std::vector<std::string> slices;
        std::string out;
        auto put_char = [&](bool whole, uint8_t first, uint8_t second) {
            if (!out.empty()) slices.push_back(out);
            out.clear();
            slices.push_back("{u:" + jisx0212_char(whole, first, second) + "}");
        };
        for (int i = 0; i < len; ++i) {
            uint8_t b = bytes[i];
            bool low = b <= 0x20;
            switch (state) {
            case SINGLE:
                if (b == 0x1B) state = ESC;
                else if (b == 0x8E) state = KANA;
                else if (b == 0x8F) state = SS3;
                else if (b < 0x80) out += static_cast<char>(b);
                else { held = b; state = EUC2; }
                break;
            case EUC2:
                if (b == 0x1B) { out += static_cast<char>(held); state = ESC; }
                else if (low) { out += static_cast<char>(held); out += static_cast<char>(b); state = SINGLE; }
                else { put_code(out, sjis_by_rule(held & 0x7F, b & 0x7F)); state = SINGLE; }
                break;
            case KANA:
                out += static_cast<char>(b);
                state = SINGLE;
                break;
            case SS3:
                if (b == 0x1B) state = ESC;
                else if (low) { out += static_cast<char>(b); state = SINGLE; }
                else { held = b; state = SS3_2; }
                break;
            case SS3_2:
                put_char(!low && b != 0x1B, held, b);
                if (b == 0x1B) state = ESC;
                else if (low) { out += static_cast<char>(b); state = SINGLE; }
                else state = SINGLE;
                break;
            case ESC:
                if (b == '$') state = ESC_DOLLAR;
                else if (b == '(') state = ESC_PAREN;
                else { out += '\x1b'; out += static_cast<char>(b); state = SINGLE; }
                break;
            case ESC_PAREN:
                if (b != 'B' && b != 'J') { out += "\x1b("; out += static_cast<char>(b); }
                state = SINGLE;
                break;
            case ESC_DOLLAR:
                if (b == 0x40 || b == 'B') state = KANJI1;
                else { out += "\x1b$"; out += static_cast<char>(b); state = SINGLE; }
                break;
            case KANJI1:
                if (b == 0x1B) state = ESC;
                else if (low) { out += static_cast<char>(b); state = SINGLE; }
                else { held = b; state = KANJI2; }
                break;
            case KANJI2:
                if (b == 0x1B) { out += static_cast<char>(held); state = ESC; }
                else if (low) { out += static_cast<char>(held); out += static_cast<char>(b); state = SINGLE; }
                else { put_code(out, sjis_by_rule(held, b)); state = KANJI1; }
                break;
            }
        }
        slices.push_back(out);
        return slices;
    }
};

// The JIS state machine one byte at a time.
struct jis_reference {
    enum { ASCII, ESC, ESC_DOLLAR, ESC_PAREN, KANJI1, KANJI2 } state = ASCII;
    uint8_t held = 0;

    std::string block(const uint8_t* bytes, int len) {
        std::string out;
        for (int i = 0; i < len; ++i) {
            uint8_t b = bytes[i];
            bool low = b <= 0x20;
            switch (state) {
            case ASCII:
                if (b == 0x1B) state = ESC;
                else out += static_cast<char>(b);
                break;
            case ESC:
                if (b == '$') state = ESC_DOLLAR;
                else if (b == '(') state = ESC_PAREN;
                else { out += '\x1b'; out += static_cast<char>(b); state = ASCII; }
                break;
            case ESC_PAREN:
                if (b != 'B' && b != 'J') { out += "\x1b("; out += static_cast<char>(b); }
                state = ASCII;
                break;
            case ESC_DOLLAR:
                if (b == 0x40 || b == 'B') state = KANJI1;
                else { out += "\x1b$"; out += static_cast<char>(b); state = ASCII; }
                break;
            case KANJI1:
                if (b == 0x1B) state = ESC;
                else if (low) { out += static_cast<char>(b); state = ASCII; }
                else { held = b; state = KANJI2; }
                break;
            case KANJI2:
                if (b == 0x1B) { out += static_cast<char>(held); state = ESC; }
                else if (low) { out += static_cast<char>(held); out += static_cast<char>(b); state = ASCII; }
                else { put_code(out, sjis_by_rule(held, b)); state = KANJI1; }
                break;
            }
        }
        return out;
    }
};

// The Shift_JIS carry rule on top of the walk: its slices for one call.
struct sjis_reference {
    bool carry = false;
    uint8_t lead = 0;

    std::vector<std::string> call(const uint8_t* bytes, int len) {
        std::vector<std::string> slices;
        if (len == 0) return slices;
        if (carry) {
            slices.push_back({static_cast<char>(lead), static_cast<char>(bytes[0])});
            carry = false;
            ++bytes;
            if (--len == 0) return slices;
        }
        if (walk_byte_type(bytes, static_cast<int16_t>(len - 1)) == 1) {
            carry = true;
            lead = bytes[--len];
        }
        slices.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
        return slices;
    }
};

// The JIS and EUC references give one slice per call.
template <typename Ref>
struct one_slice {
    Ref ref;
    std::vector<std::string> call(const uint8_t* bytes, int len) { return {ref.block(bytes, len)}; }
};

using slices = std::vector<std::string>;

// Every slice of each reference over the calls, from a fresh start.
template <typename Ref>
slices reference_slices(const std::vector<std::string>& calls) {
    Ref ref;
    slices out;
    for (auto& c : calls)
        for (auto& sl : ref.call(bytes_ptr(c), static_cast<int>(c.size()))) out.push_back(sl);
    return out;
}

slices reference_slices(int16_t code, const std::vector<std::string>& calls) {
    if (code == CODE_JIS) return reference_slices<one_slice<jis_reference>>(calls);
    if (code == CODE_EUC) return reference_slices<euc_reference>(calls);
    return reference_slices<sjis_reference>(calls);
}

// The converters' own byte-at-a-time forms (Shift_JIS has no runs of its
// own: the product converter stands in).
slices bytewise_slices(int16_t code, const std::vector<std::string>& calls) {
    if (code == CODE_SJIS) return rx_slices(code, calls);
    rx_jis_record jis;
    rx_euc_record euc;
    recording_sink rec;
    for (auto& c : calls) {
        if (code == CODE_JIS) rx_from_jis_bytewise(jis, bytes_ptr(c), len16(c), rec);
        else rx_from_euc_bytewise(euc, bytes_ptr(c), len16(c), rec);
    }
    return rec.calls;
}

// --- inputs -----------------------------------------------------------------

// Text built from pieces a host sends (pairs, runs of ASCII, escape
// sequences, line ends) with stray bytes of every kind among them, so that
// runs begin and end at every offset and in every state.
std::string host_text(std::mt19937& rng, size_t size) {
    static const char* const pieces[] = {
        "\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J", "\x1b[0m", "\x1b$A", "\x1b(I", "\x1b", "\r\n", " ",
        "login: ", "\x8e\xb1", "\x8e", "\x8f\xb0\xa1", "\x7f", "\xff", "\xa0",
    };
    std::string s;
    while (s.size() < size) {
        unsigned kind = rng() % 10;
        unsigned count = 1 + rng() % 12;
        if (kind < 3) {        // EUC pairs, now and then with a byte out of range
            for (unsigned k = 0; k < count; ++k) {
                s += static_cast<char>(0xA1 + rng() % 95);
                s += static_cast<char>(rng() % 16 ? 0xA1 + rng() % 95 : rng() % 256);
            }
        } else if (kind < 5) { // JIS pairs, now and then with 7Fh or a high byte
            for (unsigned k = 0; k < count; ++k) {
                s += static_cast<char>(rng() % 20 ? 0x21 + rng() % 94 : 0x7F + rng() % 2);
                s += static_cast<char>(rng() % 20 ? 0x21 + rng() % 94 : rng() % 256);
            }
        } else if (kind < 7) { // ASCII
            for (unsigned k = 0; k < count; ++k) s += static_cast<char>(0x20 + rng() % 95);
        } else if (kind < 9) {
            s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            if (rng() % 8 == 0) s += '\0';
        } else {
            for (unsigned k = 0; k < count; ++k) s += static_cast<char>(rng() % 256);
        }
    }
    s.resize(size);
    return s;
}

// Cuts a text into calls of up to 320 bytes, short ones often.
std::vector<std::string> cut(std::mt19937& rng, const std::string& s) {
    std::vector<std::string> blocks;
    for (size_t at = 0; at < s.size();) {
        size_t n = rng() % 3 ? rng() % 321 : rng() % 9;
        n = std::min(n, s.size() - at);
        blocks.push_back(s.substr(at, n));
        at += n;
    }
    return blocks;
}

// Every call hands on what the references give for it (the screen sees the
// same slices, not only the same sum, and one per call for JIS and EUC).
void expect_same_as_reference(int16_t code, const char* name) {
    std::mt19937 rng(7321);
    for (int round = 0; round < 400; ++round) {
        std::string text = host_text(rng, 200 + rng() % 3000);
        std::vector<std::string> blocks = cut(rng, text);
        slices fast = rx_slices(code, blocks);
        ASSERT_TRUE(fast == reference_slices(code, blocks)) << name << " round " << round;
        ASSERT_TRUE(fast == bytewise_slices(code, blocks)) << name << " round " << round;
    }
}

TEST(RxEquivalence, EucMatchesTheByteByByteMachine) { expect_same_as_reference(CODE_EUC, "euc"); }

// Japanese text as an EUC host mostly sends it, pairs and ASCII words only,
// so that long runs of it are taken at once: runs of every length and
// both parities, pairs cut at a step's and the call's ends, and now and
// then one stray byte (a pair byte alone, 8Eh, ESC, FFh) among them.
void expect_euc_plain_text_and_pairs_match() {
    std::mt19937 rng(4455);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        size_t size = 200 + rng() % 3000;
        while (text.size() < size) {
            unsigned pairs = rng() % 40, plain = rng() % 10;
            for (unsigned k = 0; k < pairs; ++k) {
                text += static_cast<char>(0xA1 + rng() % 94);
                text += static_cast<char>(0xA1 + rng() % 94);
            }
            for (unsigned k = 0; k < plain; ++k) text += static_cast<char>(rng() % 2 ? 0x20 + rng() % 95 : rng() % 0x80);
            if (rng() % 30 == 0) text += "\xa4\x8e\x1b\xff"[rng() % 4];
        }
        std::vector<std::string> blocks = cut(rng, text);
        slices fast = rx_slices(CODE_EUC, blocks);
        ASSERT_TRUE(fast == reference_slices(CODE_EUC, blocks)) << "round " << round;
        ASSERT_TRUE(fast == bytewise_slices(CODE_EUC, blocks)) << "round " << round;
    }
}

TEST(RxEquivalence, EucPlainTextAndPairsMatchTheByteByByteMachine) { expect_euc_plain_text_and_pairs_match(); }

// The same texts once more through the steps a processor without SSE2
// takes, a pair or a byte at a time.
TEST(RxEquivalence, EucWithoutTheSixteenByteStepsMatchesTheMachineToo) {
    struct turned_off {
        turned_off() { euc_sixteen_turn(false); }
        ~turned_off() { euc_sixteen_turn(true); }
    } off;
    ASSERT_FALSE(euc_sixteen_on());
    expect_same_as_reference(CODE_EUC, "euc, without the sixteen-byte steps");
    expect_euc_plain_text_and_pairs_match();
}

TEST(RxEquivalence, JisMatchesTheByteByByteMachine) { expect_same_as_reference(CODE_JIS, "jis"); }

TEST(RxEquivalence, SjisMatchesTheWalk) { expect_same_as_reference(CODE_SJIS, "sjis"); }

// Texts in which runs of plain bytes and of pairs start and end next to
// every kind of byte and state, each cut once at every place and twice at
// every pair of places: the fast converter, its byte-at-a-time form and the
// reference give the same slices.
TEST(RxEquivalence, StructuredTextAtEveryBlockSplit) {
    const std::string esc = "\x1b";
    const std::string euc_pairs = "\xb0\xa1\xa4\xa2\xa4\xa4\xa5\xab\xb4\xc1\xbb\xfa\xa1\xa3\xfe\xfe";
    const std::string jis_pairs = "0!$\"$$%+4A;z!#~~";
    const std::string sjis_text = "\x88\x9f\x82\xa0\x82\xa2\x83\x4a\x8a\xbf\x8e\x9a\xb1\xb2\x81\x42";
    const std::vector<std::string> texts = {
        "login: user\r\n" + euc_pairs + "ab\r\n" + euc_pairs + euc_pairs,
        euc_pairs + "\x8e\xb1\x8e" + euc_pairs + "\xa4\xff" + euc_pairs + "\x8f\xb0\xa1" + euc_pairs,
        euc_pairs + esc + "$B" + jis_pairs + jis_pairs + esc + "(B" + euc_pairs + "\xa4\r",
        "ascii text of more than eight" + esc + "$B" + jis_pairs + " " + jis_pairs + esc + "(J" + "\xb1\xb2",
        esc + "$@" + jis_pairs + "0" + esc + "(B" + esc + "[0m" + esc + "(I" + esc + "$A" + esc + esc + "$B",
        esc + "$B" + jis_pairs + "\x7f!" + jis_pairs + "\xb0\xa1" + jis_pairs + "0\r\n" + jis_pairs,
        sjis_text + "abc" + sjis_text + std::string("\0\x82", 2) + sjis_text + "\x88\x88\x88\x9f",
    };
    for (int16_t code : {CODE_EUC, CODE_JIS, CODE_SJIS}) {
        for (const std::string& t : texts) {
            auto check = [&](const std::vector<std::string>& calls) {
                slices fast = rx_slices(code, calls);
                return fast == bytewise_slices(code, calls) && fast == reference_slices(code, calls);
            };
            for (size_t a = 0; a <= t.size(); ++a) {
                ASSERT_TRUE(check({t.substr(0, a), t.substr(a)})) << code << " " << testing::PrintToString(t) << " cut " << a;
                for (size_t b = a; b <= t.size(); ++b)
                    ASSERT_TRUE(check({t.substr(0, a), t.substr(a, b - a), t.substr(b)}))
                        << code << " " << testing::PrintToString(t) << " cuts " << a << " " << b;
            }
        }
    }
}

// Every JIS X 0212 code (8Fh and two bytes A1h-FEh) in one stream, with
// pairs, ASCII and a code cut short by a line end among them, cut at
// random: the converter, its byte-at-a-time form and the reference give
// the same slices, each character the one iconv names.
TEST(RxEquivalence, EucThreeByteCodesMatchTheByteByByteMachine) {
    ASSERT_EQ(jisx0212_by_iconv().size(), 94u * 94u);
    std::mt19937 rng(2121);
    for (int round = 0; round < 4; ++round) {
        std::string text;
        for (int e1 = 0xA1; e1 <= 0xFE; ++e1) {
            for (int e2 = 0xA1; e2 <= 0xFE; ++e2) {
                text += {'\x8f', static_cast<char>(e1), static_cast<char>(e2)};
                if (rng() % 4 == 0) text += rng() % 2 ? "\xb0\xa1" : "ab";
                if (rng() % 64 == 0) text += "\x8f\xb0\r\n";
            }
        }
        std::vector<std::string> blocks = cut(rng, text);
        slices fast = rx_slices(CODE_EUC, blocks);
        ASSERT_TRUE(fast == reference_slices(CODE_EUC, blocks)) << "round " << round;
        ASSERT_TRUE(fast == bytewise_slices(CODE_EUC, blocks)) << "round " << round;
    }
}

// The rule written here gives what iconv gives for every code iconv knows,
// and the 94 x 94 codes land on as many distinct pairs of a lead and a
// trail byte, so it is the rule and not one that merely agrees with itself.
TEST(JisRule, TheReferenceRuleIsIconvsShiftJis) {
    iconv_reference to_sjis("SHIFT_JIS", "EUC-JP");
    ASSERT_TRUE(to_sjis.open());
    std::set<uint16_t> pairs;
    int mapped = 0;
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            uint16_t s = sjis_by_rule(j1, j2);
            ASSERT_TRUE(lead_byte(static_cast<uint8_t>(s >> 8)) && trail_byte(static_cast<uint8_t>(s))) << std::hex << s;
            pairs.insert(s);
            std::string ref = to_sjis.convert({static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)});
            if (ref.empty()) continue;
            ++mapped;
            std::string ours{static_cast<char>(s >> 8), static_cast<char>(s & 0xFF)};
            EXPECT_EQ(ours, ref) << "JIS " << std::hex << j1 << j2;
        }
    }
    EXPECT_EQ(pairs.size(), 94u * 94u);
    EXPECT_GE(mapped, 6879);   // every character JIS X 0208 assigns
    for (unsigned b : {0x00u, 0x20u, 0x7Fu, 0x80u, 0xA1u, 0xFFu}) {
        EXPECT_EQ(sjis_by_rule(b, 0x21), 0) << std::hex << b;
        EXPECT_EQ(sjis_by_rule(0x21, b), 0) << std::hex << b;
    }
}

// The product's pair table, its look-up of two bytes and jis_to_sjis give
// the rule's pair for every pair of seven-bit bytes.
TEST(JisPairTable, MatchesTheRuleForEveryPairOfSevenBitBytes) {
    for (unsigned j1 = 0; j1 < 128; ++j1) {
        for (unsigned j2 = 0; j2 < 128; ++j2) {
            uint16_t want = sjis_by_rule(j1, j2);
            const sjis_pair& p = jis_pair_lookup(static_cast<uint8_t>(j1), static_cast<uint8_t>(j2));
            ASSERT_EQ(p.lead << 8 | (p.lead ? p.trail : 0), want) << std::hex << j1 << " " << j2;
            ASSERT_EQ(jis_pair_to_sjis(static_cast<uint8_t>(j1), static_cast<uint8_t>(j2)), want) << std::hex << j1 << " " << j2;
            ASSERT_EQ(jis_to_sjis(static_cast<uint16_t>(j1 << 8 | j2)), want) << std::hex << j1 << " " << j2;
            // The high forms of EUC land on the same entry.
            const sjis_pair& h = jis_pair_lookup(static_cast<uint8_t>(j1 | 0x80), static_cast<uint8_t>(j2 | 0x80));
            ASSERT_EQ(&h, &p);
        }
    }
}

// Texts of bytes from the classes that matter (lead-class, trail-only,
// neither, 00h), random and in long runs, every position asked.
TEST(SjisByteType, SameAsTheWalkAtEveryPosition) {
    static const uint8_t kinds[][4] = {
        {0x81, 0x9F, 0xE0, 0xFC},   // lead (and trail)
        {0x40, 0x7E, 0x80, 0xA0},   // trail only
        {0xB1, 0xDF, 0xA1, 0xA5},   // half-width katakana: trail only
        {0x20, 0x7F, 0xFD, 0x0D},   // neither
    };
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        size_t size = 1 + rng() % 400;
        std::vector<uint8_t> text(size);
        unsigned bias = rng() % 5;   // 4: evenly mixed; else mostly one kind
        for (auto& b : text) {
            unsigned kind = (bias < 4 && rng() % 4) ? bias : rng() % 4;
            b = kinds[kind][rng() % 4];
            if (rng() % 8 == 0) b = static_cast<uint8_t>(rng());
        }
        if (round % 3 == 0) text[rng() % size] = 0x00;
        for (int n = -2; n < static_cast<int>(size); ++n)
            ASSERT_EQ(sjis_byte_type(text.data(), static_cast<int16_t>(n)),
                      walk_byte_type(text.data(), static_cast<int16_t>(n)))
                << "round " << round << " n " << n;
    }
    // Long runs of lead-class bytes, odd and even, behind each kind of byte.
    for (uint8_t before : {0x00, 0x20, 0x40, 0xB1, 0x82}) {
        for (size_t run = 0; run < 40; ++run) {
            std::vector<uint8_t> text = {before};
            text.insert(text.end(), run, 0x88);
            for (uint8_t last : {0x20, 0x40, 0x88, 0xB1})
                for (int n = 0; n <= static_cast<int>(run) + 1; ++n) {
                    std::vector<uint8_t> t = text;
                    t.push_back(last);
                    ASSERT_EQ(sjis_byte_type(t.data(), static_cast<int16_t>(n)),
                              walk_byte_type(t.data(), static_cast<int16_t>(n)));
                }
        }
    }
}

}  // namespace

#if defined(__SSE2__)
// The sixteen-byte rule against the reference rule for every pair, in
// EUC's high form and as JIS bytes, at every one of the eight places.
TEST(ByteRuns, EightPairRuleMatchesTheRuleForEveryPair) {
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            for (unsigned high : {0x00u, 0x80u}) {
                uint8_t in[16], out[16];
                for (int k = 0; k < 8; ++k) {
                    // the pair under test at place j2 % 8, neighbours of other rows
                    bool here = k == static_cast<int>(j2 % 8);
                    in[2 * k] = static_cast<uint8_t>((here ? j1 : 0x21 + (j1 + k) % 94) | high);
                    in[2 * k + 1] = static_cast<uint8_t>((here ? j2 : 0x21 + (j2 * 3 + k) % 94) | high);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                 sjis_of_eight_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
                for (int k = 0; k < 8; ++k) {
                    uint16_t want = sjis_by_rule(in[2 * k] & 0x7F, in[2 * k + 1] & 0x7F);
                    ASSERT_NE(want, 0);
                    ASSERT_EQ(out[2 * k], want >> 8) << std::hex << j1 << " " << j2 << " place " << k;
                    ASSERT_EQ(out[2 * k + 1], want & 0xFF) << std::hex << j1 << " " << j2 << " place " << k;
                }
            }
        }
    }
}

// The byte classes of the sixteen-byte runs against the byte tests, for
// every byte value at every place.
TEST(ByteRuns, SixteenByteClassesMatchByteTests) {
    for (int v = 0; v < 256; ++v) {
        for (int at = 0; at < 16; ++at) {
            uint8_t in[16];
            for (int k = 0; k < 16; ++k) in[k] = static_cast<uint8_t>(k == at ? v : 0xB0 + k);
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            auto bit = [&](unsigned bits) { return (bits >> at & 1) != 0; };
            EXPECT_EQ(bit(euc_high_bits(w)), v >= 0xA1 && v <= 0xFE) << v;
            EXPECT_EQ(bit(plain_ascii_bits(w)), v < 0x80 && v != 0x1B) << v;
        }
    }
    EXPECT_EQ(leading_bits(0xFFFF), 16);
    EXPECT_EQ(leading_bits(0x0007), 3);
    EXPECT_EQ(leading_bits(0), 0);
}
#endif
