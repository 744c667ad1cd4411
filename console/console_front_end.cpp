/*
 * Puts the front end's output and prompts on the terminal through the Console it was given. The
 * prompts write their question, wait for a key they accept, and echo the chosen word, so the
 * screen shows the answer. Other keys are ignored without a sign. Report routing uses the running
 * program's settings when it has them.
 */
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
    // A pipe or a file gets the marker without its colours.
    std::string line = console_.showsColours() ? reverseMarker(marker) : std::string(markerText(marker));
    // No newline is added at the end; the caller puts one into the text if it wants one.
    line += "　";
    line += text;
    console_.write(line);
}

int ConsoleFrontEnd::readKey() { return console_.readKey(); }

int ConsoleFrontEnd::pollKey() { return console_.pollKey(); }

int ConsoleFrontEnd::readUpperKey() {
    int key = console_.readKey();
    // Folds only the letters a to z, so that "y" answers like "Y"; Enter, Esc and other codes pass
    // unchanged.
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

int ConsoleFrontEnd::askDefaultYes(std::string_view question) {
    std::string prompt(question);
    prompt += "  [Yes]|No: ";
    console_.write(prompt);
    for (;;) {
        int key = readUpperKey();
        // Enter takes the bracketed default, while Esc means No here too.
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
    // Choices "View" and "Edit" after "Show?" give "Show?  View|Edit|[No]: ".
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
            // The key is already in upper case, so a choice must begin with a capital to be
            // reachable. With "View" and "Edit", pressing e returns 'E'. Of two choices with the
            // same first letter, the earlier wins.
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

void ConsoleFrontEnd::routeReport(std::string_view verb, std::string_view resultFile) {
    // The pointer is null until useSettings is called, hence the defaults.
    if (settings_) {
        routeResultFile(verb, resultFile, *settings_, *this);
    } else {
        routeResultFile(verb, resultFile, defaultSettings(), *this);
    }
}

}  // namespace mox
