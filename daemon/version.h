// uart_watchdog's version, said at start, in the metrics and (as 2.0.1) in the package's name.
#ifndef WATCHDOG_VERSION_H
#define WATCHDOG_VERSION_H

constexpr int WDG_VERSION = 0x201;

#endif
