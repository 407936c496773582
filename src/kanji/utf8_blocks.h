// The UTF-8 check's steps, written once for any vector width V (its
// operations as static functions, its WIDTH in bytes). Each width is
// instantiated in a file of its own, utf8_blocks_ssse3.cpp and
// utf8_blocks_avx2.cpp, which includes this header where its
// instructions are switched on, and is called only where the processor
// has them. Include it nowhere else.
#pragma once

namespace {

// The error classes of a byte and the one before it: a pair of bytes is
// wrong when the classes its first byte's high and low nibbles and its
// second byte's high nibble allow have one in common. A byte that needs
// to be the second or third continuation of a lead byte two or three
// before it is checked apart (MUST_CONT below).
constexpr uint8_t TOO_SHORT = 1 << 0;   // a lead byte or ASCII after a lead byte
constexpr uint8_t TOO_LONG = 1 << 1;    // a continuation after ASCII
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0h 80h-9Fh
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4h 90h-BFh, F5h and above
constexpr uint8_t SURROGATE = 1 << 4;   // EDh A0h-BFh
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0h, C1h
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0h 80h-8Fh
constexpr uint8_t TWO_CONTS = 1 << 7;   // two continuations, or one too many
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

constexpr uint8_t LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
constexpr uint8_t CONT = TOO_LONG | OVERLONG_2 | TWO_CONTS;
constexpr uint8_t BYTE_1_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS, TWO_CONTS,
    TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
constexpr uint8_t BYTE_1_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY, CARRY | TOO_LARGE, LARGE,
    LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE};
constexpr uint8_t BYTE_2_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    CONT | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, CONT | OVERLONG_3 | TOO_LARGE,
    CONT | SURROGATE | TOO_LARGE, CONT | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT};

// The errors of the bytes of input, prev the vector before them, joined
// into err: nonzero bytes where something is wrong. (By reference: the
// vectors never pass a call's boundary as values.)
template <typename V>
[[gnu::always_inline]] inline void add_errors(const typename V::vec& input, const typename V::vec& prev,
                                              typename V::vec& err) {
    const auto low = V::splat(0x0F);
    const auto prev1 = V::template before<1>(input, prev);
    const auto byte_1_high = V::lookup(V::table(BYTE_1_HIGH), V::and_(V::shr4(prev1), low));
    const auto byte_1_low = V::lookup(V::table(BYTE_1_LOW), V::and_(prev1, low));
    const auto byte_2_high = V::lookup(V::table(BYTE_2_HIGH), V::and_(V::shr4(input), low));
    const auto special = V::and_(V::and_(byte_1_high, byte_1_low), byte_2_high);
    // Bytes two after a three- or four-byte lead, three after a four-byte
    // one, must be continuations (80h set in must_cont); TWO_CONTS marks
    // every continuation after a continuation, so the two cancel exactly.
    const auto third = V::subs(V::template before<2>(input, prev), V::splat(0xE0 - 0x80));
    const auto fourth = V::subs(V::template before<3>(input, prev), V::splat(0xF0 - 0x80));
    const auto must_cont = V::and_(V::or_(third, fourth), V::splat(0x80));
    err = V::or_(err, V::xor_(must_cont, special));
}

template <typename V>
[[gnu::always_inline]] inline int clean_blocks(const uint8_t* bytes, int i, int len) {
    constexpr int W = V::WIDTH;
    const int start = i;
    auto prev = V::zero();   // a character starts at bytes[i]
    // 64 bytes a step while they are clean, their errors gathered into one
    // test; the vector that is not is then found one at a time.
    while (i + 64 <= len) {
        auto err = V::zero();
        auto p = prev;
        for (int k = 0; k < 64; k += W) {
            auto input = V::load(bytes + i + k);
            add_errors<V>(input, p, err);
            p = input;
        }
        if (!V::clean(err)) break;
        prev = p;
        i += 64;
    }
    while (i + W <= len) {
        auto input = V::load(bytes + i);
        auto err = V::zero();
        add_errors<V>(input, prev, err);
        if (!V::clean(err)) break;
        prev = input;
        i += W;
    }
    // The last character of the clean blocks may go on past them: it is
    // left to the caller, who sees all of it.
    int end = i;
    while (end > start && (bytes[end - 1] & 0xC0) == 0x80) --end;
    if (end > start && bytes[end - 1] >= 0xC0) --end;
    return end;
}

}  // namespace
