// The settings record of one program run, the option letters that change it,
// the configuration file and the two command-line parsers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace mox {

constexpr std::size_t kCommandMax = 39;          // V, E, P, O
constexpr std::size_t kCommentFileNameMax = 15;  // D
constexpr std::size_t kLabelPrefixMax = 7;       // L
constexpr std::size_t kStartupDatabaseMax = 127;  // the option dialog's -F
constexpr std::size_t kConfigurationPieceMax = 79;

// Every text is CP932 and already cut to its maximum, except the database
// name: a path, kept whole (see databaseNameFits).
struct Settings {
    std::string databaseName;
    std::string viewerCommand;
    std::string editorCommand;
    std::string printCommand;
    std::string commentFileName;
    std::string labelPrefix;
    std::string oasysTool;
    bool oasys = false;        // o: offers OASYS registration in the menu
    bool archives = false;     // A: archives always opened, no question
    bool directories = false;  // G: the comment search also looks at directories
    std::string configurationPath;
};

// The built-in defaults; the database name is empty until normalised.
Settings defaultSettings();

// True when the host opens every file of a database of this name (the name
// and a four-byte extension: ".VOL", ".IDX", ".LCK" ...) by its whole path.
bool databaseNameFits(std::string_view name);

// Applies one option letter. An absent value counts as empty for a text.
// One pair of double quotes around the value is removed first (a quote
// inside it stays), whichever source the value came from.
// A database name is never cut: one that does not fit is refused and the
// name stays as it was. False for a refused name, true otherwise.
bool setOption(Settings& settings, char letter, std::optional<std::string_view> value);

// The refusal of a database name that does not fit.
Failure databaseNameRefused(std::string_view name);

// Defaults, then the option lines of the configuration file (none when it
// cannot be read). Keeps the configuration path in the record. A database
// line that does not fit is refused, and the later ones are then not taken
// either (they would put the catalogue somewhere the file does not name
// first): the name stays empty and the refusal is returned.
std::optional<Failure> loadSettings(Settings& settings, std::string_view configurationPath);

// The values of the configuration file's F lines, in file order.
std::vector<std::string> readDatabaseList(std::string_view configurationPath);

// One option line of the configuration file: a piece that starts with "/"
// or "-"; the letter is its second character, the value starts at the third,
// after one "=" and then spaces. The final newline is not part of the value.
struct OptionLine {
    char letter;
    std::string value;
};
std::optional<OptionLine> optionLine(std::string_view piece);

// Every option line of the configuration file in file order. Lines are read
// in pieces of at most 79 bytes (cut at a character boundary); the rest of a
// longer line is a piece of its own. A database line (F) is the exception:
// its value is the rest of the line, however long. An unreadable file has
// none.
std::vector<OptionLine> readOptionLines(std::string_view configurationPath);

// The console program's argument vector (CP932, element 0 the program).
// next() yields one option per call until the options end.
class MoxCommandLine {
public:
    struct Item {
        enum Kind { End, Option, Unknown } kind = End;
        char letter = 0;                   // Option: the letter as written
        std::optional<std::string> value;  // Option: its value, when given
        std::string word;                  // Unknown: the first two characters
    };

    explicit MoxCommandLine(std::vector<std::string> arguments) : args_(std::move(arguments)) {}
    Item next();

private:
    std::vector<std::string> args_;
    std::size_t position_ = 1;
    bool ended_ = false;
};

// The window program's command string: every option found is applied. The
// refusal of a database name that does not fit, when there was one.
std::optional<Failure> applyMoxwCommandString(Settings& settings, std::string_view commandString);

// The window program's start-up options, written into the configuration
// file as a profile: section "[MOX]" with the keys "-F" (the text as typed),
// "-A" and "-G" ("YES" or "NO"). Keys already in the section are replaced
// where they stand, new ones added at the section's end, every other line
// kept; the file is replaced in one step. False when it could not be
// written (the old file then stays as it was).
bool writeStartupOptions(std::string_view configurationPath, std::string_view databaseText, bool archives,
                         bool directories);
// Key "-F" of the profile section, as the option dialog shows it: "USER"
// when the file or the key is missing.
std::string readStartupDatabase(std::string_view configurationPath);

// Gives an empty name its default, then upper-cases it outside double-byte
// characters (on POSIX only its last component: the host file system is
// case-sensitive).
void normaliseDatabaseName(Settings& settings, std::string_view defaultName);

}  // namespace mox
