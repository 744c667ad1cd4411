// What the core tells the user and asks of the user, by what it means to the
// user. Each program implements it: the console program prints lines and
// reads keys (console/console_ui.h), the window program shows status texts,
// list lines and boxes. The core never knows which one it talks to; no text
// handed over here carries the console's line breaks, the console adds them.
// Every operation must be implemented: a front end that forgets one does not
// compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

// Answer codes: character codes, as the core tests them.
constexpr int kYes = 89;     // 'Y'
constexpr int kNo = 78;      // 'N'
constexpr int kEsc = 27;
constexpr int kCr = 13;

enum class Marker { Error, Warning, Notice };

// The marker texts, CP932.
std::string_view markerText(Marker marker);

// A question with a yes/no answer, given whole: paragraphs of lines (the
// first line of a paragraph may carry a marker) and the question itself.
// The console prints each paragraph after a line break and asks the
// question on a line of its own; the window program joins the paragraphs
// with line breaks, and the question after an empty line, in one dialog.
struct Question {
    struct Paragraph {
        std::optional<Marker> marker;
        std::vector<std::string> lines;
    };
    std::vector<Paragraph> paragraphs;
    std::string prompt;
    int defaultAnswer = kYes;  // kYes or kNo
};

// Something that went wrong, found where it happened; the command goes on
// where it can. The texts are built in one place (core/messages.h).
enum class FailureKind {
    CannotOpen,      // subject: the path
    CannotWrite,     // subject: the path
    CannotRead,      // subject: the path of a file that exists but cannot be read
    LinkRefused,     // subject: the path; a link stands where a file of ours goes
    ForeignJournal,  // subject: the journal's path; it names files that are not its database's
    CannotReplace,   // subject: the path of a file the rebuild could not put in place
    OutOfMemory,
    EntryNotStored,  // an index entry that could not be stored
    IndexFull,       // subject: how many files the full index left out (decimal)
    DatabaseFull,    // subject: the database name
    NoVolumes,       // subject: the database name
    NoLabel,         // the disk has no label
    LabelNotMade,    // no label could be generated
    NoVolumeName,    // the OASYS tool gave no volume name
    InUse,           // subject: the database name; another program is writing it
    ReadOnlyDatabase,  // subject: the database name; it cannot be written here
    RolledBack,      // subject: the database name; a command cut off earlier was undone
    Undone,          // subject: the database name; this command failed and was undone
    PathTooLong,     // subject: the path; the host cannot open a path that long
};

struct Failure {
    FailureKind kind;
    std::string subject;
};

// Where the store tells a failure. Every front end is one.
class FailureReport {
public:
    virtual void failure(const Failure& failure) = 0;

protected:
    ~FailureReport() = default;
};

// A status text: what a command is doing now, or how it ended.
enum class StatusKind {
    Stage,     // a command starts a stage of its work ("デイレクトリ＆ファイルを検索します")
    Position,  // where a long pass is ("Scan to A:\\SRC")
    Final,     // the command's result ("DISK01 として 12 件登録しました")
    Finished,  // a long pass over the whole database has ended ("USER の再構成が
               // 終了しました"): the window program says it in a box
};

struct Status {
    StatusKind kind;
    std::string text;
    // The drive the text speaks of (0: none); the console names it first.
    char drive = 0;
};

class FrontEnd : public FailureReport {
public:
    virtual ~FrontEnd() = default;

    // kYes or kNo.
    virtual int ask(const Question& question) = 0;

    virtual void status(const Status& status) = 0;

    // One line of what a command found or did ("Found README.TXT in A:\\").
    virtual void logLine(std::string_view text) = 0;

    // Progress of a long pass over one file (the rebuild): its start, with
    // the file's extension (".VOL") and length, then the byte position
    // reached, as often as there is something to show.
    virtual void progressStart(std::string_view extension, std::uint32_t length) = 0;
    virtual void progressStep(long position) = 0;

    // A pass over the index that the user waits for (a search, a volume's
    // contents): its start with the entries of all volumes and the verb
    // ("検索", "表示"), its figures (entries read, the total, entries
    // written) and its end.
    virtual void passStart(std::uint32_t total, std::string_view verb) = 0;
    virtual void passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) = 0;
    virtual void passEnd() = 0;
    // Asked after each progress figure of such a pass: false when the user
    // wants it to stop. The console looks for ESC; the window program lets
    // waiting messages run.
    virtual bool goOn() = 0;

    // A search's pre-scan of the dictionaries of one kind ("名前 - ",
    // "拡張子", "コメント", "サブディレクトリ名"): for names once per name
    // file with its letter, '#' first and then 'A' to 'Z' (0 for the other
    // kinds); then the number of texts it found.
    virtual void prescanStep(std::string_view label, char letter) = 0;
    virtual void prescanHits(std::uint32_t hits) = 0;
};

}  // namespace mox
