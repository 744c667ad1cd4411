#include "console/console_front_end.h"

#include "console/output_routing.h"
#include "platform/cp932.h"

namespace mox {

namespace {
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kNormal = "\x1b[0m";
}  // namespace

std::string ConsoleFrontEnd::reverseMarker(Marker marker) {
    std::string text(kReverse);
    text += markerText(marker);
    text += kNormal;
    return text;
}

void ConsoleFrontEnd::print(std::string_view cp932) { console_.write(cp932); }

void ConsoleFrontEnd::report(Marker marker, std::string_view text) {
    std::string line = reverseMarker(marker);
    line += "　";
    line += text;
    console_.write(line);
}

int ConsoleFrontEnd::readKey() { return console_.readKey(); }

int ConsoleFrontEnd::pollKey() { return console_.pollKey(); }

int ConsoleFrontEnd::readUpperKey() {
    int key = console_.readKey();
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

int ConsoleFrontEnd::askDefaultYes(std::string_view question) {
    std::string prompt(question);
    prompt += "  [Yes]|No: ";
    console_.write(prompt);
    for (;;) {
        int key = readUpperKey();
        if (key == 'Y' || key == kCr) {
            console_.write("Yes\n");
            return kYes;
        }
        if (key == 'N' || key == kEsc) {
            console_.write("No\n");
            return kNo;
        }
    }
}

int ConsoleFrontEnd::askDefaultNo(std::string_view question) {
    std::string prompt(question);
    prompt += "  Yes|[No]: ";
    console_.write(prompt);
    for (;;) {
        int key = readUpperKey();
        if (key == 'N' || key == kCr || key == kEsc) {
            console_.write("No\n");
            return kNo;
        }
        if (key == 'Y') {
            console_.write("Yes\n");
            return kYes;
        }
    }
}

int ConsoleFrontEnd::choose(std::string_view question, std::initializer_list<std::string_view> choices) {
    std::string prompt(question);
    bool first = true;
    for (std::string_view choice : choices) {
        prompt += first ? "  " : "|";
        prompt += choice;
        first = false;
    }
    prompt += "|[No]: ";
    console_.write(prompt);
    for (;;) {
        int key = readUpperKey();
        // No comes first: a choice that begins with N cannot be chosen.
        if (key == 'N' || key == kCr || key == kEsc) {
            console_.write("No\n");
            return kNo;
        }
        for (std::string_view choice : choices) {
            if (!choice.empty() && static_cast<unsigned char>(choice[0]) == key) {
                std::string echo(choice);
                echo += "\n";
                console_.write(echo);
                return key;
            }
        }
    }
}

std::string ConsoleFrontEnd::readLine(std::size_t capacity) { return console_.readLine(capacity); }

void ConsoleFrontEnd::progressStart(std::string_view extension, std::uint32_t) {
    console_.write(format("\n\t\tCheck %.*s ...\r", static_cast<int>(extension.size()), extension.data()));
}

void ConsoleFrontEnd::progressStep(long position) { console_.write(format("\r%ld", position)); }

void ConsoleFrontEnd::scanTo(std::string_view walkPath) {
    std::string line = "Scan to ";
    line += walkPath;
    line += "\n";
    console_.write(line);
}

void ConsoleFrontEnd::found(std::string_view fileName, std::string_view directory) {
    std::string line = "Found ";
    line += fileName;
    line += " in ";
    line += directory;
    line += "\n";
    console_.write(line);
}

void ConsoleFrontEnd::foundComment(std::string_view comment) {
    std::string line = "      ";
    line += comment;
    line += "\n";
    console_.write(line);
}

void ConsoleFrontEnd::foundMember(std::string_view memberName, std::string_view directory, std::string_view archive) {
    std::string line = "    - ";
    line += memberName;
    line += " in ";
    line += directory;
    line += " ";
    line += archive;
    line += "\n";
    console_.write(line);
}

void ConsoleFrontEnd::registrationStage(std::string_view text) {
    std::string line = "\n";
    line += text;
    line += "\n";
    console_.write(line);
}

// The search.

void ConsoleFrontEnd::searchWithoutVolumes(std::string_view databaseName) {
    console_.write(format("\nDataBase : %.*s は存在しないか，何も登録されていません\n",
                          static_cast<int>(databaseName.size()), databaseName.data()));
}

void ConsoleFrontEnd::prescanStep(std::string_view label, char letter) {
    // The name pre-scan prints its label once, before the first name file.
    if (letter == 0 || letter == '#') {
        console_.write(format("\nデータの事前検索 : %.*s", static_cast<int>(label.size()), label.data()));
    }
    if (letter != 0) console_.write(format("%c", letter));
}

void ConsoleFrontEnd::prescanHits(std::uint32_t hits) {
    console_.write(format("  %lu Hit", static_cast<unsigned long>(hits)));
}

void ConsoleFrontEnd::passStart(std::uint32_t total, std::string_view verb) {
    console_.write(format("\n%lu件から%.*sします（ESCｷｰで中断）\n", static_cast<unsigned long>(total),
                          static_cast<int>(verb.size()), verb.data()));
}

void ConsoleFrontEnd::passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) {
    console_.write(format("\rScan: %lu/%lu  Print: %lu ", static_cast<unsigned long>(read),
                          static_cast<unsigned long>(total), static_cast<unsigned long>(written)));
}

void ConsoleFrontEnd::searchEnd() { console_.write("\n"); }

void ConsoleFrontEnd::searchFoundNothing() {
    console_.write("検索条件に合致する");
    console_.write("データがありません\n");
}

void ConsoleFrontEnd::routeReport(std::string_view verb, std::string_view resultFile) {
    if (settings_) {
        routeResultFile(verb, resultFile, *settings_, *this);
    } else {
        routeResultFile(verb, resultFile, defaultSettings(), *this);
    }
}

}  // namespace mox
