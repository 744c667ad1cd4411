// A console that answers from a script: keys and typed lines in the order the
// program asks for them. Everything written is kept for the assertions.
#pragma once

#include <deque>
#include <string>

#include "platform/console.h"

namespace mox::testing {

class ScriptedConsole : public platform::Console {
public:
    // Keys: each byte of `keys` is one key; "\r" is CR.
    ScriptedConsole& keys(std::string_view keys) {
        for (unsigned char c : keys) script_.push_back(Answer{false, static_cast<int>(c), {}});
        return *this;
    }
    ScriptedConsole& key(int code) {
        script_.push_back(Answer{false, code, {}});
        return *this;
    }
    ScriptedConsole& line(std::string text) {
        script_.push_back(Answer{true, 0, std::move(text)});
        return *this;
    }

    void write(std::string_view cp932) override { output += cp932; }
    void writeError(std::string_view cp932) override { errors += cp932; }

    int readKey() override {
        if (script_.empty()) return platform::kKeyEsc;  // end of input
        if (!script_.front().isLine) {
            int code = script_.front().key;
            script_.pop_front();
            return code;
        }
        mismatch += "readKey where a line was scripted\n";
        script_.pop_front();
        return platform::kKeyEsc;
    }

    int pollKey() override { return script_.empty() ? platform::kKeyEsc : readKey(); }

    std::string readLine(std::size_t capacity) override {
        if (script_.empty()) return {};
        if (script_.front().isLine) {
            std::string text = script_.front().line.substr(0, capacity - 1);
            script_.pop_front();
            return text;
        }
        mismatch += "readLine where a key was scripted\n";
        script_.pop_front();
        return {};
    }

    bool finished() const { return script_.empty(); }

    std::string output;
    std::string errors;  // what went to standard error
    std::string mismatch;

private:
    // A key or a typed line. Not a std::variant: GCC 12 at -O2 takes the
    // move of its string for a read of an uninitialised one
    // (-Wmaybe-uninitialized), and the tests build with -Werror.
    struct Answer {
        bool isLine;
        int key;
        std::string line;
    };
    std::deque<Answer> script_;
};

}  // namespace mox::testing
