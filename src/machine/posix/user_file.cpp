#include "machine/posix/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file is read and written as usual, blocking as disks do. For
// writing, a FIFO or a device has a reader once the open has succeeded (a
// FIFO nobody reads fails it); from then on it is written as a pipe is, so a
// reader that falls behind slows the capture down instead of losing text.
// Reading one could wait for a writer that never comes, or never reach an end.
bool usable(const struct stat& st, user_file_use use) {
    if (S_ISREG(st.st_mode)) return true;
    return use == UF_APPEND && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

}  // namespace

FILE* posix_open_user_file(const char* name, user_file_use use) {
    // O_NONBLOCK: the open itself never waits (a FIFO without its other end).
    const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                      (use == UF_READ ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT);
    int fd = ::open(name, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !usable(st, use) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, use == UF_READ ? "rb" : "ab");
    if (!f) ::close(fd);
    return f;
}
