// uart_watchdog's entry point.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "daemon_main.h"

namespace {

// Started with standard input, output or error closed (by hand or from a script), the daemon
// would hand those numbers to the first files it opens: a board's port as descriptor 1 would get
// the whole trace, and the board would take its bytes for timeouts. /dev/null fills each gap
// before anything else is opened.
void fill_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    fill_standard_descriptors();
    return watch_dog_main(argc, argv);
}
