// Host services that are not the console: the program's arguments, the
// configuration path, the current directory, text files that people edit.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::platform {

// Sets the process up as every program needs it; the first thing main()
// does. POSIX: a write past the file size limit (ulimit -f) fails with an
// error instead of ending the program with SIGXFSZ.
void prepareProcess();

// The argument vector in CP932 (POSIX converts from the locale's set,
// Windows takes the UTF-16 command line).
std::vector<std::string> programArguments(int argc, char** argv);

// The configuration file. POSIX: $XDG_CONFIG_HOME/mox/MOX.CFG, or
// ~/.config/mox/MOX.CFG. Windows: argv0 with its last three characters
// replaced by "CFG".
std::string configurationPath(std::string_view argv0);

// Where upper-casing of a database name starts: POSIX keeps the case of the
// directories and upper-cases only the last component; Windows all of it.
std::size_t databaseNameCaseStart(std::string_view name);

// The current directory as the menu shows it (CP932). POSIX: the working
// directory without a drive letter; Windows: drive, colon and path.
std::string currentDirectoryText();
// Goes back to a directory given by currentDirectoryText(); false on failure.
bool restoreCurrentDirectory(std::string_view text);

// Opens a file named by a CP932 path with a stdio mode.
std::FILE* openFile(std::string_view cp932Path, const char* mode);

// A text file that people read and write (the configuration file): read line
// by line, converted to CP932 (POSIX: UTF-8 on disk; Windows: CP932).
class UserTextFile {
public:
    // nullopt when the file cannot be opened.
    static std::optional<UserTextFile> open(std::string_view cp932Path);
    UserTextFile(UserTextFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    UserTextFile& operator=(UserTextFile&&) = delete;
    ~UserTextFile();
    // The next line with its "\n" when it had one; false at the end.
    bool readLine(std::string& line);

    // Replaces the file's text in one step (a new file beside it, renamed
    // over it): the old text or the new one, never a part. `cp932Text` has
    // "\n" line ends; it is written as the file is read. False when it
    // could not be written.
    static bool write(std::string_view cp932Path, std::string_view cp932Text);

private:
    explicit UserTextFile(std::FILE* f) : file_(f) {}
    std::FILE* file_;
};

}  // namespace mox::platform
