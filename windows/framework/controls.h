// Wrappers of the common controls Vigilor uses: tab control, list box and track bar.
#ifndef VIGILOR_CONTROLS_H
#define VIGILOR_CONTROLS_H

#include "framework.h"

class CTabCtrl : public CWnd {
public:
    // Adds a page with a text caption only; the new item's index or -1.
    int InsertItem(int item, const char* text) const
    {
        TCITEMA tc = {};
        tc.mask = TCIF_TEXT;
        tc.pszText = const_cast<char*>(text);
        return static_cast<int>(
            ::SendMessageA(m_hWnd, TCM_INSERTITEMA, item, reinterpret_cast<LPARAM>(&tc)));
    }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    int SetCurSel(int item) const { return static_cast<int>(SendMessage(TCM_SETCURSEL, item)); }
};

class CListBox : public CWnd {
public:
    void ResetContent() const { SendMessage(LB_RESETCONTENT); }
    int AddString(const char* text) const
    {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // The text of an entry, whatever its length.
    std::string GetText(int item) const
    {
        LRESULT len = SendMessage(LB_GETTEXTLEN, item);
        if (len < 0)
            return std::string();
        std::string text(static_cast<size_t>(len) + 1, '\0');
        SendMessage(LB_GETTEXT, item, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(len));
        return text;
    }
};

class CSliderCtrl : public CWnd {
public:
    void SetRangeMin(int min, BOOL redraw) const { SendMessage(TBM_SETRANGEMIN, redraw, min); }
    void SetRangeMax(int max, BOOL redraw) const { SendMessage(TBM_SETRANGEMAX, redraw, max); }
    void SetTicFreq(int freq) const { SendMessage(TBM_SETTICFREQ, freq); }
    void SetLineSize(int size) const { SendMessage(TBM_SETLINESIZE, 0, size); }
    void SetPageSize(int size) const { SendMessage(TBM_SETPAGESIZE, 0, size); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
};

#endif
