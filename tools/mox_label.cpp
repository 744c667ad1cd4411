// mox-label X:NAME (MOX-LABEL.EXE on Windows): writes the volume label of a
// drive that the drive map assigns, a FAT disk image or a host directory,
// the way DOS's LABEL writes that of a real disk. The label step of the
// registration runs it through the command interpreter.
//
// mox-label --help and mox-label --version (the whole first word only)
// print the usage text or the version and end with 0.
//
// Exit status: 0 written, 1 usage or a label that DOS would refuse, 2 the
// letter is not assigned, 3 the disk cannot be written, 4 its root
// directory has no free entry, 5 the image holds no volume that can be
// read, 6 any other failure.
#include <string>
#include <string_view>
#include <vector>

#include "core/version.h"
#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/drive.h"
#include "platform/host.h"

namespace {

using namespace mox;
using namespace mox::platform;

enum ExitStatus { kWritten = 0, kUsage = 1, kNotMapped = 2, kReadOnly = 3, kRootFull = 4, kDamaged = 5, kFailed = 6 };

constexpr std::size_t kLabelBytes = 11;

void say(std::string_view cp932) { hostConsole().write(cp932); }

void printUsage() {
    say("使い方: mox-label X:ラベル名\n"
        "ドライブ X: に割り当てたディスクイメージかディレクトリのボリュームラベルを書き換えます\n");
}

int usage() {
    printUsage();
    return kUsage;
}

// The characters that LABEL refuses: those that a file name cannot hold,
// and the dot, which would split the label when it is read back in the
// form of a file name.
bool refusedInLabel(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::string_view("*?/\\|.,;:+=[]<>\"").find(static_cast<char>(c)) !=
                                        std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess();
    std::vector<std::string> arguments = programArguments(argc, argv);
    // Only as the whole first word: "mox-label A:--HELP" is a label.
    if (arguments.size() > 1 && arguments[1] == "--help") {
        printUsage();
        say("mox-label --help     ･･･ この使い方を表示する\n"
            "mox-label --version  ･･･ 版数を表示する\n");
        return 0;
    }
    if (arguments.size() > 1 && arguments[1] == "--version") {
        say(std::string("mox-label (MOX Ver ") + kVersion + ")" + kMakersNotice + "\nMIT License\n");
        return 0;
    }
    // Like LABEL, the rest of the command line is the label, blanks and all.
    std::string text;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) text.push_back(' ');
        text += arguments[i];
    }
    if (text.size() < 3 || text[1] != ':') return usage();
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return usage();

    std::string label = text.substr(2);
    upperCaseOutsideDoubleByte(label);
    for (std::size_t i = 0; i < label.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(label[i]);
        if (isLeadByte(c)) {
            ++i;
        } else if (refusedInLabel(c)) {
            say("★エラー★　ラベルに使えない文字があります: " + label + "\n");
            return kUsage;
        }
    }
    // LABEL keeps the first 11 bytes of a longer label, which is all that a
    // disk holds.
    label = cutAtCharacterBoundary(label, kLabelBytes);

    const std::string drive = std::string(1, letter) + ":";
    switch (writeMappedDriveLabel(letter, label)) {
    case LabelWrite::Written: return kWritten;
    case LabelWrite::NotMapped:
        say("★エラー★　" + driveNotReadyHint(letter) + "\n");
        return kNotMapped;
    case LabelWrite::ReadOnly:
        say("★エラー★　ドライブ " + drive + " のディスクには書き込めません\n");
        return kReadOnly;
    case LabelWrite::RootFull:
        say("★エラー★　ドライブ " + drive + " のルートディレクトリに空きがないのでラベルが書けません\n");
        return kRootFull;
    case LabelWrite::Damaged:
        say("★エラー★　ドライブ " + drive + " のディスクイメージが読めません\n");
        return kDamaged;
    case LabelWrite::Failed: break;
    }
    say("★エラー★　ドライブ " + drive + " にラベルが書けませんでした\n");
    // An image that is not opened at all (a journal beside it that was not
    // undone): the hint says why.
    if (!openDrive(letter)->ready()) say("★エラー★　" + driveNotReadyHint(letter) + "\n");
    return kFailed;
}
