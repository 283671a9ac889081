// What the test drivers read of a message box: the button Enter presses.
#ifndef VIGILOR_QUESTION_BOX_H
#define VIGILOR_QUESTION_BOX_H

#include <windows.h>

// The id of a dialog's default push button (IDYES, IDNO, IDCANCEL...); 0 when none.
inline int default_button(HWND box)
{
    // Wine's message box marks its default button by the button's style alone; its dialog's
    // default id stays IDOK even where there is no OK button.
    const LRESULT id = SendMessageA(box, DM_GETDEFID, 0, 0);
    if (HIWORD(id) == DC_HASDEFID && GetDlgItem(box, LOWORD(id)) != nullptr)
        return LOWORD(id);
    for (int button : {IDOK, IDCANCEL, IDYES, IDNO})
        if (HWND b = GetDlgItem(box, button))
            if ((GetWindowLongA(b, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON)
                return button;
    return 0;
}

#endif
