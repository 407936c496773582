/*
 * Plays back scripted connections, keys and line answers, and records what the program does with
 * them in plain members. One connection exists at a time: open starts it, each state query may
 * move it on, close begins the closing polls and release puts it back to none. Blocks, send limits
 * and keys are consumed as they are used, so the order of calls decides what comes next. The clock
 * stands still except in wait_for_activity, which jumps straight to the end of the wait.
 */
#include "machine/sim/sim_machine.h"

#include "machine/posix/text_stream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
sim_machine* current = nullptr;
}

sim_machine& sim_install() {
    // Deleting null is harmless on the first call; on a later one, references returned earlier
    // become dangling.
    delete current;
    current = new sim_machine;
    mach = current;
    return *current;
}

bool sim_machine::stack_present() { return present; }

uint8_t sim_machine::machine_query() { return kind_byte; }

uint32_t sim_machine::resolve(const char* name) {
    calls.push_back(std::string("resolve ") + name);
    for (auto& [n, addr] : names)
        if (n == name) return addr;
    return 0;
}

namespace {

size_t copy_text(const std::string& text, char* out, size_t size) {
    // Without room for even the terminator, out stays untouched. Otherwise the text is cut to fit:
    // "abcdef" with size 4 stores "abc" and returns 3.
    if (size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace

// A listed name with an empty address counts as not resolved; an unlisted one succeeds only if it
// is itself a numeric IPv6 address.
bool sim_machine::resolve_v6(const char* name, char* text, size_t size) {
    calls.push_back(std::string("resolve_v6 ") + name);
    for (auto& [n, addr] : names_v6)
        if (n == name) return copy_text(addr, text, size) > 0;
    return parse_v6(name, text, size);
}

bool sim_machine::parse_v6(const char* text, char* out, size_t size) {
    in6_addr a;
    char buf[INET6_ADDRSTRLEN];
    // Going through the binary form normalizes the spelling: "0:0:0:0:0:0:0:1" comes out as "::1".
    if (inet_pton(AF_INET6, text, &a) != 1 || !inet_ntop(AF_INET6, &a, buf, sizeof buf)) return false;
    return copy_text(buf, out, size) > 0;
}

size_t sim_machine::local_to_sjis_stream(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) {
    if (utf8_files) return utf8_stream_to_sjis(carry, bytes, count, out);
    std::memcpy(out, bytes, count);
    return count;
}

size_t sim_machine::sjis_to_local(text_carry& carry, const uint8_t* bytes, size_t count, uint8_t* out) {
    if (utf8_files) return sjis_stream_to_utf8(carry, bytes, count, out);
    std::memcpy(out, bytes, count);
    return count;
}

size_t sim_machine::local_to_sjis(const char* text, char* out, size_t size) {
    for (auto& [from, to] : local_texts)
        if (from == text) return copy_text(to, out, size);
    return copy_text(text, out, size);
}

int sim_machine::open(const machine_open_params& p) {
    calls.push_back("open " + std::string(p.remote_addr ? p.remote_addr : "") + ":" +
                    std::to_string(p.remote_port) + " local " + std::to_string(p.local_port) +
                    (p.remote_name ? std::string(" name ") + p.remote_name : std::string()) +
                    (p.keepalive ? " keepalive" : ""));
    // The first open keeps the configured script, as open_times is still empty then. The time is
    // noted before open_fails is tested, so a failed open counts as an open and uses up its script
    // too.
    if (!open_times.empty() && !later_scripts.empty()) {
        script = later_scripts.front();
        later_scripts.pop_front();
    }
    open_times.push_back(now_ms);
    if (open_fails) return -1;
    link_ = link::connecting;
    polls_ = 0;
    return 3;
}

int sim_machine::state(int) {
    ++state_queries;
    switch (link_) {
    case link::none: return CONN_UNUSED;
    case link::connecting:
        // With connect_polls 2, two queries answer connecting and the third settles the outcome.
        if (polls_ < script.connect_polls) { ++polls_; return CONN_CONNECTING; }
        if (script.fail_reason >= 0) {
            link_ = link::done;
            reason_ = script.fail_reason;
            return CONN_CLOSED;
        }
        link_ = link::up;
        return CONN_ESTABLISHED;
    case link::up:
        // Either the blocks have run out or enough receives were made; a peer_state of
        // CONN_ESTABLISHED switches both off. On CONN_PEER_CLOSED the link stays up, so recv can
        // still deliver remaining blocks, while CONN_CLOSED ends it and recv then returns 0.
        if ((script.blocks.empty() ||
             (script.peer_close_at_recv >= 0 && recv_calls >= script.peer_close_at_recv)) &&
            script.peer_state != CONN_ESTABLISHED) {
            if (script.peer_state == CONN_CLOSED) { link_ = link::done; reason_ = CLOSE_PEER; }
            return script.peer_state;
        }
        return CONN_ESTABLISHED;
    case link::closing:
        if (close_polls_left_ > 0) { --close_polls_left_; return CONN_PEER_CLOSED; }
        link_ = link::done;
        reason_ = CLOSE_USER;
        return CONN_CLOSED;
    case link::done: return CONN_CLOSED;
    }
    return CONN_CLOSED;
}

int sim_machine::reason(int) { return reason_; }

bool sim_machine::peer_address(int, char* text, size_t size) {
    // An address that does not fit with its terminator is refused, not cut: 15 characters need a
    // size of 16.
    if (peer_addr.empty() || peer_addr.size() >= size) return false;
    std::memcpy(text, peer_addr.c_str(), peer_addr.size() + 1);
    return true;
}

int sim_machine::send(int, const uint8_t* bytes, int count) {
    // The offer is recorded before any limit applies, so refused and failed sends show here while
    // sent holds just the bytes taken.
    send_calls.emplace_back(bytes, bytes + count);
    int take = count;
    if (!script.send_limits.empty()) {
        int limit = script.send_limits.front();
        script.send_limits.pop_front();
        if (limit < 0) return -1;
        // A limit of 3 for 5 bytes takes 3; the caller has to offer the other 2 again.
        take = std::min(limit, count);
    }
    sent.insert(sent.end(), bytes, bytes + take);
    return take;
}

int sim_machine::recv(int, uint8_t* buf, int count) {
    // Calls that return nothing count as well, and the count runs on across connections. A
    // recv_fail_at of 0 fails the very first call.
    int call = recv_calls++;
    if (call == script.recv_fail_at) return -1;
    // A closing link still delivers, so data can be drained after close.
    if (link_ != link::up && link_ != link::closing) return 0;
    if (script.blocks.empty()) return 0;
    auto& block = script.blocks.front();
    if (block.empty()) { script.blocks.pop_front(); return 0; }
    int n = std::min<int>(count, static_cast<int>(block.size()));
    std::memcpy(buf, block.data(), static_cast<size_t>(n));
    block.erase(block.begin(), block.begin() + n);
    // A drained block goes at once; left in place, it would read as a scripted empty receive and
    // keep state() from seeing that the blocks are used up.
    if (block.empty()) script.blocks.pop_front();
    return n;
}

void sim_machine::close(int) {
    calls.push_back("close");
    for (auto& k : keys_after_close) keys.push_back(k);
    keys_after_close.clear();
    // A connection already done stays done, which keeps its close reason from being replaced by
    // CLOSE_USER.
    if (link_ == link::up || link_ == link::connecting) {
        link_ = link::closing;
        close_polls_left_ = script.close_polls;
    }
}

// The reason is left alone, so reason() still answers after the release.
void sim_machine::release(int) {
    calls.push_back("release");
    link_ = link::none;
}

// The front key must exist and have a byte left; both callers drop empty keys first. A key of
// several bytes stays in front, with its shift state, until its last byte is taken.
void sim_machine::take_key_byte(uint8_t& b) {
    auto& k = keys.front();
    b = k.bytes.front();
    k.bytes.erase(k.bytes.begin());
    if (k.bytes.empty()) keys.pop_front();
}

int sim_machine::con_read_nowait() {
    while (!keys.empty() && keys.front().bytes.empty()) keys.pop_front();
    if (keys.empty()) return 0;
    uint8_t b;
    take_key_byte(b);
    return b;
}

uint8_t sim_machine::con_read_wait() {
    while (!keys.empty() && keys.front().bytes.empty()) keys.pop_front();
    // No more keys can arrive during the call, so waiting would hang; the flag tells a test that
    // the script ran short.
    if (keys.empty()) { key_starved = true; return 0x1B; }
    uint8_t b;
    take_key_byte(b);
    return b;
}

bool sim_machine::con_status() {
    for (auto& k : keys)
        if (!k.bytes.empty()) return true;
    return false;
}

// Keys without console bytes count here but not in con_status, so the two can differ.
bool sim_machine::kb_sense() { return !keys.empty(); }

uint8_t sim_machine::kb_shift_state() { return keys.empty() ? 0 : keys.front().shift; }

int sim_machine::kb_peek_keys(key_peek* out, int max) {
    if (!keys_peekable) return 0;
    if (keys.empty()) return -1;
    int n = 0;
    // Looking stops at the first key that has not exactly one byte, as an entry holds one code:
    // keys of 1, 1 and 3 bytes give 2. Nothing is removed; kb_drop_keys does that.
    for (auto k = keys.begin(); n < max && k != keys.end() && k->bytes.size() == 1; ++k)
        out[n++] = key_peek{k->shift, k->bytes[0]};
    return n;
}

void sim_machine::kb_drop_keys(int n) {
    for (; n > 0 && !keys.empty(); --n) keys.pop_front();
}

// Takes the whole key, including console bytes not yet read.
uint8_t sim_machine::kb_take_scan() {
    if (keys.empty()) { key_starved = true; return 0; }
    uint8_t scan = keys.front().scan;
    keys.pop_front();
    return scan;
}

int sim_machine::read_line(char* buf, int size) {
    // -1 means no answer is left, while an empty answer returns 0. The size must be at least 1 for
    // the terminator.
    if (lines.empty()) { buf[0] = '\0'; return -1; }
    std::string line = lines.front();
    lines.pop_front();
    if (static_cast<int>(line.size()) > size - 1) line.resize(static_cast<size_t>(size - 1));
    std::memcpy(buf, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

void sim_machine::out_write(const uint8_t* bytes, size_t count) {
    out.append(reinterpret_cast<const char*>(bytes), count);
}

void sim_machine::out_write_chars(const uint8_t* utf8, size_t count) {
    // The buffer has count bytes, so the conversion must not grow the text; it is then cut to the
    // length returned.
    std::string sjis(count, '\0');
    sjis.resize(chars_to_sjis(utf8, count, reinterpret_cast<uint8_t*>(sjis.data())));
    out += sjis;
}

size_t sim_machine::chars_to_sjis(const uint8_t* utf8, size_t count, uint8_t* out) {
    return utf8_chars_to_sjis(utf8, count, out);
}

size_t sim_machine::chars_to_local(const uint8_t* utf8, size_t count, uint8_t* out) {
    if (!utf8_files) return chars_to_sjis(utf8, count, out);
    std::memcpy(out, utf8, count);
    return count;
}

void sim_machine::err_write(const uint8_t* bytes, size_t count) {
    err.append(reinterpret_cast<const char*>(bytes), count);
}

void sim_machine::console_text(const uint8_t* text) {
    ++console_calls;
    console.append(reinterpret_cast<const char*>(text));
}

void sim_machine::fkey_read(uint8_t table[FKEY_TABLE_SIZE]) {
    ++fkey_reads;
    std::memcpy(table, fkey_machine, FKEY_TABLE_SIZE);
}

void sim_machine::fkey_write(const uint8_t table[FKEY_TABLE_SIZE]) {
    ++fkey_writes;
    std::memcpy(fkey_machine, table, FKEY_TABLE_SIZE);
}

void sim_machine::exit_program(int status) {
    // Recorded first because neither way out returns: the jump makes setjmp return 1, and _Exit
    // runs no destructors or atexit handlers.
    exit_status = status;
    if (exit_jump) std::longjmp(*exit_jump, 1);
    std::_Exit(status);
}

void sim_machine::type(const std::string& bytes, uint8_t shift) {
    // Each byte is a key of its own, so a two-byte character becomes two keys; press makes one key
    // of several bytes.
    for (unsigned char c : bytes) keys.push_back(sim_key{shift, {c}, 0});
}

void sim_machine::press(uint8_t shift, std::vector<uint8_t> bytes, uint8_t scan) {
    keys.push_back(sim_key{shift, std::move(bytes), scan});
}

void sim_machine::wait_for_activity(int max_ms) {
    ++waits;
    uint32_t until = now_ms + static_cast<uint32_t>(max_ms > 0 ? max_ms : 0);
    for (int t = 0; t < MACHINE_TIMERS; ++t) {
        if (!timer_on[t]) continue;
        // The signed difference survives the clock's wrap: a timer at 5 seen from 0xFFFFFFFB is 10
        // ms away. An overdue timer comes out negative and ends the wait at once.
        int32_t left = static_cast<int32_t>(timer_at[t] - now_ms);
        if (left < 0) left = 0;
        // Distances from now are compared, not times, again because of the wrap. At 1000 with
        // max_ms 500 and timers at 1200 and 1300, the wait ends at 1200.
        if (static_cast<uint32_t>(left) < until - now_ms) until = now_ms + static_cast<uint32_t>(left);
    }
    now_ms = until;
    // Needs the new clock value. Timers due together all fire, each once, and the hit stays until
    // timer_fired reads it or the timer is started again or stopped.
    for (int t = 0; t < MACHINE_TIMERS; ++t) {
        if (!timer_on[t] || static_cast<int32_t>(now_ms - timer_at[t]) < 0) continue;
        timer_on[t] = false;
        timer_hit[t] = true;
    }
}
