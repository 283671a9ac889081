// Telling systemd how the daemon stands (Type=notify), without libsystemd.
#ifndef WATCHDOG_NOTIFY_H
#define WATCHDOG_NOTIFY_H

// Sends a state text ("READY=1\nSTATUS=...") to $NOTIFY_SOCKET; nothing when it is not set.
void notify_systemd(const char* state);

#endif
