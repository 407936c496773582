// Random receive blocks through the session loop: NUL dropping, telnet
// command collection across blocks, each receive converter, the traces and
// the capture file. Where nothing but host text reaches standard output,
// the capture file must hold exactly what the screen was given.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/screen.h"
#include "fuzz_support.h"
#include "kanji/kanji.h"
#include "session/session.h"
#include "session_texts.h"
#include "settings/settings.h"
#include "telnet/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    uint8_t traces = in.byte();
    uint8_t kind = (mode & 0x80) ? 0 : 8;
    sim_machine& m = fuzz_connected(kind);

    static const int16_t codes[] = {CODE_SJIS, CODE_JIS, CODE_EUC, CODE_SJIS};
    settings.rx_code = codes[mode & 3];
    settings.nego_mode = static_cast<uint8_t>((mode >> 2) % 3);
    ctx().modes.show_bytes = traces & 1;
    ctx().modes.show_hex = (traces >> 1) & 1;
    settings.show_telopt = (traces >> 2) & 1;
    if (traces & 0x08) ctx().telnet.opt_state[TO_NAWS] |= OS_WANTED;
    if (traces & 0x10) ctx().telnet.opt_state[TO_TTYPE] |= OS_WANTED;
    if (traces & 0x20) ctx().telnet.opt_state[TO_BINARY] |= OS_WANTED;
    if (traces & 0x40) {
        std::strcpy(settings.term_type, "VT100");
        settings.term_len = 5;
    }
    select_session_converters(ctx());
    m.script.peer_state = (mode & 0x40) ? 9 : 6;
    if (mode & 0x20) m.script.recv_fail_at = in.byte();
    // Blocks: a 16-bit length (up to 400, so some exceed one receive) and
    // that many bytes.
    while (in.size > 0) {
        size_t len = in.u16() % 401;
        std::string b = in.take(len);
        m.script.blocks.emplace_back(b.begin(), b.end());
    }

    char* cap = nullptr;
    size_t cap_len = 0;
    ctx().console.capture_file = open_memstream(&cap, &cap_len);

    session_loop(ctx());

    std::fflush(ctx().console.capture_file);
    bool quiet = !ctx().modes.show_bytes && !ctx().modes.show_hex && !settings.show_telopt;
    if (kind != 0 && quiet && ctx().console.capture_file) {
        // Standard output: the shown text with the one closing message
        // somewhere in it (it is printed when the state changes, and what
        // the stack still delivers follows).
        std::string shown(cap, cap_len);
        bool found = false;
        for (const char* msg : {txt::peer_close, txt::unknown_close}) {
            std::string text(msg);
            for (size_t at = m.out.find(text); at != std::string::npos && !found;
                 at = m.out.find(text, at + 1))
                found = m.out.substr(0, at) + m.out.substr(at + text.size()) == shown;
        }
        if (!found) {
            if (std::getenv("FUZZ_DEBUG"))
                std::fprintf(stderr, "out: [%s]\ncapture: [%s]\n", m.out.c_str(), shown.c_str());
            std::abort();
        }
    }
    std::fclose(ctx().console.capture_file);
    ctx().console.capture_file = nullptr;
    std::free(cap);
    return 0;
}
