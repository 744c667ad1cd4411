// A console that answers from a script: keys and typed lines in the order the
// program asks for them. Everything written is kept for the assertions.
#pragma once

#include <deque>
#include <string>
#include <variant>

#include "platform/console.h"

namespace mox::testing {

class ScriptedConsole : public platform::Console {
public:
    // Keys: each byte of `keys` is one key; "\r" is CR.
    ScriptedConsole& keys(std::string_view keys) {
        for (unsigned char c : keys) script_.push_back(static_cast<int>(c));
        return *this;
    }
    ScriptedConsole& key(int code) {
        script_.push_back(code);
        return *this;
    }
    ScriptedConsole& line(std::string text) {
        script_.push_back(std::move(text));
        return *this;
    }

    void write(std::string_view cp932) override { output += cp932; }

    int readKey() override {
        if (script_.empty()) return platform::kKeyEsc;  // end of input
        if (auto* k = std::get_if<int>(&script_.front())) {
            int code = *k;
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
        if (auto* l = std::get_if<std::string>(&script_.front())) {
            std::string text = l->substr(0, capacity - 1);
            script_.pop_front();
            return text;
        }
        mismatch += "readLine where a key was scripted\n";
        script_.pop_front();
        return {};
    }

    bool finished() const { return script_.empty(); }

    std::string output;
    std::string mismatch;

private:
    std::deque<std::variant<int, std::string>> script_;
};

}  // namespace mox::testing
