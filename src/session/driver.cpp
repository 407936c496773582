#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/output.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "services/services.h"
#include "session/session.h"
#include "session_texts.h"
#include "config/cmdline.h"
#include "config/config.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "telnet/telnet.h"

namespace {

// Longest wait between two state queries while connecting or closing; the
// machine layer returns earlier when the socket or the keyboard moves.
constexpr int POLL_WAIT_MS = 200;
// The exit status of a run that made no connection, when asked for.
constexpr int EXIT_NO_CONNECTION = 1;

const char* menu_key_name = txt::menu_key_name;

// On a Unix host the terminal's own type, $TERM, is the terminal type when
// neither /T nor a settings "term" line chose one; it is then offered and
// answered as /T would have it. An empty /T, or TERM unset or dumb, sends
// none.
void default_terminal_type() {
    if (settings.term_given || settings.term_len != 0) return;
    const char* term = std::getenv("TERM");
    if (!term || !term[0] || std::strcmp(term, "dumb") == 0) return;
    set_text_field(settings.term_type, sizeof settings.term_type - 1, term);
    settings.term_len = static_cast<uint8_t>(std::strlen(settings.term_type));
    settings.telopt_choice[TO_TTYPE] |= TELOPT_WANTED;
}

// The arguments as the program's Shift_JIS: host, port, /K and /T are
// typed in the locale's code and matched against Shift_JIS data. The
// program's own path and the log's file name stay as the file system knows
// them.
struct local_arguments {
    std::vector<std::string> texts;
    std::vector<char*> ptrs;
    void fill(int argc, char** argv) {
        texts.clear();
        ptrs.clear();
        texts.reserve(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            std::string t(std::strlen(argv[i]) + 1, '\0');
            if (i == 0 || is_log_option(argv[i])) t.assign(argv[i]);
            else t.resize(mach->local_to_sjis(argv[i], t.data(), t.size()));
            texts.push_back(std::move(t));
        }
        for (std::string& t : texts) ptrs.push_back(t.data());
        ptrs.push_back(nullptr);
    }
};

// 0 after any attempt, whether or not it connected; with FAIL_STATUS (/F)
// a run that made no connection says so to the script that started it.
int run_status(const session_ctx& s) {
    return settings.fail_status && !s.connected ? EXIT_NO_CONNECTION : 0;
}

}  // namespace

// The two buffers handed to the stack; tests replace the allocator to see
// the path where it fails.
uint8_t* (*teen_buffer_alloc)(size_t) = [](size_t n) -> uint8_t* {
    return new (std::nothrow) uint8_t[n];
};

int16_t resolve_remote(session_ctx& s, const char* host_text, const char* port_text) {
    host_address addr;
    if (!resolve_address(host_text, addr)) {
        out_printf(msg(msg_host_unknown), host_text);
        return 0;
    }
    std::free(s.remote_addr_text);
    s.remote_addr_text = strdup(addr.text);
    std::free(s.remote_name_text);
    s.remote_name_text = addr.from_resolver ? strdup(host_text) : nullptr;
    s.remote_port = service_port(port_text, "tcp");
    char* name = addr.v4 ? name_for_addr(addr.v4) : host_name_for_v6(addr.text);
    const char* service = service_name(s.remote_port, "tcp");
    // Ports above 32767 are shown as the port they are; only the bad
    // port's -1 is shown signed.
    int shown_port = s.remote_port == -1 ? -1 : static_cast<uint16_t>(s.remote_port);
    out_printf(msg(msg_remote_host), name ? name : s.remote_addr_text, s.remote_addr_text, shown_port,
               service);
    std::free(name);
    return 1;
}

namespace {

// How one connection of the run ended.
enum link_end : uint8_t {
    END_CANCELLED,     // ESC while connecting
    END_FAILED,        // it never came up: no handle, or the connect failed
    END_BROKEN,        // up, then reset or failed
    END_HOST_CLOSED,   // up, then closed by the host (a logout)
    END_USER,          // up, then ended from the menu
};

// Whether the run connects again after such an end, while tries are left.
bool tried_again(link_end e) {
    switch (e) {
    case END_FAILED:
    case END_BROKEN: return true;
    case END_CANCELLED:
    case END_HOST_CLOSED:
    case END_USER: return false;
    }
    return false;
}

// One connection: opened, waited for, run and closed, with its messages;
// up_ms is how long it was up (0 when it never came up).
link_end run_connection(session_ctx& s, const settings_record& cfg, uint32_t& up_ms) {
    up_ms = 0;
    out_text(txt::connecting);
    s.conn = teen_open(&s.conn_rec);
    if (s.conn == CONN_NONE) {
        out_text(txt::no_handle);
        return END_FAILED;
    }

    uint8_t state;
    for (;;) {
        state = teen_state(s.conn);
        if (state == CONN_ESTABLISHED || state == CONN_CLOSED) break;
        if (esc_pressed(s.keys)) {
            out_text(txt::cancelled);
            teen_release(s.conn);
            s.conn = CONN_NONE;
            return END_CANCELLED;
        }
        mach->wait_for_activity(POLL_WAIT_MS);
    }
    if (state == CONN_CLOSED) {
        const reason_row& r = reason_for(teen_reason(s.conn));
        if (cfg.lang == 1) out_printf(txt::conn_failure_en, r.en);
        else out_printf(txt::conn_failure_ja, r.ja);
        teen_release(s.conn);
        s.conn = CONN_NONE;
        return END_FAILED;
    }

    // The session runs on the address that answered, which is not the
    // announced one when the name's first address was refused.
    char reached[ADDR_TEXT_SIZE];
    if (teen_peer_address(s.conn, reached, sizeof reached) && std::strcmp(reached, s.remote_addr_text) != 0) {
        std::free(s.remote_addr_text);
        s.remote_addr_text = strdup(reached);
        s.conn_rec.remote_addr_text = s.remote_addr_text;
    }
    s.connected = true;
    out_printf(msg(msg_connected), s.remote_addr_text, menu_key_name);
    if (cfg.use_keyfile) softkeys_install(s.keys, cfg.key_entry);
    // Nothing sent yet: the first quiet period starts with the connection.
    if (s.keepalive_ms) mach->timer_start(TIMER_KEEPALIVE, s.keepalive_ms);
    const uint32_t came_up = mach->clock_ms();
    bool quit = session_loop(s) == SESSION_QUIT;
    up_ms = mach->clock_ms() - came_up;
    mach->timer_stop(TIMER_KEEPALIVE);
    if (cfg.use_keyfile) softkeys_restore(s.keys);

    out_text(msg(msg_closing));
    teen_close(s.conn);
    capture_flush(s.console);
    while (teen_state(s.conn) != CONN_CLOSED && !mach->key_waiting(POLL_WAIT_MS)) {}
    out_text(msg(msg_closed));
    teen_release(s.conn);
    s.conn = CONN_NONE;
    if (quit) return END_USER;
    return s.end_state == CONN_PEER_CLOSED ? END_HOST_CLOSED : END_BROKEN;
}

// The pause before the next try, told with its number; false when the user
// gave up with ESC.
bool reconnect_pause(session_ctx& s, const settings_record& cfg, uint16_t try_no) {
    uint32_t ms = reconnect_pause_ms(try_no);
    out_printf(msg(msg_reconnect), static_cast<int>(ms / 1000), static_cast<int>(try_no),
               static_cast<int>(cfg.reconnect_tries));
    mach->timer_start(TIMER_RECONNECT, ms);
    for (;;) {
        if (esc_pressed(s.keys)) {
            mach->timer_stop(TIMER_RECONNECT);
            out_text(txt::cancelled);
            return false;
        }
        if (mach->timer_fired(TIMER_RECONNECT)) return true;
        mach->wait_for_activity(POLL_WAIT_MS);
    }
}

}  // namespace

uint32_t reconnect_pause_ms(uint16_t try_no) {
    uint32_t ms = 1000;
    for (uint16_t i = 1; i < try_no && ms < RECONNECT_PAUSE_MAX_MS; ++i) ms *= 2;
    return ms < RECONNECT_PAUSE_MAX_MS ? ms : RECONNECT_PAUSE_MAX_MS;
}

void connection_afresh(session_ctx& s, const settings_record& cfg) {
    telnet_init(s.telnet, cfg);
    s.kanji = s.kanji_chosen;
    s.modes.local_echo = cfg.local_echo;
    s.rx_ptr = s.rx_buf;
    s.rx_left = 0;
    s.line_len = 0;
    s.gathering = false;
    follow_tx_code(s);
    // The new connection's first line has a stamp of its own, even where
    // the last one broke off in the middle of a line.
    s.console.capture_stamp.line_start = true;
}

void session_run(session_ctx& s) {
    const settings_record& cfg = settings;
    uint8_t* b1 = teen_buffer_alloc(TEEN_BUF_SIZE);
    uint8_t* b2 = b1 ? teen_buffer_alloc(TEEN_BUF_SIZE) : nullptr;
    if (!b1 || !b2) {
        delete[] b1;
        out_text(txt::no_memory);
        return;
    }
    // Held by the record for the stack; freed with the context.
    s.conn_rec.buf1 = b1;
    s.conn_rec.buf2 = b2;
    s.conn_rec.size1 = s.conn_rec.size2 = TEEN_BUF_SIZE;
    s.conn_rec.local_port = static_cast<uint16_t>(cfg.local_port);
    s.conn_rec.remote_port = static_cast<uint16_t>(s.remote_port);
    s.conn_rec.remote_addr_text = s.remote_addr_text;
    s.conn_rec.remote_name = s.remote_name_text;
    s.conn_rec.keepalive = cfg.keepalive_s != 0;

    mach->session_terminal(true);
    // Tries since the last connection that held: a drop after one that was
    // up for the longest pause has all the tries again, while a host that
    // takes the connection and drops it at once is a failed try like any.
    uint16_t tries = 0;
    for (;;) {
        uint32_t up_ms;
        link_end end = run_connection(s, cfg, up_ms);
        if (!tried_again(end)) break;
        if (end == END_BROKEN && up_ms >= RECONNECT_PAUSE_MAX_MS) tries = 0;
        if (tries >= cfg.reconnect_tries) break;
        ++tries;
        if (!reconnect_pause(s, cfg, tries)) break;
        connection_afresh(s, cfg);
    }
    mach->session_terminal(false);
}

int zumoka_main(session_ctx& s, int argc, char** argv) {
    settings.port = "23";
    settings.local_port = -1;
    settings.host[0] = '\0';

    const char* program_path = own_program_path(argc > 0 ? argv[0] : "");
    data_paths& paths = settings.paths;
    find_data_file("SERVICES", "SERVICES", program_path, paths.services);
    find_data_file("HOSTS", "HOSTS", program_path, paths.hosts);
    find_data_file("ZUMOKA.DEF", "ZUMOKARC", program_path, paths.def);
    find_data_file("ZUMOKA.KEY", "ZUMOKAKEY", program_path, paths.keyfile);

    // Static: the host argument points into it for the whole run, and a
    // usage error leaves through exit_program without unwinding.
    static local_arguments args;
    args.fill(argc, argv);
    const char* host_arg = nullptr;
    const char* port_arg = nullptr;
    int16_t positionals_taken = 0;
    parse_command_line(argc, args.ptrs.data(), &host_arg, &port_arg, positionals_taken);
    apply_settings_file(host_arg);
    parse_command_line(argc, args.ptrs.data(), &host_arg, &port_arg, positionals_taken);
    if (!host_arg) show_usage();
    default_terminal_type();

    std::string port_text = port_arg ? port_arg : settings.port;

    if (!teen_present()) {
        out_text(txt::teen_absent);
        return 255;
    }
    select_session_converters(s);
    session_machine_setup(s);
    if (settings.local_port == -1) settings.local_port = static_cast<int16_t>(settings.my_port);
    const char* host_text = settings.host[0] ? settings.host : host_arg;

    if (!resolve_remote(s, host_text, port_text.c_str())) return run_status(s);
    if (s.remote_port == -1) {
        out_text(msg(msg_bad_port));
        return run_status(s);
    }
    mach->install_break_hook(&settings.va_mode);
    // The log holds the host's text from its first byte on.
    log_start(s.console, settings, host_text, static_cast<uint16_t>(s.remote_port));
    // Start-up ends here: the session reads the record and writes only its
    // own context.
    session_setup(s, settings);
    session_run(s);
    return run_status(s);
}

session_ctx::~session_ctx() {
    delete[] conn_rec.buf1;
    delete[] conn_rec.buf2;
    std::free(remote_addr_text);
    std::free(remote_name_text);
}

void session_setup(session_ctx& s, const settings_record& cfg) {
    telnet_init(s.telnet, cfg);
    s.modes = modes_of(cfg);
    s.newline = cfg.newline;
    s.kanji_chosen = s.kanji;
    // A NOP is a telnet command: a raw connection (/O0) gets the stack's
    // probes only.
    s.keepalive_ms = cfg.nego_mode != 0 ? cfg.keepalive_s * 1000 : 0;
}

void session_machine_setup(session_ctx& s) {
    machine_setup(s.keys);
    s.console.va_console = s.keys.machine_kind == MK_PC88VA;
    follow_tx_code(s);
}
