// The converters' tests drive them through a fresh context and a sink that
// records every call it is given.
#pragma once

#include <string>
#include <vector>

#include "kanji/tx_convert.h"

// A converter's sink that records every call: as a receive converter's,
// each slice; host characters a converter hands on as such (show_chars)
// are one call each too, written "{u:" + their UTF-8 + "}" among the
// Shift_JIS slices. As a transmit converter's, each piece for the host.
struct recording_sink final : rx_sink, tx_sink {
    std::vector<std::string> calls;

    void show_sjis(const uint8_t* bytes, int16_t len) override { calls.push_back(text(bytes, len)); }
    void show_chars(const uint8_t* utf8, int16_t len) override { calls.push_back("{u:" + text(utf8, len) + "}"); }
    void to_host(const uint8_t* bytes, int16_t len) override { calls.push_back(text(bytes, len)); }
    std::string joined() const {
        std::string all;
        for (auto& c : calls) all += c;
        return all;
    }

  private:
    static std::string text(const uint8_t* bytes, int16_t len) {
        return std::string(reinterpret_cast<const char*>(bytes), len > 0 ? static_cast<size_t>(len) : 0);
    }
};

inline bool chars_call(const std::string& call) { return call.rfind("{u:", 0) == 0; }

// The Shift_JIS slices alone.
inline std::vector<std::string> sjis_slices(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (auto& c : calls)
        if (!chars_call(c)) out.push_back(c);
    return out;
}

inline const uint8_t* bytes_ptr(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline int16_t len16(const std::string& s) { return static_cast<int16_t>(s.size()); }

// Each piece in its own call through the receive converter of `code`; every
// slice the converter handed on.
inline std::vector<std::string> rx_slices(int16_t code, const std::vector<std::string>& pieces) {
    kanji_ctx k;
    select_converters(k, code, CODE_SJIS);
    recording_sink rec;
    for (auto& p : pieces) rx_convert(k, bytes_ptr(p), len16(p), rec);
    return rec.calls;
}

inline std::string rx_shown(int16_t code, const std::vector<std::string>& pieces) {
    std::string all;
    for (auto& s : rx_slices(code, pieces)) all += s;
    return all;
}

// The same for the transmit converter of `code`: every piece sent.
inline std::vector<std::string> tx_sends(int16_t code, const std::vector<std::string>& pieces) {
    kanji_ctx k;
    select_converters(k, CODE_SJIS, code);
    recording_sink rec;
    for (auto& p : pieces) tx_convert(k, bytes_ptr(p), len16(p), rec);
    return rec.calls;
}
