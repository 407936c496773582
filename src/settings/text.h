// The one ASCII case fold, word rule and hex digit of every reader: the
// data files, the command line, the key file and the menu. Independent of
// the locale, so Shift_JIS bytes never change.
#pragma once

#include <cstddef>

constexpr char fold_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool keyword_equal(const char* a, const char* b);
bool keyword_prefix(const char* text, const char* prefix);  // text begins with prefix

// Words are separated by blanks: space, tab, CR and LF.
constexpr bool is_word_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Finds the next word at p: its start and length, with p moved past it.
// False when none is left.
bool find_word(const char*& p, const char*& word, size_t& len);
// Cuts the next word out of the line in place; null when none is left.
char* next_word(char*& p);

// 0-15 for 0-9, A-F and a-f; -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
