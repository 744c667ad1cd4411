// The console program's side of the front-end interface: printed lines, the
// markers in reverse video, single keys and the yes/no and choice prompts.
#pragma once

#include "core/frontend.h"
#include "core/settings/settings.h"
#include "platform/console.h"

namespace mox {

class ConsoleFrontEnd : public FrontEnd {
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
    void progressStart(std::string_view extension, std::uint32_t length) override;
    void progressStep(long position) override;
    void scanTo(std::string_view walkPath) override;
    void found(std::string_view fileName, std::string_view directory) override;
    void foundComment(std::string_view comment) override;
    void foundMember(std::string_view memberName, std::string_view directory, std::string_view archive) override;
    void registrationStage(std::string_view text) override;

    // The search (the scan's texts as the console prints them).
    void searchWithoutVolumes(std::string_view databaseName) override;
    void prescanStep(std::string_view label, char letter) override;
    void prescanHits(std::uint32_t hits) override;
    void passStart(std::uint32_t total, std::string_view verb) override;
    void passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) override;
    void searchEnd() override;
    void searchFoundNothing() override;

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
