// A small driver for tests: starts Vigilor.exe in a folder of its own, finds its dialog,
// reads its controls and works them as a person would, from another process.
#ifndef VIGILOR_UI_DRIVER_H
#define VIGILOR_UI_DRIVER_H

#include <windows.h>

#include <string>

#include "question_box.h"

// A fresh folder under the temporary directory, removed with its files when destroyed.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    // Writes the bytes as they stand (binary), or reads a file whole ("" when missing).
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// A running Vigilor.exe; closed (WM_CLOSE, then killed if need be) when destroyed.
class Vigilor {
public:
    // Starts the program with the folder as its working directory and waits up to 20 s for
    // its main dialog. dialog() is null when it did not come.
    explicit Vigilor(const std::string& folder);
    ~Vigilor();
    Vigilor(const Vigilor&) = delete;
    Vigilor& operator=(const Vigilor&) = delete;

    HWND dialog() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    // The control's text as its bytes (narrow, in the program's code page).
    std::string text(int id) const;
    bool checked(int id) const;
    bool enabled(int id) const;
    bool visible(int id) const;
    RECT rect(int id) const;  // screen coordinates
    RECT window_rect() const;
    LRESULT send(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
    // Clicks a button and waits until the program has handled it.
    void click(int id) const;
    // Sends a key to a control, as when it has the focus, and waits until it is handled.
    void key(int id, UINT virtual_key) const;
    // Moves the keyboard focus to a control as the Tab key would.
    void focus(int id) const;
    // The window that has the keyboard focus in the program's dialog thread.
    HWND focused() const;
    // A key pressed and released on a window, through the program's message loop as the
    // keyboard's would come (the dialog manager sees it first); not waited for.
    void press(HWND to, UINT virtual_key) const;
    // Waits until everything posted to the program before this call has been handled: a
    // click on "VideoCardList" goes after it, and its log line says when it was handled.
    bool settle() const;
    // Asks the dialog to close and waits for the program to end; its exit code.
    DWORD close(DWORD wait_ms = 10000);
    // The program's question box (a message box captioned QUESTION_CAPTION), waiting up to
    // `ms` for it; null when none came.
    HWND question(DWORD ms = 5000) const;
    // True once the program has ended, waiting up to `ms`.
    bool ended(DWORD ms) const;
    // A visible top-level window of the program with this title (bytes), or null.
    HWND window_titled(const std::string& title) const;

private:
    PROCESS_INFORMATION process_ = {};
    HWND dialog_ = nullptr;
};

// The text of a message box's message.
std::string message_text(HWND box);
// Presses a button of a dialog as a click would, without waiting for what follows.
void answer(HWND box, int button);

// Waits until the condition holds, polling every 20 ms; false after `ms`.
template <class Condition>
bool wait_until(Condition condition, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (condition())
            return true;
        Sleep(20);
    }
    return condition();
}

// Saves what the screen shows of a window as a 24-bit BMP file.
bool save_window_bmp(HWND window, const std::string& path);

#endif
