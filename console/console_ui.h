// The console program's front end: the core's semantic operations as the
// console shows them, in printed lines with its line breaks and the markers
// in reverse video, over a few primitives (print, a marker, keys, lines and
// the report routing) that the console itself or a test supplies. The
// console's dialogues (the drive prompt, the label, the search, the volume
// picker) use the primitives directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/frontend.h"

namespace mox {

class ConsoleUi : public FrontEnd {
public:
    // The primitives.

    // A printed text (CP932).
    virtual void print(std::string_view cp932) = 0;
    // An error, warning or notice: the marker, a full-width space and the
    // text (with its line breaks).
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
    // Hands a finished result file (closed, CP932 path) to the user: the
    // viewer, then print, file, view and edit; `verb` ("検索", "表示")
    // names what was done in the question. Returns when the user is done
    // with it; the caller deletes the file.
    virtual void routeReport(std::string_view verb, std::string_view resultFile) = 0;

    // The core's operations, printed.
    int ask(const Question& question) final;
    void failure(const Failure& failure) final;
    void status(const Status& status) final;
    void logLine(std::string_view text) final;
    void progressStart(std::string_view extension, std::uint32_t length) final;
    void progressStep(long position) final;
    void passStart(std::uint32_t total, std::string_view verb) final;
    void passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) final;
    void passEnd() final;
    bool goOn() final;
    void prescanStep(std::string_view label, char letter) final;
    void prescanHits(std::uint32_t hits) final;
    void volumeCount(std::string_view databaseName, int count) final;
    int chooseDrive(const DrivePrompt& prompt) final;
    std::string promptLine(const LinePrompt& prompt) final;
    void diskDone(const DiskSummary&) final {}

    // "\nDataBase : %s は存在しないか，何も登録されていません\n".
    void printNoVolumes(std::string_view databaseName);
    // "\nDataBase : %s には %d 個のディスク情報が登録されています\n".
    void printVolumeCount(std::string_view databaseName, int count);

private:
    std::string progressText_;  // kept from one progress figure to the next
    std::string lineText_;      // kept from one log line to the next
};

}  // namespace mox
