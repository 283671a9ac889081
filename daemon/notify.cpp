// sd_notify's datagram protocol: one message on the AF_UNIX socket named by $NOTIFY_SOCKET.
#include "notify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

void notify_systemd(const char* state)
{
    const char* socket_path = getenv("NOTIFY_SOCKET");
    if (socket_path == nullptr || socket_path[0] == '\0')
        return;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = strlen(socket_path);
    if (len >= sizeof addr.sun_path)
        return;
    memcpy(addr.sun_path, socket_path, len);
    // A name starting with '@' is in the abstract namespace: its first byte is a NUL there.
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    socklen_t addr_len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + len);
    sendto(fd, state, strlen(state), MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&addr), addr_len);
    close(fd);
}
