// Random HOSTS and SERVICES files and random names through every lookup,
// and through the announcement of the remote host that echoes them.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "services/services.h"
#include "session/session.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    sim_machine& m = fresh_program();
    std::string name = in.take(in.byte() % 64);
    name = name.substr(0, name.find('\0'));
    std::string port = in.take(in.byte() % 16);
    port = port.substr(0, port.find('\0'));
    uint32_t addr = in.u16() | static_cast<uint32_t>(in.u16()) << 16;
    int16_t number = static_cast<int16_t>(in.u16());
    // The rest is both files: the HOSTS part up to the first 00h byte.
    std::string rest = in.rest();
    size_t cut = rest.find('\0');
    std::string hosts = rest.substr(0, cut);
    std::string services = cut == std::string::npos ? rest : rest.substr(cut + 1);
    std::strcpy(settings.paths.hosts, fuzz_scratch_file("hosts", hosts).c_str());
    std::strcpy(settings.paths.services, fuzz_scratch_file("services", services).c_str());
    m.names.emplace_back("teen.example", 0x0100007F);

    resolve_host(name.c_str());
    host_by_name(name.c_str());
    std::free(host_name_for_addr(addr));
    std::free(name_for_addr(addr));
    service_port(name.c_str(), "tcp");
    service_port(port.c_str(), "udp");
    if (std::strlen(service_name(number, "tcp")) > 254) std::abort();
    service_name(number, "udp");
    resolve_remote(ctx(), name.c_str(), port.c_str());
    fuzz_check_terminal_safe(m);
    return 0;
}
