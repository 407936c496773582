#include <algorithm>
#include <cstdio>

#include "console/messages.h"
#include "console/output.h"
#include "machine/machine.h"
#include "menu/local_text.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "menu_texts.h"
#include "settings/settings.h"
#include "telnet/telnet.h"

namespace {

// First the typed name, then each block; reused for the whole send.
uint8_t block_buf[SEND_BUF_SIZE];

// A block as it goes on a telnet connection: every FFh doubled, so a block
// of nothing but FFh takes twice its size.
uint8_t wire_buf[2 * SEND_BLOCK];
static_assert(sizeof wire_buf <= INT16_MAX, "one send_data call takes the whole block");

// Copies a block into wire_buf with each FFh (IAC) doubled, as telnet data
// must be; returns the bytes written.
size_t double_iac(const uint8_t* src, size_t n) {
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t width = src[i] == TN_IAC ? 2 : 1;
        if (len + width > sizeof wire_buf) break;
        wire_buf[len++] = src[i];
        if (width == 2) wire_buf[len++] = TN_IAC;
    }
    return len;
}

// Sends one block, doubled on a telnet connection, unchanged on a raw one;
// true when the user gave it up.
// When the user gives a doubled block up halfway through a pair, the pair's
// second FFh still goes out: a lone IAC would make the host take the next
// byte sent, whatever it is, as a telnet command.
bool send_block(menu_link& link, const uint8_t* block, size_t n) {
    if (settings.nego_mode == 0) {
        link.send_data(block, static_cast<int16_t>(n));
        return link.send_given_up();
    }
    const size_t len = double_iac(block, n);
    link.send_data(wire_buf, static_cast<int16_t>(len));
    if (!link.send_given_up()) return false;
    const uint8_t* wire = wire_buf;
    const uint8_t* taken_end = wire + (len - link.send_unsent());
    if (std::count(wire, taken_end, TN_IAC) % 2 != 0) link.send_data(taken_end, 1);
    return true;   // the block itself stays given up
}

// A text block read in the locale's code in the host's code, which may be
// several times longer: it is sent in pieces of at most one block.
uint8_t host_buf[LOCAL_TEXT_MAX(SEND_BLOCK)];
static_assert(LOCAL_TEXT_END_MAX <= sizeof host_buf, "the end of a text fits as well");

// What the converter made of a text, to the host; true when the user gave
// a piece of it up.
bool send_host_text(menu_link& link, size_t host_len) {
    for (size_t done = 0; done < host_len; done += SEND_BLOCK) {
        size_t piece = std::min(host_len - done, static_cast<size_t>(SEND_BLOCK));
        if (send_block(link, host_buf + done, piece)) return true;
    }
    return false;
}

bool send_local_text(menu_link& link, text_carry& carry, const uint8_t* block, size_t n) {
    return send_host_text(link, local_text_block(link.kanji(), carry, block, n, host_buf, link.keys().typed_as_is));
}

// The file's end ends the text. After a piece given up, nothing more goes
// out, and a lead byte left pending is dropped rather than joined to the
// next key typed.
void send_text_end(menu_link& link, text_carry& carry, bool given_up) {
    if (given_up) tx_forget_cut(link.kanji());
    else send_host_text(link, local_text_end(link.kanji(), carry, host_buf));
}

// The platform's text reading, done here since POSIX has none: every CR is
// dropped and the first 1Ah ends the file.
size_t read_text_block(FILE* f, uint8_t* dst, size_t max, bool& ended) {
    size_t n = 0;
    while (n < max && !ended) {
        int c = std::getc(f);
        if (c == EOF || c == 0x1A) ended = true;
        else if (c != '\r') dst[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

}  // namespace

void send_file(menu_link& link, send_mode mode) {
    const bool text = mode == SEND_TEXT;
    char* name = reinterpret_cast<char*>(block_buf);
    out_text(msg(msg_send_prompt));
    int len = 0;
    if (!read_file_name(name, SEND_BUF_SIZE, &len)) return;
    FILE* f = file_name_usable(name) ? mach->open_user_file(name, UF_READ) : nullptr;
    if (!f) {
        out_named(msg(msg_cannot_open), name);
        return;
    }
    out_text(txt::send_esc_hint);

    uint32_t total = 0;
    uint8_t blocks = 0;     // since the last progress report
    bool ended = false;
    const bool local = text && settings.send_local;
    text_carry carry;       // a character cut by the end of a block
    bool given_up = false;
    for (;;) {
        size_t n = text ? read_text_block(f, block_buf, SEND_BLOCK, ended)
                        : std::fread(block_buf, 1, SEND_BLOCK, f);
        if (n == 0) break;
        // Going on after a block the user gave up would leave a hole in the
        // middle of the host's copy: the send ends here instead.
        given_up = local ? send_local_text(link, carry, block_buf, n) : send_block(link, block_buf, n);
        if (given_up) break;
        total += static_cast<uint32_t>(n);
        if (++blocks > 1) {
            out_printf(txt::send_progress, static_cast<unsigned long>(total));
            blocks = 0;
        }
        if (std::ferror(f)) break;  // a read error ends the file
        if (esc_pressed(link.keys())) break;
    }
    if (local) send_text_end(link, carry, given_up);
    std::fclose(f);
    out_text(msg(msg_send_done));
}
