#include <sys/stat.h>

#include <cstdio>

#include "console/messages.h"
#include "console/output.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "menu_texts.h"
#include "session/session.h"

namespace {

// First the typed name, then each block; reused for the whole send.
uint8_t block_buf[SEND_BUF_SIZE];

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

// Opens the file to send; a directory opens on POSIX but is no file to
// send, so it counts as one that cannot be opened.
FILE* open_to_send(const char* name) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace

void send_file(int16_t mode) {
    const bool text = mode == 1;
    char* name = reinterpret_cast<char*>(block_buf);
    out_text(msg(msg_send_prompt));
    int len = 0;
    if (!read_file_name(name, SEND_BUF_SIZE, &len)) return;
    FILE* f = file_name_usable(name) ? open_to_send(name) : nullptr;
    if (!f) {
        out_named(msg(msg_cannot_open), name);
        return;
    }
    out_text(txt::send_esc_hint);

    uint32_t total = 0;
    uint8_t blocks = 0;     // since the last progress report
    bool ended = false;
    for (;;) {
        size_t n = text ? read_text_block(f, block_buf, SEND_BLOCK, ended)
                        : std::fread(block_buf, 1, SEND_BLOCK, f);
        if (n == 0) break;
        send_data(block_buf, static_cast<int16_t>(n));
        // Going on after a block the user gave up would leave a hole in the
        // middle of the host's copy: the send ends here instead.
        if (send_given_up) break;
        total += static_cast<uint32_t>(n);
        if (++blocks > 1) {
            out_printf(txt::send_progress, static_cast<unsigned long>(total));
            blocks = 0;
        }
        if (std::ferror(f)) break;  // a read error ends the file
        if (esc_pressed()) break;
    }
    std::fclose(f);
    out_text(msg(msg_send_done));
}
