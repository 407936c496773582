// Shared pieces of the telnet tests: a connection on the simulated machine,
// received data captured where the receive converter would take it, and
// the receive loop run over scripted blocks.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"
#include "settings/settings.h"
#include "teen/teen.h"
#include "telnet/telnet.h"
#include "test_support.h"

namespace telnet_test {

using bytes = std::vector<uint8_t>;

inline std::string rx_seen;
inline void capture_rx(const uint8_t* b, int16_t n) {
    if (n > 0) rx_seen.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

// A fresh program with a connection up and received data captured.
inline sim_machine& connected_program() {
    sim_machine& m = fresh_program();
    machine_open_params p{0, 23, "127.0.0.1"};
    conn = static_cast<uint8_t>(m.open(p));
    m.state(conn);  // connecting -> established
    rx_seen.clear();
    show_received = capture_rx;
    return m;
}

// The receive loop over the given blocks; the host closes after the last.
inline void run_loop(sim_machine& m, const std::vector<bytes>& blocks) {
    for (auto& b : blocks) m.script.blocks.push_back(b);
    m.script.peer_state = CONN_PEER_CLOSED;
    recv_pump();
}

// One complete command given to telnet_cmd the way the loop does it.
inline void command(const bytes& b) {
    iac_state = 1;
    size_t pos = 0;
    for (int guard = 0; iac_state == 1 && pos < b.size() && guard < 64; ++guard)
        pos += telnet_cmd(b.data() + pos, static_cast<uint16_t>(b.size() - pos), &iac_state);
}

inline std::string str(const bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace telnet_test
