// A console front end with no user: everything the console would print goes
// into one text (the markers without their escape sequences), every
// question gets its default answer, every key is Esc.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console_ui.h"

namespace mox::testing {

class RecordingFrontEnd : public ConsoleUi {
public:
    void print(std::string_view text) override { log += text; }
    void report(Marker marker, std::string_view text) override {
        log += markerText(marker);
        log += "　";
        log += text;
    }
    int readKey() override { return kEsc; }
    int pollKey() override { return 0; }
    int askDefaultYes(std::string_view) override { return kYes; }
    int askDefaultNo(std::string_view) override { return kNo; }
    int choose(std::string_view, std::initializer_list<std::string_view>) override { return kNo; }
    std::string readLine(std::size_t) override { return {}; }
    void routeReport(std::string_view, std::string_view) override {}
    std::string log;
};

}  // namespace mox::testing
