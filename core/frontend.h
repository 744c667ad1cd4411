// What the core may ask of the user. Each program implements it: the console
// program with printed lines and single keys, the window program with its
// window messages and boxes. The core never knows which one it talks to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mox {

// Answer codes: character codes, as the core tests them.
constexpr int kYes = 89;     // 'Y'
constexpr int kNo = 78;      // 'N'
constexpr int kEsc = 27;
constexpr int kCr = 13;

enum class Marker { Error, Warning, Notice };

// The marker texts, CP932.
std::string_view markerText(Marker marker);

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // A report to the user that is not a question (counts, progress).
    virtual void print(std::string_view cp932) = 0;
    // An error, warning or notice: the marker, a full-width space and the
    // text. The text carries the console's line breaks ("%s がオープンでき
    // ません\n"); a front end that shows boxes drops them.
    virtual void report(Marker marker, std::string_view text) = 0;

    // One key without echo, type-ahead discarded first.
    virtual int readKey() = 0;
    // A key already typed, or 0.
    virtual int pollKey() = 0;
    // Yes/no questions; kYes or kNo.
    virtual int askDefaultYes(std::string_view question) = 0;
    virtual int askDefaultNo(std::string_view question) = 0;
    // kNo, or the first character of the chosen choice.
    virtual int choose(std::string_view question, std::initializer_list<std::string_view> choices) = 0;
    // A typed line of at most capacity - 1 bytes.
    virtual std::string readLine(std::size_t capacity) = 0;

    // Progress of a long pass over one file (the rebuild): its start, with
    // the file's extension (".VOL") and length, then the byte position
    // reached, as often as there is something to show.
    virtual void progressStart(std::string_view extension, std::uint32_t length) = 0;
    virtual void progressStep(long position) = 0;

    // Hands a finished result file (closed, CP932 path) to the user: the
    // console shows it with the viewer and offers print, file, view and
    // edit; `verb` ("検索", "表示") names what was done in the question.
    // Returns when the user is done with it; the caller deletes the file.
    virtual void routeReport(std::string_view verb, std::string_view resultFile) = 0;

    // The progress of a registration. The console prints each as one line
    // (console_front_end.cpp); the window program shows the walk path as a
    // status text and the other lines, without line breaks, in its list box.
    // A front end that shows no progress leaves them as they are.
    //
    // "Scan to %s\n": a directory is walked (drive, colon, path).
    virtual void scanTo(std::string_view /*walkPath*/) {}
    // "Found %s in %s\n": a file, and the directory it is in (with drive).
    virtual void found(std::string_view /*fileName*/, std::string_view /*directory*/) {}
    // "      %s\n": the comment attached to the file just found.
    virtual void foundComment(std::string_view /*comment*/) {}
    // "    - %s in %s %s\n": an archive member, the archive's directory on
    // the disk (without drive) and the archive field: the archive's name,
    // then a space and the member's directory inside it when it has one.
    virtual void foundMember(std::string_view /*memberName*/, std::string_view /*directory*/,
                             std::string_view /*archive*/) {}
    // "\n%s\n": a registration starts producing entries ("デイレクトリ＆
    // ファイルを検索します"); a status text in the window program.
    virtual void registrationStage(std::string_view /*text*/) {}

    // A search over the whole catalogue (the scan). The console prints the
    // texts given here; the window program shows them without line breaks
    // as status texts, collects the report in its clipboard buffer and shows
    // the boxes named. A front end that shows no progress leaves them as
    // they are.
    //
    // The database has no volume to search: "\nDataBase : %s は存在しないか，
    // 何も登録されていません\n"; the window program: the warning box "%s は
    // 存在しないか，何も登録されていません".
    virtual void searchWithoutVolumes(std::string_view /*databaseName*/) {}
    // A pre-scan of the dictionaries of one kind ("名前 - ", "拡張子",
    // "コメント", "サブディレクトリ名"); for names once per name file with its
    // letter, '#' first and then 'A' to 'Z' (0 for the other kinds). The
    // console prints "\nデータの事前検索 : %s" as a pre-scan starts and then
    // the letter of each name file; the window program: the status "データの
    // 事前検索 : %s" followed by the letter.
    virtual void prescanStep(std::string_view /*label*/, char /*letter*/) {}
    // "  %lu Hit": the texts a pre-scan found; the window program shows none.
    virtual void prescanHits(std::uint32_t /*hits*/) {}
    // The pass over the index starts: "\n%lu件から%sします（ESCｷｰで中断）\n"
    // with the entries of all volumes and the verb ("検索"); the window
    // program: the status "%lu件から%sします".
    virtual void passStart(std::uint32_t /*total*/, std::string_view /*verb*/) {}
    // "\rScan: %lu/%lu  Print: %lu ": entries read, the total and entries
    // written; the window program: the same as status, without "\r".
    virtual void passProgress(std::uint32_t /*read*/, std::uint32_t /*total*/, std::uint32_t /*written*/) {}
    // The search is over: "\n" ends the console's last progress line.
    virtual void searchEnd() {}
    // A piece of the window program's report (a result text message: lines
    // ended by "\n"); the console program writes its reports into the
    // result file instead.
    virtual void resultText(std::string_view /*text*/) {}
    // Nothing matched: "検索条件に合致するデータがありません\n"; the window
    // program empties its clipboard buffer and shows the text as status and
    // in a warning box.
    virtual void searchFoundNothing() {}
};

}  // namespace mox
