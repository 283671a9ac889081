// The application object: runs the main dialog and ends with it.
#ifndef VIGILOR_MONITOR_APP_H
#define VIGILOR_MONITOR_APP_H

#include "framework.h"

class CMonitorApp : public CWinApp {
public:
    BOOL InitInstance() override;
};

#endif
