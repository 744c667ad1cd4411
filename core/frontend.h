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
// What a question decides, for a front end that answers without asking: the
// command line answers a known disk from its words, the window program has
// asked before the command began.
enum class QuestionKind {
    Other,
    KnownDisk,           // register a disk found under its label again?
    Archives,            // open the archives and self-extractors?
    LabelRight,          // is the disk's label (shown with its figures) the one to register it under?
    GenerateLabel,       // the disk has no label: generate one?
    AnotherDisk,         // register one more disk?
    ReplaceWithPartial,  // a disk read only in part: replace what the catalogue knew of it?
};

struct Question {
    struct Paragraph {
        std::optional<Marker> marker;
        std::vector<std::string> lines;
    };
    std::vector<Paragraph> paragraphs;
    std::string prompt;
    int defaultAnswer = kYes;  // kYes or kNo
    QuestionKind kind = QuestionKind::Other;
};

// The drive of the next disk of a registration.
struct DrivePrompt {
    std::string databaseName;
    char defaultDrive = 0;  // the drive of the disk before, taken with CR (0: none)
};

// A line the user types: the lines shown before it, the prompt, and the
// capacity of the line's buffer (at most capacity - 1 bytes are taken).
struct LinePrompt {
    std::vector<std::string> lines;
    std::string prompt;
    std::size_t capacity = 0;
};

// How the registration of one disk ended.
enum class DiskEnd {
    Registered,     // its entries are stored (the final status told how many)
    Declined,       // a known disk that the user did not want again
    Kept,           // read only in part: what the catalogue knew of it stays
    NotRegistered,  // it could not be (said)
    DatabaseFull,   // the database takes no new disk (said)
    Unchanged,      // its source is as it was when it was registered: not read again
};

struct DiskSummary {
    DiskEnd end = DiskEnd::NotRegistered;
    std::string label;
    unsigned entries = 0;
    std::size_t unreadParts = 0;  // parts of the disk that could not be read (said)
    // The disk's own label, when another source's volume carries it and
    // the disk was registered under `label`, derived from it.
    std::string derivedFrom;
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
    LabelUnreadable, // subject: the drive letter; its label could not be read (an error of the disk)
    LabelNotWritten,   // subject: the label; it could not be written onto the disk
    LabelNotReadBack,  // subject: the label; written, it is not what the disk now gives
    PartsUnread,     // subject: the count and the parts of a disk that could not be read
    PartialKept,     // subject: the label; a disk read only in part did not replace what was known of it
    NoDatabaseFolder,  // subject: the folder of a database to be written; it does not exist
    DriveNotAssigned,  // subject: the drive letter; it names nothing at all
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

    // A registration's steps. The volumes the database holds when it
    // starts (-1: none, or no database yet).
    virtual void volumeCount(std::string_view databaseName, int count) = 0;
    // The drive of the next disk: its letter 'A' to 'Z', or kEsc to stop.
    virtual int chooseDrive(const DrivePrompt& prompt) = 0;
    // A typed line; empty when the user gave none (cancelled).
    virtual std::string promptLine(const LinePrompt& prompt) = 0;
    // One disk's registration has ended.
    virtual void diskDone(const DiskSummary& summary) = 0;

    // A search's pre-scan of the dictionaries of one kind ("名前 - ",
    // "拡張子", "コメント", "サブディレクトリ名"): for names once per name
    // file with its letter, '#' first and then 'A' to 'Z' (0 for the other
    // kinds); then the number of texts it found.
    virtual void prescanStep(std::string_view label, char letter) = 0;
    virtual void prescanHits(std::uint32_t hits) = 0;
};

}  // namespace mox
