// The session: start-up, the one connection, the session loop and the send
// path, all working on one context that the driver owns for the run.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "menu/menu.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "telnet/telnet.h"

constexpr uint16_t LINE_BUF_SIZE = 160;

struct session_ctx;

// Host text found in a received block goes to the context's show_received:
// through the receive converter to the screen. A pointer so that the telnet
// tests can take the text before conversion.
using received_fn = void (*)(session_ctx& s, const uint8_t* bytes, int16_t len);
void show_converted(session_ctx& s, const uint8_t* bytes, int16_t len);

// What the layers below reach the session through: the sinks of the telnet
// core, of the receive path and of the transmit converters, and the menu's
// link.
struct session_link final : telnet_sink, receive_sink, tx_sink, menu_link {
    session_ctx& s;
    explicit session_link(session_ctx& owner) : s(owner) {}

    void show(const uint8_t* bytes, uint16_t count) override;
    void send(const uint8_t* bytes, uint16_t count) override;
    void trace(const char* text) override;
    void window_size(uint16_t& columns, uint16_t& rows) override;
    bool local_echo() override;
    void host_echoes() override;

    // Host text, converted, to the screen; typed text, converted, to the
    // host (codes.cpp).
    void show_sjis(const uint8_t* sjis, int16_t len) override;
    void show_chars(const uint8_t* utf8, int16_t len) override;
    void code_settled(int16_t code, detect_reason reason, uint32_t fed) override;
    void to_host(const uint8_t* bytes, int16_t len) override;

    keyboard_ctx& keys() override;
    console_ctx& console() override;
    session_modes& modes() override;
    kanji_ctx& kanji() override;
    void send_data(const uint8_t* bytes, int16_t count) override;
    bool send_given_up() override;
    uint16_t send_unsent() override;
    void announce_window() override;
    const char* code_name(int16_t code) override;
};

// The state of one run.
struct session_ctx {
    // The received block and the part of it not yet handed to the core.
    uint8_t rx_buf[RX_BLOCK] = {};
    uint8_t* rx_ptr = rx_buf;
    uint16_t rx_left = 0;
    // Typed bytes not yet sent (line mode, or a line being ended).
    uint8_t line_buf[LINE_BUF_SIZE] = {};
    uint16_t line_len = 0;
    // Set by send_data when the user gave up a send with ESC; a file send
    // then stops instead of going on with its next block.
    bool send_given_up = false;
    uint16_t send_unsent = 0;   // how many bytes of that send stayed unsent
    bool key_taken = false;     // the last key_pump handled a key
    bool gathering = false;     // the stack holds this turn's sends back
    // IAC NOP after this long with nothing sent; 0: none.
    uint32_t keepalive_ms = 0;
    // The state the session loop saw the connection leave CONN_ESTABLISHED
    // for: CONN_PEER_CLOSED for the host's orderly close, anything else a
    // reset or a failure. CONN_ESTABLISHED while it has not ended.
    uint8_t end_state = CONN_ESTABLISHED;

    uint8_t conn = CONN_NONE;   // handle, CONN_NONE while there is none
    conn_record conn_rec;
    char* remote_addr_text = nullptr;
    // The host text when the stack's resolver gave the address, so that the
    // connection can try the name's other addresses; null otherwise.
    char* remote_name_text = nullptr;
    int16_t remote_port = -1;
    bool connected = false;     // a connection was established in this run
    uint8_t newline = NEWLINE_CRLF;  // what Enter sends in character mode

    kanji_ctx kanji;            // chosen from the settings' codes at start-up
    // The converters as start-up chose them, nothing received yet: every
    // connection of the run starts from this (a detection afresh too).
    kanji_ctx kanji_chosen;
    telnet_ctx telnet;
    keyboard_ctx keys;
    console_ctx console;
    // The record's defaults until the run is set up from the record.
    session_modes modes = modes_of(settings_record{});
    received_fn show_received = show_converted;
    session_link link{*this};

    session_ctx() = default;
    session_ctx(const session_ctx&) = delete;
    session_ctx& operator=(const session_ctx&) = delete;
    ~session_ctx();
};

// Sets the context up for a run from the settings record: the telnet core's
// choices and the run's modes. The record is not written from here on.
void session_setup(session_ctx& s, const settings_record& cfg);
// What a turn of the keyboard tells the session loop.
enum key_turn : int8_t {
    TURN_GO_ON,   // keys handled, or none waiting: the loop goes on
    TURN_QUIT,    // the user chose to end the connection in the menu
};
// How the session loop ended.
enum session_end : uint8_t {
    SESSION_CLOSED,   // the connection closed and its data is used up
    SESSION_QUIT,     // the user ended it from the menu
};
// The whole session, turn by turn: the keys waiting, a piece of what the
// host sent, the connection's state; it sleeps in the machine layer while
// nothing happens.
session_end session_loop(session_ctx& s);
// The keyboard's part of one turn of the session loop.
key_turn key_pump(session_ctx& s);
// The pause before the try-th time the connection is tried again (1 on):
// a second, doubled for each further try, at most RECONNECT_PAUSE_MAX_MS.
constexpr uint32_t RECONNECT_PAUSE_MAX_MS = 30000;
uint32_t reconnect_pause_ms(uint16_t try_no);
// The state of a connection afresh for the next connection of the run:
// telnet options, converters and detection, the received block and the
// line, and local echo as the settings give it (the host's WILL ECHO
// turned it off for the old connection only).
void connection_afresh(session_ctx& s, const settings_record& cfg);
// The one way bytes leave the program.
void send_data(session_ctx& s, const uint8_t* bytes, int16_t count);
// IAC NOP to a host that has been sent nothing for keepalive_ms, and the
// next period begins.
void send_keepalive(session_ctx& s);
// The first count codes of a batch, keys the converter passes as they are,
// sent as type_byte would send each: a send a key, all in one call to the
// stack, with each key's echo and trace as when typed alone. A key the
// stack refuses goes on through send_data's retries, once the keys behind
// it are handed back to the keyboard (the retries read it). Returns how
// many keys were handled, a refused one included.
int16_t send_keys(session_ctx& s, const key_batch& b, int16_t count);
// Typed text through the transmit converter to the host.
void send_typed(session_ctx& s, const uint8_t* bytes, int16_t len);
// The name of a kanji code, as the program prints it.
const char* code_name(int16_t code);
// The keyboard follows the transmit code: for a UTF-8 host, text typed in a
// UTF-8 locale goes as it was typed, not through Shift_JIS.
void follow_tx_code(session_ctx& s);

// Start-up and the session driver.
// The run goes on in s, which the caller owns.
int zumoka_main(session_ctx& s, int argc, char** argv);
int16_t resolve_remote(session_ctx& s, const char* host_text, const char* port_text);
void session_run(session_ctx& s);
// The machine kind and what follows from it, for the keyboard and the screen.
void session_machine_setup(session_ctx& s);

// The converters of the run, chosen from the settings record's codes.
void select_session_converters(session_ctx& s);
// While the receive code is being detected, bytes may be held: whether any
// are, and showing them (a quiet host, a connection that ends).
bool received_held(const session_ctx& s);
void flush_received(session_ctx& s);
