// The console program's front end over the terminal: printed lines, the
// markers in reverse video, single keys and the yes/no and choice prompts.
#pragma once

#include "console/console_ui.h"
#include "core/settings/settings.h"
#include "platform/console.h"

namespace mox {

class ConsoleFrontEnd : public ConsoleUi {
public:
    explicit ConsoleFrontEnd(platform::Console& console) : console_(console) {}

    void print(std::string_view cp932) override;
    void report(Marker marker, std::string_view text) override;
    int readKey() override;
    int pollKey() override;
    int askDefaultYes(std::string_view question) override;
    int askDefaultNo(std::string_view question) override;
    int choose(std::string_view question, std::initializer_list<std::string_view> choices) override;
    std::string readLine(std::size_t capacity) override;

    // The output routing with the viewer, print and editor commands of the
    // settings given to useSettings (the defaults until then).
    void routeReport(std::string_view verb, std::string_view resultFile) override;

    // The settings of the running program; they must outlive this object.
    void useSettings(const Settings* settings) { settings_ = settings; }

    // The marker as the console writes it: ESC [7m, the marker, ESC [0m.
    static std::string reverseMarker(Marker marker);

private:
    int readUpperKey();
    platform::Console& console_;
    const Settings* settings_ = nullptr;
};

}  // namespace mox
