// Resource ids of Vigilor, shared by the resource script and the code.
#ifndef VIGILOR_RESOURCE_H
#define VIGILOR_RESOURCE_H

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VIGILOR_DIALOG 102
#define IDR_MAINFRAME 128
#define IDI_VIGILOR 130
#define IDB_WIRING 131

// The main dialog's caption, with the program's version; a second Vigilor finds the first by it.
#define VIGILOR_TITLE "Vigilor V9.00"

// The maker's web site, the caption and target of button 1035.
#define MAKER_WEB_ADDRESS "http://www.example.com/"

// System-menu command of the About entry (the low four bits are the system's).
#define IDM_ABOUTBOX 0x0010

#define IDC_STATUS_LINE 1009
#define IDC_FIND 1012
#define IDC_LABEL_TIMEOUT 1013
#define IDC_LABEL_RESTART_DAYS 1014
#define IDC_LABEL_WEBSITE 1015
#define IDC_LABEL_PROGRAM 1016
#define IDC_LABEL_VIDEO_CARD 1017
#define IDC_RESET_NOW 1018
#define IDC_LABEL_DEVICE_NUMBER 1019
#define IDC_TIMEOUT_VALUE 1020
#define IDC_TIMEOUT_SLIDER 1021
#define IDC_DISABLE 1022
#define IDC_RESTART_DAYS_VALUE 1023
#define IDC_RESTART_DAYS_SLIDER 1024
#define IDC_WEBSITE 1025
#define IDC_PROGRAM_TITLE 1026
#define IDC_SAVE_CONFIG 1027
#define IDC_VIDEO_CARD_MONITOR 1028
#define IDC_LOG_PANE 1029
#define IDC_VIDEO_CARD_LIST 1030
#define IDC_TEST_WEBSITE 1031
#define IDC_TEST_PROGRAM 1032
#define IDC_STATUS_TEXT 1033
#define IDC_DEVICE_NUMBER 1034
#define IDC_MAKER_WEB 1035
#define IDC_SET_NUMBER 1036
#define IDC_ADD_PROGRAM 1037
#define IDC_LABEL_DISPLAY_TIME 1038
#define IDC_PROCESS_LIST 1039
#define IDC_CLEAR_LOG 1040
#define IDC_DISPLAY_TIME 1041
#define IDC_HELP_RESTART_DAYS 1042
#define IDC_HELP_TIMEOUT 1043
#define IDC_HELP_WEBSITE 1045
#define IDC_HELP_PANE 1046
#define IDC_HELP_PROGRAM 1047
#define IDC_HELP_VIDEO_CARD 1048
#define IDC_HELP_DISPLAY 1049
#define IDC_GENERAL_HELP 1050
#define IDC_LABEL_SOUND 1051
#define IDC_DISPLAY_CARD_NUM 1052
#define IDC_DISPLAY_GROUP 1053
#define IDC_LABEL_DISPLAY_CARDS 1054
#define IDC_SOUND_SWITCH 1055
#define IDC_SIDE_TABS 1057
#define IDC_WIRING_PICTURE 1058
#define IDC_HUNG_WINDOW 1059

#endif
