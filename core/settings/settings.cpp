/*
 * Fills Settings from a configuration file, from a command line already split into words, or from
 * one undivided command string, and keeps the startup choices in a [MOX] section of a file. The
 * letters get their meaning in setOption, which loadSettings and applyMoxwCommandString call for
 * each option they apply; MoxCommandLine only splits and leaves applying to its caller.
 * loadSettings begins by resetting everything to the defaults, so it must run before other options
 * are applied. normaliseDatabaseName belongs after them all, because setOption ignores an F once a
 * name is set.
 */
#include "core/settings/settings.h"

#include <cstring>
#include <vector>

#include "platform/cp932.h"
#include "platform/defaults.h"
#include "platform/files.h"
#include "platform/host.h"

namespace mox {

namespace {

// Changes only a to z and does not depend on the locale; other bytes pass through as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// An absent value empties the field, a default included. A long one is cut between characters, so
// no double-byte character is left in half.
void setText(std::string& field, std::optional<std::string_view> value, std::size_t max) {
    field = cutAtCharacterBoundary(value.value_or(std::string_view{}), max);
}

// No value at all means on. A value other than YES or NO, an empty one included, leaves the flag
// as it was.
void setSwitch(bool& flag, std::optional<std::string_view> value) {
    if (!value || equalsIgnoreCase(*value, "YES")) flag = true;
    if (value && equalsIgnoreCase(*value, "NO")) flag = false;
}

// A shortcut or `start` passes a path with spaces as "C:\MY DB\X": the
// quotes only hold the value together and are no part of it.
std::optional<std::string_view> unquoted(std::optional<std::string_view> value) {
    // The size test keeps a single quote character from serving as both the opening and the
    // closing one.
    if (value && value->size() >= 2 && value->front() == '"' && value->back() == '"') {
        return value->substr(1, value->size() - 2);
    }
    return value;
}

}  // namespace

// No database name is set here; normaliseDatabaseName supplies one if no option did.
Settings defaultSettings() {
    Settings s;
    s.viewerCommand = std::string(platform::defaultViewerCommand());
    s.printCommand = "COPY";
    s.labelPrefix = "MOX#";
    s.oasysTool = "OASDIR";
    return s;
}

// The path is tested with ".VOL" added, so a name that would fit only without an extension is
// refused.
bool databaseNameFits(std::string_view name) {
    std::string longest(name);
    longest += ".VOL";
    return platform::pathFits(longest);
}

Failure databaseNameRefused(std::string_view name) { return {FailureKind::PathTooLong, std::string(name)}; }

// False means just one thing: an F whose name is too long, which leaves databaseName as it was.
// Unknown letters are passed over and give true. For the text options a later value replaces an
// earlier one, the opposite of F.
bool setOption(Settings& settings, char letter, std::optional<std::string_view> value) {
    value = unquoted(value);
    switch (upper(letter)) {
        case 'F': {
            // The first F wins: the configuration file is read before the
            // command line, so its first F line holds against later ones.
            if (!settings.databaseName.empty()) break;
            // An F without a value is accepted but leaves the name empty, so a later F can still
            // set it.
            std::string_view name = value.value_or(std::string_view{});
            // A cut path names another folder, or a hidden file in one.
            if (!name.empty() && !databaseNameFits(name)) return false;
            settings.databaseName = std::string(name);
            break;
        }
        case 'V': setText(settings.viewerCommand, value, kCommandMax); break;
        case 'E': setText(settings.editorCommand, value, kCommandMax); break;
        case 'P': setText(settings.printCommand, value, kCommandMax); break;
        case 'O':
            // The one letter whose case matters: O names the tool, o turns on the switch. The test
            // therefore looks at letter itself, not at its upper-case form.
            if (letter == 'O') setText(settings.oasysTool, value, kCommandMax);
            else settings.oasys = true;
            break;
        case 'D': setText(settings.commentFileName, value, kCommentFileNameMax); break;
        case 'L': setText(settings.labelPrefix, value, kLabelPrefixMax); break;
        case 'A': setSwitch(settings.archives, value); break;
        case 'G': setSwitch(settings.directories, value); break;
        default: break;
    }
    return true;
}

// Takes one '=' and then any spaces off the front of the value, in that order: "-F= X" gives "X",
// but "-F =X" gives "=X". Spaces at the end stay. The value is an empty string, not absent, when
// nothing follows the letter.
std::optional<OptionLine> optionLine(std::string_view piece) {
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (piece.size() < 2 || (piece[0] != '/' && piece[0] != '-')) return std::nullopt;
    OptionLine line{piece[1], {}};
    std::string_view value = piece.substr(2);
    if (!value.empty() && value.front() == '=') value.remove_prefix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    line.value = std::string(value);
    return line;
}

// Reads the options in file order; a file that cannot be opened gives an empty list. A line longer
// than kConfigurationPieceMax is cut into pieces, and each piece is tested as an option by itself,
// so a later piece that starts with '-' or '/' counts as one.
std::vector<OptionLine> readOptionLines(std::string_view configurationPath) {
    std::vector<OptionLine> lines;
    auto file = platform::UserTextFile::open(configurationPath);
    if (!file) return lines;
    std::string text;
    while (file->readLine(text)) {
        std::string_view rest = text;
        while (!rest.empty()) {
            // Every turn has to take at least one byte off rest, or the loop would not end.
            std::size_t n = characterBoundary(rest, kConfigurationPieceMax);
            std::optional<OptionLine> option = optionLine(rest.substr(0, n));
            // A database path is taken whole: a piece of it is no option.
            if (option && upper(option->letter) == 'F') {
                // optionLine has a result here, because rest starts with the same two characters
                // that made the piece an option.
                lines.push_back(std::move(*optionLine(rest)));
                break;
            }
            if (option) lines.push_back(std::move(*option));
            rest.remove_prefix(n);
        }
    }
    return lines;
}

std::optional<Failure> loadSettings(Settings& settings, std::string_view configurationPath) {
    // configurationPath must not be a view into settings, whose strings are replaced here.
    settings = defaultSettings();
    // Kept whole: a host path may be longer than the 80 bytes of DOS.
    settings.configurationPath = std::string(configurationPath);
    std::optional<Failure> refused;
    for (const OptionLine& line : readOptionLines(settings.configurationPath)) {
        // The first F line with a name decides, even when it is refused: later ones are skipped,
        // so that no other database is opened in its place unnoticed.
        if (upper(line.letter) == 'F' && (!settings.databaseName.empty() || refused)) continue;
        if (!setOption(settings, line.letter, line.value)) refused = databaseNameRefused(line.value);
    }
    return refused;
}

// Gives every F line in file order, repeated and empty names included, without the length test of
// setOption.
std::vector<std::string> readDatabaseList(std::string_view configurationPath) {
    std::vector<std::string> names;
    for (OptionLine& line : readOptionLines(configurationPath)) {
        if (upper(line.letter) == 'F') names.push_back(std::string(*unquoted(std::string_view(line.value))));
    }
    return names;
}

// Gives one option per call. The options end at the first word that does not start with '-' or
// '/', which stays unread, or after a word such as "--", which is used up. From then on each call
// returns a default Item.
MoxCommandLine::Item MoxCommandLine::next() {
    static constexpr const char kOptionString[] = "?hHf:F:v:V:p:P:d:D:oO:aAl:L:GgE:e:";
    while (!ended_ && position_ < args_.size()) {
        const std::string& word = args_[position_];
        if (word.empty() || (word[0] != '-' && word[0] != '/')) break;
        ++position_;
        if (word.size() >= 2 && (word[1] == '-' || word[1] == '/')) break;
        char letter = word.size() >= 2 ? word[1] : '\0';
        // strchr would find the closing zero of the string for a letter of '\0', so a lone "-" is
        // kept away from it and comes out as Unknown. The ':' is refused below because it is only
        // a mark in the string.
        const char* found = letter ? std::strchr(kOptionString, letter) : nullptr;
        if (!found || letter == ':') {
            Item unknown;
            unknown.kind = Item::Unknown;
            unknown.word = word.substr(0, 2);
            return unknown;
        }
        Item item;
        item.kind = Item::Option;
        item.letter = letter;
        // A ':' after the letter means that it takes a value: "-FX" and "-F" followed by "X" both
        // give "X". The next word is taken whatever it starts with. Other letters drop the rest of
        // their word.
        if (found[1] == ':') {
            if (word.size() > 2) {
                item.value = word.substr(2);
            } else if (position_ < args_.size()) {
                item.value = args_[position_++];
            }
        }
        return item;
    }
    ended_ = true;
    return Item{};
}

// A value runs up to a space followed by '-' or '/', so it may hold spaces itself: "-FMY DB
// -VEDIT" gives F the value "MY DB" and V the value "EDIT".
std::optional<Failure> applyMoxwCommandString(Settings& settings, std::string_view text) {
    std::optional<Failure> refused;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '-' && text[i] != '/') {
            ++i;  // spaces and words that are no option
            continue;
        }
        if (i + 1 >= text.size()) break;
        char letter = text[i + 1];
        std::size_t start = i + 2;
        while (start < text.size() && text[start] == ' ') ++start;
        std::size_t end = start;
        // A quoted value holds together up to its closing quote, " -" and all.
        if (start < text.size() && text[start] == '"') {
            std::size_t close = text.find('"', start + 1);
            // Without a closing quote, end stays at start and the value is cut like an unquoted
            // one.
            if (close != std::string_view::npos) end = close + 1;
        }
        while (end < text.size() &&
               !(text[end] == ' ' && end + 1 < text.size() && (text[end + 1] == '-' || text[end + 1] == '/'))) {
            ++end;
        }
        std::string_view value = text.substr(start, end - start);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        // setOption stands first so that it runs even after a refusal. The first refused name is
        // the one returned, and the options after it are still applied.
        if (!setOption(settings, letter, value) && !refused) refused = databaseNameRefused(value);
        i = end;
    }
    return refused;
}

namespace {

// Line ends are taken off the back only, which also removes a '\r' that profileLines leaves on a
// line.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// "[NAME]": the section's name; nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    // Text after the ']' is ignored, and spaces inside the brackets are trimmed: "[ MOX ] x" gives
    // "MOX".
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

// The key of a "key=value" line, or nullopt.
std::optional<std::string_view> profileKey(std::string_view line) {
    // The first '=' divides the line, so "-F=A=B" has the key "-F" and the value "A=B".
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(0, equals));
}

constexpr std::string_view kProfileSection = "MOX";

std::vector<std::string> profileLines(std::string_view configurationPath) {
    std::vector<std::string> lines;
    auto file = platform::UserTextFile::open(configurationPath);
    if (!file) return lines;
    std::string line;
    while (file->readLine(line)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Builds the whole file anew from its lines: the three keys are replaced where they stand in the
// first [MOX] section, missing ones are added at its end, and all other lines are kept in order.
// The result is that of the write.
bool writeStartupOptions(std::string_view configurationPath, std::string_view databaseText, bool archives,
                         bool directories) {
    struct Key {
        std::string_view name;
        std::string value;
        bool written = false;
    };
    // The order here is also the order in which missing keys are added. The name is cut to the
    // same length as in readStartupDatabase.
    Key keys[] = {
        {"-F", std::string(cutAtCharacterBoundary(databaseText, kStartupDatabaseMax))},
        {"-A", archives ? "YES" : "NO"},
        {"-G", directories ? "YES" : "NO"},
    };
    std::vector<std::string> lines = profileLines(configurationPath);
    std::vector<std::string> out;
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t sectionEnd = 0;  // where new keys of the section go
    for (const std::string& line : lines) {
        if (std::optional<std::string_view> name = sectionName(line)) {
            // Only the first [MOX] section is edited; a later one is copied as it is.
            inSection = equalsIgnoreCase(*name, kProfileSection) && !sectionSeen;
            if (inSection) sectionSeen = true;
            out.push_back(line);
            if (inSection) sectionEnd = out.size();
            continue;
        }
        if (inSection) {
            std::optional<std::string_view> key = profileKey(line);
            Key* found = nullptr;
            for (Key& k : keys) {
                if (key && equalsIgnoreCase(*key, k.name)) found = &k;
            }
            if (found && found->written) continue;  // a second copy of a key goes
            if (found) {
                out.push_back(std::string(found->name) + "=" + found->value);
                found->written = true;
            } else {
                out.push_back(line);
            }
            // Blank lines do not move the end. With "[MOX]", "-F=OLD", a blank line and "[X]",
            // sectionEnd stays 2, so -A and -G go directly below -F and the blank line still parts
            // the sections.
            if (!trimmed(line).empty()) sectionEnd = out.size();
            continue;
        }
        out.push_back(line);
    }
    std::vector<std::string> added;
    for (const Key& k : keys) {
        if (!k.written) added.push_back(std::string(k.name) + "=" + k.value);
    }
    // Without a section the heading goes at the end of the file and all three keys below it.
    if (!sectionSeen) {
        out.push_back("[" + std::string(kProfileSection) + "]");
        sectionEnd = out.size();
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), added.begin(), added.end());
    std::string text;
    // Every line gets a line end, including a last line that had none.
    for (const std::string& line : out) text += line + "\n";
    return platform::UserTextFile::write(configurationPath, text);
}

// Returns the first -F found in any [MOX] section; writeStartupOptions puts its own in the first
// one. "USER" is given only when there is no such line: "-F=" gives an empty name.
std::string readStartupDatabase(std::string_view configurationPath) {
    bool inSection = false;
    for (const std::string& line : profileLines(configurationPath)) {
        if (std::optional<std::string_view> name = sectionName(line)) {
            inSection = equalsIgnoreCase(*name, kProfileSection);
            continue;
        }
        std::optional<std::string_view> key = profileKey(line);
        if (inSection && key && equalsIgnoreCase(*key, "-F")) {
            std::string_view value = trimmed(std::string_view(line).substr(line.find('=') + 1));
            return std::string(cutAtCharacterBoundary(value, kStartupDatabaseMax));
        }
    }
    return "USER";
}

// Fills in the default only for an empty name, then changes the case from the place
// databaseNameCaseStart gives, leaving double-byte characters alone. The default is not tested for
// its length here.
void normaliseDatabaseName(Settings& settings, std::string_view defaultName) {
    if (settings.databaseName.empty()) settings.databaseName = std::string(defaultName);
    upperCaseOutsideDoubleByte(settings.databaseName, platform::databaseNameCaseStart(settings.databaseName));
}

}  // namespace mox
