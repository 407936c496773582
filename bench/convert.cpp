// Runs one of our converters over a file the way the session does: receive
// converters get blocks of 320 bytes, transmit converters lines of up to 160
// bytes. What they write to the screen or send to the host goes to standard
// output, so the result can be compared with other converters'.
//
//   convert rx-euc|rx-jis|rx-sjis|tx-euc|tx-jis FILE
//
// Prints the converter's own throughput (reading and writing included) on
// standard error.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "machine/sim/sim_machine.h"
#include "session/session.h"
#include "teen/teen.h"

namespace {

// A machine whose screen and connection both go to standard output through
// one buffer of its own, so that the figure is the converter's and not
// stdio's locking per call.
struct stream_machine : sim_machine {
    unsigned long long bytes_out = 0;
    uint8_t buf[1 << 16];
    size_t used = 0;
    void put(const uint8_t* bytes, size_t count) {
        bytes_out += count;
        if (count > sizeof buf - used) flush();
        if (count >= sizeof buf) {
            std::fwrite(bytes, 1, count, stdout);
            return;
        }
        std::memcpy(buf + used, bytes, count);
        used += count;
    }
    void flush() {
        std::fwrite(buf, 1, used, stdout);
        used = 0;
    }
    void out_write(const uint8_t* bytes, size_t count) override { put(bytes, count); }
    int send(int, const uint8_t* bytes, int count) override {
        put(bytes, static_cast<size_t>(count));
        return count;
    }
};

// A receive converter's slices go to the screen, a transmit converter's
// pieces to the host, by the session's own road.
struct mode {
    const char* name;
    int16_t rx_code, tx_code;
    bool rx;
    size_t piece;
};

const mode modes[] = {
    {"rx-euc", CODE_EUC, CODE_SJIS, true, 320},  {"rx-jis", CODE_JIS, CODE_SJIS, true, 320},
    {"rx-sjis", CODE_SJIS, CODE_SJIS, true, 320}, {"tx-euc", CODE_SJIS, CODE_EUC, false, 160},
    {"tx-jis", CODE_SJIS, CODE_JIS, false, 160},
};

}  // namespace

int main(int argc, char** argv) {
    const mode* m = nullptr;
    for (auto& candidate : modes)
        if (argc == 3 && std::strcmp(argv[1], candidate.name) == 0) m = &candidate;
    if (!m) {
        std::fprintf(stderr, "usage: convert rx-euc|rx-jis|rx-sjis|tx-euc|tx-jis FILE\n");
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::perror(argv[2]);
        return 1;
    }
    static stream_machine machine_here;
    mach = &machine_here;
    static session_ctx s;
    select_converters(s.kanji, m->rx_code, m->tx_code);
    s.conn = 3;   // the send path wants a connection handle

    static uint8_t buf[1 << 16];
    unsigned long long bytes_in = 0;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n == 0) break;
        bytes_in += n;
        for (size_t at = 0; at < n; at += m->piece) {
            size_t len = n - at < m->piece ? n - at : m->piece;
            if (m->rx) show_converted(s, buf + at, static_cast<int16_t>(len));
            else send_typed(s, buf + at, static_cast<int16_t>(len));
        }
    }
    machine_here.flush();
    std::fflush(stdout);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(in);
    std::fprintf(stderr, "%s: %llu bytes in, %llu out, %.3f s, %.1f MB/s\n", m->name, bytes_in,
                 machine_here.bytes_out, secs, secs > 0 ? bytes_in / 1e6 / secs : 0.0);
    return 0;
}
