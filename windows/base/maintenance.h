// What the maintenance switch (Vigilor.exe /disable) and the running Vigilor share.
#ifndef VIGILOR_MAINTENANCE_H
#define VIGILOR_MAINTENANCE_H

// The command-line switch that disables the board for maintenance.
constexpr const char* DISABLE_SWITCH = "/disable";
// The registered window message (RegisterWindowMessageA) by which /disable asks a running
// Vigilor to disable the board and end; it answers 1 when the board got the command.
constexpr const char* DISABLE_MESSAGE = "Vigilor-disable-board-for-maintenance";
// The registered window message by which the installer closes a running Vigilor for an
// upgrade or an uninstall: the board gets its longest timeout first, and nothing is asked.
// It answers 1.
constexpr const char* CLOSE_FOR_UPGRADE_MESSAGE = "Vigilor-close-for-upgrade";
// The run-log line of that close.
constexpr const char* CLOSE_FOR_UPGRADE_NOTICE = "Closed by the installer.";
// How long /disable waits for the running Vigilor's answer.
constexpr unsigned DISABLE_ANSWER_MS = 15000;
// The run-log line of a board disabled for maintenance.
constexpr const char* DISABLED_NOTICE =
    "WatchDog disabled for maintenance: the board counts nothing until Vigilor starts again.";
// The run-log line of a /disable that found no board.
constexpr const char* DISABLE_NO_BOARD_NOTICE = "WatchDog not found: nothing disabled.";

#endif
