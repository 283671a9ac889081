// uart_watchdog's version, said at start and in the metrics: the project's, as 0x201 for 2.0.1.
#ifndef WATCHDOG_VERSION_H
#define WATCHDOG_VERSION_H

#include "project_version.h"

constexpr int WDG_VERSION = PROJECT_VERSION_HEX;

#endif
