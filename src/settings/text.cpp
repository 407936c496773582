/*
 * Compares keywords without regard to ASCII case and splits lines at blanks; next_word builds on
 * find_word.
 */
#include "settings/text.h"

bool keyword_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold_ascii(*a) != fold_ascii(*b)) return false;
    // Equal only when both end together: "CR" against "CRLF" stops at the terminator and 'L'.
    return *a == *b;
}

bool keyword_prefix(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || fold_ascii(*text) != fold_ascii(*prefix)) return false;
    return true;
}

bool find_word(const char*& p, const char*& word, size_t& len) {
    while (*p && is_word_blank(*p)) ++p;
    if (!*p) return false;
    word = p;
    while (*p && !is_word_blank(*p)) ++p;
    len = static_cast<size_t>(p - word);
    return true;
}

char* next_word(char*& p) {
    const char* at = p;
    const char* word = nullptr;
    size_t len = 0;
    const bool found = find_word(at, word, len);
    char* cut = p + (found ? word - p : at - p);
    p = cut + len;
    if (!found) return nullptr;
    // Steps past the blank it overwrites, but stays on the line's own terminator, so the next call
    // returns null.
    if (*p) *p++ = '\0';
    return cut;
}
