#include "console/output_routing.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/cp932.h"
#include "platform/defaults.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/shell.h"

namespace mox {

namespace {

constexpr std::size_t kFileNameLineSize = 80;
constexpr std::size_t kCopyBlock = 4096;

// True for an empty text as well, since the search then finds nothing.
bool isBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// Shows the command line and runs it. Without a command nothing runs: the
// file name alone would be taken as the command.
void runOnFile(const std::string& commandLine, std::string_view command, ConsoleUi& ui, const CommandRunner& run) {
    if (isBlank(command)) return;
    ui.print("\n" + commandLine + "\n");
    // A command that is not there is told in our words, not only the
    // interpreter's.
    if (platform::commandNotFound(run(commandLine))) {
        ui.print("\n");
        ui.report(Marker::Error, "コマンドが実行できません: " + std::string(command) + "\n");
    }
}

// Asked means that nothing was written and the question is put again; Done ends the dialogue, even
// after a reported failure.
enum class CopyOutcome { Asked, Done };

// The copy to a file of the user's. The result file is already in the
// host's text form, so its bytes are copied as they are.
CopyOutcome copyToFile(std::string_view resultFile, ConsoleUi& ui) {
    ui.print("\n出力するファイル名を指定して下さい（CRｷｰのみで中止）\n");
    ui.print("ファイル名: ");
    std::string target = ui.readLine(kFileNameLineSize);
    if (target.empty()) return CopyOutcome::Asked;
    if (platform::fileExists(target) &&
        ui.askDefaultNo("\n" + target + " はすでにあります．上書きしますか") != kYes) {
        return CopyOutcome::Asked;
    }

    const std::string source(resultFile);
    // The result file is ours: what stands in its place now, if not it, is
    // not copied out.
    std::unique_ptr<platform::File> in =
        platform::File::open(platform::toHostPath(source), platform::FileOpen::Read, platform::Links::Refuse);
    if (!in) {
        ui.failure({FailureKind::CannotOpen, source});
        return CopyOutcome::Done;
    }
    std::FILE* out = platform::openFile(target, "wb");
    if (!out) {
        ui.failure({FailureKind::CannotOpen, target});
        return CopyOutcome::Done;
    }
    char block[kCopyBlock];
    bool failed = false;
    for (std::uint64_t at = 0;;) {
        std::optional<std::size_t> got = in->readAt(at, block, sizeof block);
        if (!got) {
            failed = true;
            break;
        }
        if (*got == 0) break;
        if (std::fwrite(block, 1, *got, out) != *got) {
            failed = true;
            break;
        }
        at += *got;
    }
    in->close();
    if (std::fclose(out) != 0) failed = true;
    if (failed) ui.failure({FailureKind::CannotWrite, target});
    return CopyOutcome::Done;
}

}  // namespace

int runThroughInterpreter(std::string_view cp932CommandLine) { return platform::runCommandLine(cp932CommandLine); }

std::string commandOnFile(std::string_view command, std::string_view resultFile) {
    std::string line(command);
    line += " ";
    line += platform::quoteForInterpreter(resultFile);
    return line;
}

std::string printCommandOnFile(std::string_view printCommand, std::string_view resultFile) {
    if (equalsIgnoreCase(printCommand, "COPY")) {
        // The built-in text is itself the format string, with the quoted file name as its one
        // argument.
        const std::string builtIn(platform::builtInPrintFormat());
        return format(builtIn.c_str(), platform::quoteForInterpreter(resultFile).c_str());
    }
    return commandOnFile(printCommand, resultFile);
}

void routeResultFile(std::string_view verb, std::string_view resultFile, const Settings& settings, ConsoleUi& ui,
                     const CommandRunner& run) {
    const bool canEdit = !settings.editorCommand.empty();
    // A string_view need not end in a null, hence the explicit length.
    const std::string question = format("\n%.*sしたデータはどうしますか\n", static_cast<int>(verb.size()), verb.data());
    // Points to the command the next pass runs: the viewer at first, then whichever of viewer and
    // editor was chosen.
    const std::string* command = &settings.viewerCommand;
    bool runCommand = true;
    for (;;) {
        if (runCommand) runOnFile(commandOnFile(*command, resultFile), *command, ui, run);
        runCommand = true;
        ui.print(question);
        int choice = canEdit ? ui.choose("印刷(P)／出力(F)／表示(V)／編集(E)", {"Print", "File", "View", "Edit"})
                             : ui.choose("印刷(P)／出力(F)／表示(V)", {"Print", "File", "View"});
        switch (choice) {
            case 'P':
                runOnFile(printCommandOnFile(settings.printCommand, resultFile), settings.printCommand, ui, run);
                return;
            case 'F':
                if (copyToFile(resultFile, ui) == CopyOutcome::Done) return;
                // After a cancelled copy the question returns without running the viewer or editor
                // again.
                runCommand = false;
                break;
            case 'V': command = &settings.viewerCommand; break;
            case 'E': command = &settings.editorCommand; break;
            default: return;  // N, CR or ESC
        }
    }
}

}  // namespace mox
