// The ids of the window program's resources and commands, shared by the
// resource script and the C++ sources.
#pragma once

#define IDM_OPEN 101
#define IDM_OPTIONS 102
#define IDM_EXIT 103
#define IDM_HELP_KEYWORD 108
#define IDM_HELP_F1 109
#define IDM_HELP_CONTENTS 111
#define IDM_ABOUT 113
#define IDM_HELP_ON_HELP 114
#define IDM_REGISTER 130
#define IDM_VIEW 131
#define IDM_DELETE 132
#define IDM_SEARCH 133
#define IDM_REBUILD 134
#define IDM_EXTRACT 136
// Sent by the window to itself at close when help was used.
#define IDM_HELP_QUIT 65535

#define IDC_LIST 400
// A hidden static child that holds the status text, for whoever reads the
// window from outside (the tests, screen readers).
#define IDC_STATUS_TEXT 401

// Dialog controls.
#define IDC_ARCHIVES 403
#define IDC_SEARCH_TEXT 404
#define IDC_DIRECTORY_LIST 445
#define IDC_DRIVE_LIST 447
#define IDC_DISK_LABEL 406
#define IDC_KIND_WILD 407
#define IDC_KIND_GREP 408
#define IDC_KIND_DESC 409
#define IDC_DIRECTORIES 410
#define IDC_VERSION 406
// The maker's notice of the version box, two lines.
#define IDC_NOTICE_FIRST 437
#define IDC_NOTICE_SECOND 438
#define IDC_FILE_NAME 427
#define IDC_CURRENT_DIRECTORY 428
#define IDC_FILE_DATE 434
#define IDC_FILE_TIME 435
#define IDC_FILE_SIZE 436
#define IDC_FILE_LIST 445
#define IDC_SUBDIRECTORY_LIST 446
#define IDC_QUESTION_LINE 420
#define IDC_QUESTION_LINES 5
// The extract dialog.
#define IDC_HIT_LIST 450
#define IDC_HIT_SOURCE 451
#define IDC_TARGET_FOLDER 452
#define IDC_BROWSE 453
