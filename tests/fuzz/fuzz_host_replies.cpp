// What goes out to the host for random received data: with no key typed,
// only the telnet core's answers leave, and they must be well-formed
// commands (a verb and its option, a subnegotiation whose IAC bytes are
// doubled and which ends in IAC SE), and no more of them than what was
// received can ask for.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "kanji/kanji.h"
#include "session/session.h"
#include "settings/settings.h"
#include "telnet/telnet.h"

namespace {

// One reply can be at most a verb and a subnegotiation with a terminal
// type of its field size, every byte doubled; the offers at the start are
// a verb for each option.
constexpr size_t REPLY_MAX = 3 + 2 * (6 + sizeof settings.term_type) + 4;
constexpr size_t OFFERS_MAX = 3 * 256;

// Walks the bytes sent; aborts at the first one that is not part of a
// well-formed command.
void check_commands(const std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] != TN_IAC) std::abort();        // no data is typed
        if (i + 1 >= out.size()) std::abort();      // a lone IAC at the end
        uint8_t cmd = out[i + 1];
        if (cmd >= TN_WILL && cmd <= TN_DONT) {
            if (i + 2 >= out.size()) std::abort();
            i += 3;
        } else if (cmd == TN_SB) {
            size_t j = i + 3;                       // past IAC SB option
            if (j > out.size()) std::abort();
            for (;;) {
                if (j >= out.size()) std::abort();  // never ended
                if (out[j] != TN_IAC) { ++j; continue; }
                if (j + 1 >= out.size()) std::abort();
                if (out[j + 1] == TN_SE) break;
                if (out[j + 1] != TN_IAC) std::abort();  // an undoubled IAC
                j += 2;
            }
            i = j + 2;
        } else if (cmd >= TN_SE) {
            i += 2;
        } else {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    sim_machine& m = fuzz_connected(8);
    settings.nego_mode = static_cast<uint8_t>(1 + (mode & 1));
    if (mode & 0x02) ctx().telnet.opt_state[TO_NAWS] |= OS_WANTED;
    if (mode & 0x04) ctx().telnet.opt_state[TO_TTYPE] |= OS_WANTED;
    if (mode & 0x08) ctx().telnet.opt_state[TO_BINARY] |= OS_WANTED;
    if (mode & 0x10) {
        // The longest name, with FFh bytes among its letters (doubled in
        // the reply like any subnegotiation byte).
        std::memset(settings.term_type, 'X', sizeof settings.term_type - 1);
        if (mode & 0x20) settings.term_type[mode % (sizeof settings.term_type - 1)] = '\xFF';
        settings.term_type[sizeof settings.term_type - 1] = '\0';
        settings.term_len = static_cast<uint8_t>(sizeof settings.term_type - 1);
    }
    select_session_converters(ctx());
    m.script.peer_state = CONN_PEER_CLOSED;
    size_t received = 0;
    while (in.size > 0) {
        size_t len = in.u16() % 401;
        std::string b = in.take(len);
        received += b.size();
        m.script.blocks.emplace_back(b.begin(), b.end());
    }
    session_loop(ctx());
    check_commands(m.sent);
    // Every answer needs a command of at least two bytes to ask for it.
    if (m.sent.size() > OFFERS_MAX + REPLY_MAX * (received / 2 + 1)) std::abort();
    return 0;
}
