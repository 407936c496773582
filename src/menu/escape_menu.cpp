#include <cstdio>

#include "console/messages.h"
#include "console/output.h"
#include "console/screen.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "menu/menu.h"
#include "menu_texts.h"
#include "settings/settings.h"
#include "settings/text.h"

namespace {

// Longest sleep between looks at the keyboard; a key wakes it at once.
constexpr int KEY_WAIT_MS = 1000;

// The chosen key, or -1 when the keyboard has ended and none will come. A
// key of several codes (Up, F1, Alt+x unbound) is one key and no item.
// Only the keyboard is watched: the connection waits until the menu is done.
int wait_menu_key(keyboard_ctx& kb) {
    uint16_t code = 0;
    while (!poll_one_key(kb, &code))
        if (!mach->wait_for_key(KEY_WAIT_MS)) return -1;
    return code;
}

void toggle(uint8_t& flag) { flag = flag == 0 ? 1 : 0; }

// The receive code in use, as the user named it or as it was detected.
void show_rx_code(menu_link& link) {
    const kanji_ctx& k = link.kanji();
    char name[40];
    if (k.detect.code == CODE_NONE && k.detecting)
        std::snprintf(name, sizeof name, "%s", txt::rx_code_pending);
    else if (k.detect.code != CODE_NONE)
        std::snprintf(name, sizeof name, txt::rx_code_auto, link.code_name(k.rx_code));
    else
        std::snprintf(name, sizeof name, "%s", link.code_name(k.rx_code));
    out_text(txt::menu_line5);
    out_printf(msg(msg_rx_code), name);
}

// The code keys of the receive code item.
struct code_key {
    char key;
    int16_t code;
};
constexpr code_key CODE_KEYS[] = {
    {'J', CODE_JIS}, {'E', CODE_EUC}, {'S', CODE_SJIS}, {'U', CODE_UTF8}, {'A', CODE_AUTO},
};

void choose_rx_code(menu_link& link, keyboard_ctx& kb) {
    out_text(txt::rx_code_prompt);
    int code = wait_menu_key(kb);
    char key = code < 0 ? 0 : fold_ascii(static_cast<char>(code & 0xFF));
    out_text("\n");
    for (const code_key& c : CODE_KEYS)
        if (c.key == key) rx_choose(link.kanji(), c.code);
}

void child_interpreter(keyboard_ctx& kb) {
    // The child gets the machine's own function-key strings.
    if (settings.use_keyfile) softkeys_restore(kb);
    mach->run_child();
    if (settings.use_keyfile) softkeys_install(kb, settings.key_entry);
}

}  // namespace

int16_t escape_menu(menu_link& link) {
    keyboard_ctx& kb = link.keys();
    console_ctx& con = link.console();
    out_text(txt::menu_title);
    out_text(txt::menu_line1);
    out_text(txt::menu_line2);
    out_text(txt::menu_line3);
    out_text(txt::menu_line4);
    show_rx_code(link);
    // Nothing reaches the capture while the menu runs, and it may end the
    // program at a prompt (PC-88VA Ctrl-Break) or hand the terminal to a
    // child that reads the file: put what was shown so far into the file.
    if (con.capture_file) std::fflush(con.capture_file);

    // At the end of input no key will ever come: the menu is left as after
    // a key that is no item, and the session goes on until the host closes.
    int code = wait_menu_key(kb);
    // KEY_MENU, KEY_NUL and KEY_STRING come out as 0 here: no item.
    uint8_t key = code < 0 ? 0 : static_cast<uint8_t>(code & 0xFF);
    key = static_cast<uint8_t>(fold_ascii(static_cast<char>(key)));

    switch (key) {
    case '1': return MENU_QUIT;
    case '2': send_file(link, SEND_BINARY); break;
    case '3': send_file(link, SEND_TEXT); break;
    case '4': capture_start(con); break;
    case '5': capture_stop(con); break;
    case '6': {
        int16_t r = hex_entry();
        if (r != 0) return r;
        break;  // the input ended at the prompt: nothing to send
    }
    case '7': return MENU_SEND_NOW;
    case '8': toggle(link.modes().local_echo); break;
    case '9': toggle(link.modes().line_mode); break;
    case 'A': toggle(link.modes().show_bytes); break;
    case 'B': toggle(link.modes().show_hex); break;
    case 'C': mach->resident_log(RESIDENT_LOG_OFF); break;
    case 'D': mach->resident_log(RESIDENT_LOG_ON); break;
    case 'E': child_interpreter(kb); break;
    case 'Z': mach->suspend(); break;
    case 'K': list_key_entries(kb); break;
    case 'T': select_key_entry(kb); break;
    case 'W': link.announce_window(); break;
    case 'R': choose_rx_code(link, kb); break;
    default: break;
    }
    out_text(txt::menu_leave);
    return MENU_DONE;
}
