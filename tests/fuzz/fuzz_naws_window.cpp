// NAWS driven by window changes: host commands (cut into blocks anywhere)
// interleaved with window changes and the menu's window-size item, against
// a model of the NAWS side written here on its own. Every message about
// NAWS must be the model's, in its order: the window size only once NAWS
// is on and then after every DO NAWS and every change, each size byte FFh
// doubled; WILL NAWS never twice without a DONT between; nothing ever
// while NAWS is forbidden. Every other message must be well formed.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "settings/settings.h"
#include "telnet/telnet.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint8_t IAC = TN_IAC, SB = TN_SB, SE = TN_SE;

void require(bool ok) {
    if (!ok) std::abort();
}

// A message the core sent: a verb and its option, or a subnegotiation whose
// IAC bytes are doubled and which ends in IAC SE.
void check_message(const uint8_t* b, uint16_t n) {
    require(n >= 3 && b[0] == IAC);
    if (b[1] >= TN_WILL && b[1] <= TN_DONT) {
        require(n == 3);
        return;
    }
    require(b[1] == SB && n >= 5 && b[n - 2] == IAC && b[n - 1] == SE);
    for (uint16_t i = 3; i < n - 2; ++i) {
        if (b[i] != IAC) continue;
        require(i + 1 < n - 2 && b[i + 1] == IAC);
        ++i;
    }
}

struct naws_sink final : telnet_sink {
    uint16_t columns = 80, rows = 24;
    std::vector<bytes> naws;  // the messages about NAWS, in order

    void show(const uint8_t*, uint16_t) override {}
    void send(const uint8_t* b, uint16_t n) override {
        check_message(b, n);
        if (b[2] == TO_NAWS) naws.emplace_back(b, b + n);
    }
    void trace(const char* text) override { require(text != nullptr); }
    void window_size(uint16_t& c, uint16_t& r) override {
        c = columns;
        r = rows;
    }
    bool local_echo() override { return true; }
    void host_echoes() override {}
};

// The NAWS side as the program must keep it: off, offered, on. A DONT
// ends an offer; nothing turns the side off once on.
struct naws_model {
    bool forbidden = false;
    enum { OFF, OFFERED, ON } side = OFF;
    std::vector<bytes> expected;

    void will() {
        expected.push_back({IAC, TN_WILL, TO_NAWS});
    }
    void report(uint16_t columns, uint16_t rows) {
        bytes m = {IAC, SB, TO_NAWS};
        for (uint16_t v : {columns, rows})
            for (uint8_t b : {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}) {
                m.push_back(b);
                if (b == IAC) m.push_back(IAC);
            }
        m.push_back(IAC);
        m.push_back(SE);
        expected.push_back(m);
    }
    void offer() {
        if (forbidden || side != OFF) return;
        will();
        side = OFFERED;
    }
    void host(uint8_t verb, const naws_sink& s) {
        switch (verb) {
        case TN_DO:
            if (forbidden) {
                expected.push_back({IAC, TN_WONT, TO_NAWS});
                return;
            }
            if (side == OFF) will();
            side = ON;
            report(s.columns, s.rows);
            return;
        case TN_DONT:
            if (side == OFFERED) side = OFF;
            return;
        case TN_WILL:
            expected.push_back({IAC, TN_DONT, TO_NAWS});  // the host's side of NAWS is never taken
            return;
        default:
            return;
        }
    }
    void window_item(const naws_sink& s) {
        if (side == ON) report(s.columns, s.rows);
        else offer();
    }
    void window_change(const naws_sink& s) {
        if (side == ON) report(s.columns, s.rows);
    }
};

// One token of host bytes; a verb about NAWS also goes to the model.
void host_token(fuzz_input& in, bytes& stream, std::vector<uint8_t>& naws_verbs) {
    const uint8_t t = in.byte();
    const uint8_t verb = static_cast<uint8_t>(TN_WILL + ((t >> 3) & 3));
    switch (t & 7) {
    case 0: {
        // Text without FFh (an IAC) and without NUL.
        size_t n = 1 + in.byte() % 16;
        for (size_t i = 0; i < n; ++i) stream.push_back(static_cast<uint8_t>(1 + in.byte() % 254));
        return;
    }
    case 1:
        stream.insert(stream.end(), {IAC, IAC});
        return;
    case 2:
    case 3:
        stream.insert(stream.end(), {IAC, verb, TO_NAWS});
        naws_verbs.push_back(verb);
        return;
    case 4: {
        uint8_t option = in.byte();
        if (option == TO_NAWS) option = TO_TTYPE;
        stream.insert(stream.end(), {IAC, verb, option});
        return;
    }
    case 5:
        // A TERMINAL-TYPE or TERMINAL-SPEED request.
        stream.insert(stream.end(), {IAC, SB, (t & 8) ? TO_TTYPE : TO_TSPEED, 1, IAC, SE});
        return;
    case 6:
        // A NAWS subnegotiation from the host: ignored, its body read as text.
        stream.insert(stream.end(), {IAC, SB, TO_NAWS, 0, 80, 0, 24, IAC, SE});
        return;
    default:
        stream.insert(stream.end(), {IAC, static_cast<uint8_t>(TN_SE + (t >> 4) % 10)});
        return;
    }
}

// The stream cut into blocks of 1 to 16 bytes, each handed over as the
// session loop does.
void feed(telnet_ctx& t, naws_sink& sink, fuzz_input& in, const bytes& stream) {
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t block = 1 + in.byte() % 16;
        if (block > stream.size() - pos) block = stream.size() - pos;
        size_t end = pos + block;
        int idle = 0;
        while (pos < end) {
            uint16_t used = telnet_recv(t, stream.data() + pos, static_cast<uint16_t>(end - pos), sink);
            require(used <= end - pos);
            idle = used == 0 ? idle + 1 : 0;
            require(idle < 2);
            pos += used;
        }
    }
    require(!telnet_in_command(t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    const uint8_t mode = in.byte();
    settings_record cfg;
    if (mode & 1) cfg.telopt_choice[TO_NAWS] |= TELOPT_WANTED;   // /W
    if (mode & 2) cfg.telopt_choice[TO_NAWS] |= TELOPT_FORBIDDEN;
    cfg.show_telopt = (mode >> 2) & 1;
    cfg.nego_mode = static_cast<uint8_t>(1 + ((mode >> 3) & 1));
    telnet_ctx t;
    telnet_init(t, cfg);
    naws_sink sink;
    naws_model model;
    model.forbidden = (mode & 2) != 0;

    offer_options(t, sink);
    if (mode & 1) model.offer();
    while (in.size > 0) {
        const uint8_t op = in.byte();
        switch (op & 3) {
        case 0: {
            bytes stream;
            std::vector<uint8_t> verbs;
            for (int n = 1 + (op >> 2) % 8; n > 0; --n) host_token(in, stream, verbs);
            // The window does not change while the stream is read, so the
            // model may take its verbs afterwards, in stream order.
            feed(t, sink, in, stream);
            for (uint8_t v : verbs) model.host(v, sink);
            break;
        }
        case 1:
            // A window change, as the loop reports it.
            sink.columns = in.u16();
            sink.rows = in.u16();
            send_naws(t, sink);
            model.window_change(sink);
            break;
        case 2:
            announce_window_size(t, sink);
            model.window_item(sink);
            break;
        default: {
            bytes stream = {IAC, (op & 4) ? TN_DONT : TN_DO, TO_NAWS};
            feed(t, sink, in, stream);
            model.host(stream[1], sink);
            break;
        }
        }
        require(sink.naws == model.expected);
    }
    return 0;
}
