// The window program's modal dialogs, each owned by the window that runs it
// and returning one value.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mox::moxw {

// The search dialog's results: the kind of search chosen, or 0 on cancel.
inline constexpr int kSearchWild = 87;
inline constexpr int kSearchGrep = 71;
inline constexpr int kSearchDesc = 68;

// "MOXYESNO": the text's first five lines, one a static; kYes for "はい",
// kNo for "いいえ" (and Escape). The default button follows defaultAnswer.
int yesNoDialog(HWND owner, std::string_view text, int defaultAnswer);

// "MOXADD": the drive to register, upper case, or 0 on cancel. Only a drive
// whose disk has a label can be chosen; OK also stores the archive check
// box into the archive switch (in memory).
char addDialog(HWND owner);

// "MOXSCAN": kSearchWild, kSearchGrep, kSearchDesc or 0. OK remembers the
// text and the kind and stores the archive and directory switches (in
// memory); Cancel changes nothing.
int scanDialog(HWND owner);

// "OPENFILE": kOpened when a database was chosen (the database name is
// set already), kNotOpened on cancel. Lists and changes the current
// directory as the user goes.
inline constexpr int kOpened = 1;
inline constexpr int kNotOpened = 2;
int openDialog(HWND owner);

// The open dialog's full name as the database name: without its ".IDX"
// (in any case), any other name as it stands.
std::string databaseNameOf(std::string_view fullName);

// "MOXOPTION": OK stores the two switches (in memory) and writes the
// start-up options into the configuration file; 1 on OK, 2 on cancel.
int optionDialog(HWND owner);

// "MOXABOUT": the version box.
void aboutDialog(HWND owner);

}  // namespace mox::moxw
