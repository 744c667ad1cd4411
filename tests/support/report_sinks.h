// Report sinks for the tests: the texts kept in memory, or written as they
// are into a stream the test owns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/search/report_format.h"

namespace mox::testing {

class StringSink : public search::ReportSink {
public:
    explicit StringSink(search::HeaderForm form = search::HeaderForm::Window) : form_(form) {}
    bool begin() override { return true; }
    search::HeaderForm headerForm() const override { return form_; }
    void write(std::string_view piece) override { text += piece; }
    std::string text;

private:
    search::HeaderForm form_;
};

class FileSink : public search::ReportSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool begin() override { return true; }
    search::HeaderForm headerForm() const override { return search::HeaderForm::Console; }
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }

private:
    std::FILE* file_;
};

}  // namespace mox::testing
