// Random typed bytes through each transmit converter, in random pieces, over
// a stack that takes partial sends or refuses some. Whatever is offered must
// be sent once, in order, without loss: for a Shift_JIS host exactly the
// typed bytes.
#include <cstdlib>

#include "fuzz_support.h"
#include "session/session.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = in.byte();
    sim_machine& m = fuzz_connected(8);
    static const int16_t codes[] = {CODE_SJIS, CODE_JIS, CODE_EUC, CODE_SJIS};
    settings.tx_code = codes[mode & 3];
    ctx().modes.show_bytes = (mode >> 2) & 1;
    select_session_converters(ctx());
    // Up to 32 send results: 0 refuses, 255 fails, others cap the bytes taken.
    int limits = (mode >> 3) & 31;
    for (int i = 0; i < limits; ++i) {
        uint8_t l = in.byte();
        m.script.send_limits.push_back(l == 255 ? -1 : l);
    }
    std::string typed;
    while (in.size > 0) {
        size_t len = in.byte() % (LINE_BUF_SIZE + 1);
        std::string piece = in.take(len);
        typed += piece;
        send_typed(ctx(), reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int16_t>(piece.size()));
    }
    if (settings.tx_code == CODE_SJIS && bytes_of(m.sent) != typed) std::abort();
    // A lead byte with a bad trail becomes a shift and a pair, and the trail
    // is taken again with a shift of its own: nine bytes for two at most.
    if (m.sent.size() > typed.size() * 5 + 3) std::abort();
    return 0;
}
