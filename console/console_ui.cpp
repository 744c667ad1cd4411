/*
 * Turns the core's semantic operations into console text. The overrides build their strings, line
 * breaks included, with help from the messages functions, and hand them to the primitives print,
 * report, readKey, pollKey, readLine and the yes/no questions, which a derived class supplies.
 * Questions and the drive prompt return the user's answer to the core; failures, stages and
 * progress just print. Progress figures begin with a carriage return, so each one overwrites the
 * last on the same line.
 */
#include "console/console_ui.h"

#include "core/messages.h"
#include "platform/cp932.h"

namespace mox {

int ConsoleUi::ask(const Question& question) {
    for (const Question::Paragraph& paragraph : question.paragraphs) {
        print("\n");
        bool first = true;
        for (const std::string& line : paragraph.lines) {
            // Line breaks go between the lines, and the one after the loop ends the paragraph:
            // lines a and b come out as "\na\nb\n". Just the first line can carry the marker.
            if (!first) print("\n");
            if (first && paragraph.marker) {
                report(*paragraph.marker, line);
            } else {
                print(line);
            }
            first = false;
        }
        print("\n");
    }
    std::string prompt = "\n" + question.prompt;
    return question.defaultAnswer == kNo ? askDefaultNo(prompt) : askDefaultYes(prompt);
}

void ConsoleUi::failure(const Failure& failure) {
    std::string text = messages::failureText(failure);
    switch (failure.kind) {
        // These two kinds leave before the marker lookup: NoVolumes prints its own sentence from
        // the subject and drops the text built above, DatabaseFull gets a line break in front.
        case FailureKind::NoVolumes: printNoVolumes(failure.subject); return;
        case FailureKind::DatabaseFull: print("\n" + text + "\n"); return;
        default: break;
    }
    std::optional<Marker> marker = messages::markerOf(failure.kind);
    if (marker) {
        report(*marker, text + "\n");
    } else {
        print(text + "\n");
    }
}

void ConsoleUi::status(const Status& status) {
    switch (status.kind) {
        case StatusKind::Stage: print("\n" + status.text + "\n"); break;
        case StatusKind::Position: print(status.text + "\n"); break;
        case StatusKind::Final: {
            std::string text = "\n";
            // A drive of 0 means none was given, and the prefix is left out.
            if (status.drive) text += messages::onDrive(status.drive);
            print(text + status.text + "\n");
            break;
        }
        // The last progress figure ("\r%ld") ends no line of its own.
        case StatusKind::Finished: print("\n\n" + status.text + "\n"); break;
    }
}

void ConsoleUi::logLine(std::string_view text) {
    lineText_.assign(text);
    lineText_ += '\n';
    print(lineText_);
}

void ConsoleUi::progressStart(std::string_view extension, std::uint32_t) {
    print(format("\n\t\tCheck %.*s ...\r", static_cast<int>(extension.size()), extension.data()));
}

void ConsoleUi::progressStep(long position) {
    // A figure for every record the rebuild copies: no printf for them.
    if (position < 0) {
        // writeDecimal is given an unsigned value, so a negative figure has to go through format.
        print(format("\r%ld", position));
        return;
    }
    // One byte for the carriage return and at most 20 digits of a 64-bit value fit in 24. The
    // length comes from the end pointer, so no terminator is needed: 1234 gives "\r1234", 5 bytes.
    char text[24] = {'\r'};
    char* end = writeDecimal(text + 1, static_cast<unsigned long>(position));
    print(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void ConsoleUi::passStart(std::uint32_t total, std::string_view verb) {
    print("\n" + messages::passStart(total, verb) + "（ESCｷｰで中断）\n");
}

void ConsoleUi::passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) {
    progressText_.assign(1, '\r');
    messages::appendPassProgress(progressText_, read, total, written);
    print(progressText_);
}

void ConsoleUi::passEnd() { print("\n"); }

bool ConsoleUi::goOn() { return pollKey() != kEsc; }

// Letter 0 prints the label alone, '#' prints the label and then itself, and any other letter is
// added to the line already begun.
void ConsoleUi::prescanStep(std::string_view label, char letter) {
    // The name pre-scan prints its label once, before the first name file.
    if (letter == 0 || letter == '#') print("\n" + messages::prescan(label));
    if (letter != 0) print(std::string(1, letter));
}

void ConsoleUi::prescanHits(std::uint32_t hits) { print(messages::prescanHits(hits)); }

void ConsoleUi::volumeCount(std::string_view databaseName, int count) {
    if (count == -1) {
        printNoVolumes(databaseName);
    } else {
        printVolumeCount(databaseName, count);
    }
}

int ConsoleUi::chooseDrive(const DrivePrompt& prompt) {
    print(format("\nDataBase : %s に登録するディスクをディスク装置に入れて下さい\n", prompt.databaseName.c_str()));
    print("用意ができたら，そのディスク装置のドライブ名の文字を押して下さい\n");
    print("中止する場合は，ESCｷｰを押して下さい\n");
    if (prompt.defaultDrive) print(format("ドライブ %c: でよい場合は，CRｷｰを押して下さい\n", prompt.defaultDrive));
    // Waits until a key settles it: a letter is folded to upper case ('c' returns 'C'), CR counts
    // just when there is a default, and other keys are ignored without a message.
    for (;;) {
        int key = readKey();
        if (key == kEsc) return kEsc;
        if (key == kCr && prompt.defaultDrive) return prompt.defaultDrive;
        if (key >= 'A' && key <= 'Z') return key;
        if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    }
}

std::string ConsoleUi::promptLine(const LinePrompt& prompt) {
    print("\n");
    for (const std::string& line : prompt.lines) print(line + "\n");
    print(prompt.prompt);
    return readLine(prompt.capacity);
}

void ConsoleUi::printNoVolumes(std::string_view databaseName) {
    print("\n" + std::string(messages::kDatabasePrefix) + messages::noVolumes(databaseName) + "\n");
}

void ConsoleUi::printVolumeCount(std::string_view databaseName, int count) {
    print("\n" + std::string(messages::kDatabasePrefix) + messages::volumeCount(databaseName, count) + "\n");
}

}  // namespace mox
