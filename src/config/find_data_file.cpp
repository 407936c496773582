// The one search rule by which every data file is found.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "settings/datafile.h"
#include "settings/settings.h"

#ifndef ZUMOKA_DATADIR
#define ZUMOKA_DATADIR "/usr/local/share/zumoka"
#endif

const char data_dir[] = ZUMOKA_DATADIR;


namespace {

constexpr char SEP = '/';

// A candidate of dir_len bytes of dir followed by name; false when it would
// be longer than a path may be (such a candidate is skipped, never cut).
bool make_candidate(char* out, const char* dir, size_t dir_len, const char* name) {
    size_t name_len = std::strlen(name);
    if (dir_len + name_len > static_cast<size_t>(DATA_PATH_MAX)) return false;
    std::memcpy(out, dir, dir_len);
    std::memcpy(out + dir_len, name, name_len);
    out[dir_len + name_len] = '\0';
    return true;
}

// Tries one candidate; on success it becomes the path.
bool try_candidate(const char* candidate, char* path) {
    if (!data_file_usable(candidate)) return false;
    set_text_field(path, DATA_PATH_MAX, candidate);
    return true;
}

bool try_dir(const char* dir, size_t dir_len, const char* name, char* path) {
    char candidate[DATA_PATH_MAX + 1];
    return make_candidate(candidate, dir, dir_len, name) && try_candidate(candidate, path);
}

// The user's own configuration directory, for the program's own files (the
// tables HOSTS and SERVICES have none).
bool try_user_config(const char* name, char* path) {
    if (std::strcmp(name, "HOSTS") == 0 || std::strcmp(name, "SERVICES") == 0) return false;
    char dir[DATA_PATH_MAX + 2];
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    int n = -1;
    // Relative or empty values of XDG_CONFIG_HOME are not to be used.
    if (xdg && xdg[0] == '/') n = std::snprintf(dir, sizeof dir, "%s/zumoka/", xdg);
    else if (home && home[0]) n = std::snprintf(dir, sizeof dir, "%s/.config/zumoka/", home);
    return n > 0 && static_cast<size_t>(n) < sizeof dir &&
           try_dir(dir, static_cast<size_t>(n), name, path);
}

// The system-wide places, after the program's own directory: the system
// tables for HOSTS and SERVICES, the installed samples for the rest.
bool try_system_places(const char* name, char* path) {
    if (std::strcmp(name, "HOSTS") == 0) return try_candidate("/etc/hosts", path);
    if (std::strcmp(name, "SERVICES") == 0) return try_candidate("/etc/services", path);
    return try_dir(ZUMOKA_DATADIR "/", sizeof(ZUMOKA_DATADIR "/") - 1, name, path);
}

}  // namespace

bool data_file_usable(const char* candidate) {
    // Only a regular file: a FIFO or a device (/dev/zero) would block or
    // never end when read.
    struct stat st;
    if (!candidate[0] || stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(candidate, R_OK) == 0;
}

const char* own_program_path(const char* argv0) {
    static char real[4096];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n <= 0) return argv0 ? argv0 : "";
    real[n] = '\0';
    return real;
}

void find_data_file(const char* file_name, const char* variable, const char* program_path,
                    char* path) {
    if (try_candidate(file_name, path)) return;

    const char* value = std::getenv(variable);
    if (value && std::strlen(value) <= static_cast<size_t>(DATA_PATH_MAX) &&
        try_candidate(value, path))
        return;

    const char* teen = std::getenv("TEEN");
    const char* teen_sep = teen ? std::strrchr(teen, SEP) : nullptr;
    if (teen_sep && try_dir(teen, static_cast<size_t>(teen_sep - teen) + 1, file_name, path))
        return;

    if (try_user_config(file_name, path)) return;

    // The program's own directory, so that files beside it (a development
    // build, an unpacked archive) win over the system-wide fallbacks.
    const char* prog_sep = program_path ? std::strrchr(program_path, SEP) : nullptr;
    char candidate[DATA_PATH_MAX + 1];
    bool have_own = prog_sep && make_candidate(candidate, program_path,
                                               static_cast<size_t>(prog_sep - program_path) + 1,
                                               file_name);
    if (have_own && try_candidate(candidate, path)) return;

    if (try_system_places(file_name, path)) return;

    // Taken without a test: opening it later fails. When the program's
    // directory makes it too long, the bare name stands (it was not found
    // here either, so opening fails the same way). A name that exists but
    // is no regular file is not handed on, so that nothing opens a FIFO.
    struct stat st;
    if (have_own && stat(candidate, &st) != 0) set_text_field(path, DATA_PATH_MAX, candidate);
    else if (stat(file_name, &st) != 0) set_text_field(path, DATA_PATH_MAX, file_name);
    else path[0] = '\0';
}
