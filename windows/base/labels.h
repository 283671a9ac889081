// Vigilor's texts in English and Chinese: the label table, the help panes and the general help.
#ifndef VIGILOR_LABELS_H
#define VIGILOR_LABELS_H

#include <string>

// All texts are narrow and zero-terminated: English in ASCII, Chinese in GBK (code page 936).
// Line breaks inside texts are "\r\n", as the multi-line edit controls want them.

// Label pairs, in table order. Entry of a pair = pair * 2 + language (0 English, 1 Chinese).
enum Label {
    LBL_LINKED = 0,         // status line and log after a successful search
    LBL_LINK_ERROR,         // status line and log after a failed search
    LBL_TIMEOUT,            // IDC_LABEL_TIMEOUT
    LBL_RESTART_DAYS,       // IDC_LABEL_RESTART_DAYS
    LBL_WEBSITE,            // IDC_LABEL_WEBSITE
    LBL_PROGRAM,            // IDC_LABEL_PROGRAM
    LBL_VIDEO_CARD,         // IDC_LABEL_VIDEO_CARD
    LBL_LAST_BOOT,          // status text, first line
    LBL_RUNNING_TIME,       // status text, second line
    LBL_SCHEDULED_RESTART,  // status text, countdown line
    LBL_REMAINING_TIME,     // status text, countdown line
    LBL_RUN_LOG,            // status text, caption of the log pane
    LBL_RESET_TIMES,        // log line with the board's reset count
    LBL_CARD_COUNT,         // start-up log line with the video-card count
    LBL_HELP,               // IDC_GENERAL_HELP and tab page 0
    LBL_WIRING,             // tab page 1
    LBL_PROCESS_LIST,       // tab page 2
    LBL_RESET_NOW,          // IDC_RESET_NOW
    LBL_SAVE_CONFIG,        // IDC_SAVE_CONFIG
    LBL_DISPLAY_SETUP,      // IDC_DISPLAY_GROUP
    LBL_DISPLAY_NUMBER,     // IDC_LABEL_DEVICE_NUMBER
    LBL_DISPLAY_TIME,       // IDC_LABEL_DISPLAY_TIME
    LBL_DISPLAY_CARDS,      // IDC_LABEL_DISPLAY_CARDS
    LBL_SOUND_SWITCH,       // IDC_LABEL_SOUND
    LBL_HUNG_WINDOW,        // IDC_HUNG_WINDOW
    // The status text's line of the active checks; "%d" stands for a number.
    LBL_CHECK_PROGRAM,
    LBL_CHECK_WEBSITE,
    LBL_CHECK_CARDS,
    LBL_CHECK_OK,
    LBL_CHECK_WAITING,
    LBL_CHECK_PAUSED,
    LBL_CHECK_NOT_RESPONDING,
    LBL_CHECK_FAILED,
    LBL_CHECK_NEXT_RESETS,
    // The questions of the close box ("%d": the seconds the board then counts) and of "Reset now".
    LBL_CLOSE_QUESTION,
    LBL_RESET_QUESTION
};

constexpr int LABEL_PAIR_COUNT = 36;

// Caption of the dialog's questions, in both languages.
constexpr const char* QUESTION_CAPTION = "Vigilor";

extern const char* const LABEL_PAIRS[LABEL_PAIR_COUNT * 2];

// The built-in branding flag: the vendor contact block follows the Chinese general help.
constexpr int LOGO_DISPLAY = 1;

// Host name given as an example in the website help and in the settings file comment.
constexpr const char* EXAMPLE_HOST = "www.example.com";

// Text of a label pair; only the lowest bit of the language counts. "" for a pair out of range.
const char* label(int pair, int language);

// The label with its "%d" replaced by the number.
std::string label_with_number(int pair, int language, int number);

// Help pane text of a "?" button (IDC_HELP_TIMEOUT and the other IDC_HELP_ buttons but
// IDC_HELP_PANE): Chinese only when the
// language is exactly 1. nullptr for any other button id.
const char* help_text(int button_id, int language);

// General help of IDC_GENERAL_HELP: Chinese when the language is exactly 1, with the vendor contact
// block appended when logo_display is set; English otherwise, never with the block.
std::string general_help(int language, bool logo_display);

#endif
