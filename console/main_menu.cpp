/*
 * Starts the program and runs its menu. moxMain first deals with unknown words, command words,
 * --help and --version, then loads the configuration, lays the command line's options over it,
 * reserves the work buffer and hands settings, front end and buffer to MainMenu. MainMenu prints
 * the menu, reads a key and calls the matching dialogue until the user quits. The commands share
 * one Settings, one store state and one work buffer, so an option or database changed in the menu
 * applies to the commands after it.
 */
#include "console/main_menu.h"

#include "console/command_words.h"

#include "console/console_front_end.h"
#include "console/registration_dialogue.h"
#include "console/search_dialogue.h"
#include "console/volume_dialogues.h"
#include "core/settings/settings.h"
#include "core/store/rebuild.h"
#include "core/store/store_state.h"
#include "core/version.h"
#include "core/work_buffer.h"
#include "platform/cp932.h"
#include "platform/defaults.h"
#include "platform/host.h"
#include "platform/shell.h"

namespace mox {

namespace {

// Counts one byte beyond the text, so a typed line holds at most 79 bytes.
constexpr std::size_t kLineBufferSize = 80;
// A typed database path is taken whole: the host decides what it can open.
constexpr std::size_t kWholeLine = static_cast<std::size_t>(-1);
constexpr std::size_t kCurrentDirectoryMax = 78;

constexpr const char* kUsage[] = {
    "\nMOX [-F データベース名]\n",
    "    [-V 表示用コマンド名]\n",
    "    [-E 編集用コマンド名]\n",
    "    [-P 印刷用コマンド名]\n",
    "    [-D 追加するコメント格納ファイル名]\n",
    "    [-L 自動生成ラベルのプレフィクス名]\n",
    "    [-o]    ･･･ OASYSフロッピィを登録する時\n",
    "    [-O OASDIRのパス名]\n",
    "    [-A]    ･･･ 無条件にアーカイブ内ファイルを対象とする時\n",
    "    [-G]    ･･･ コメント検索でサブディレクトリ名も検索する時\n",
    "    [-?][-H]\n",
};

// The long options of today's programs, taken only as the whole first word:
// every other word goes to the DOS-style parser as it always did (a word
// that starts with "--" ends the options there).
constexpr const char* kLongHelp[] = {
    "MOX --help     ･･･ この使い方を表示する\n",
    "MOX --version  ･･･ 版数を表示する\n",
    "MOX --register [--no-archives] [--label-prefix P] [--update] [--write-labels]\n",
    "               [--database DB] パス...\n",
    "    ･･･ ディスクイメージかフォルダをメニューなしで登録する時\n",
    "MOX --wild パターン | --grep 文字列 | --comment 文字列\n",
    "               [--archives] [--directories] [--all] [--database DB]...\n",
    "MOX --volumes | --contents ラベル [--all] [--database DB]...\n",
    "    ･･･ 検索や一覧を標準出力に書く時\n",
    "    [--format text|tsv|json] ･･･ 一件一行の TSV か JSON Lines（UTF-8）で書く時\n",
    "MOX --duplicates [--archives] [--all] [--database DB]...\n",
    "    ･･･ 二枚以上のディスクにあるファイルを一覧する時\n",
    "MOX --extract ラベル パス [--to フォルダ] [--force] [--from 登録元]\n",
    "    ･･･ カタログのファイルを登録元のイメージかフォルダから取り出す時\n",
};

// Keys outside a to z pass unchanged, so the signs and kEsc can be cases of the same switch.
int upperKey(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// Holds references to the settings, front end and work buffer, which must outlive it and stay the
// caller's. Changes made in the menu go straight into the caller's settings, where the report
// routing also finds its commands.
class MainMenu {
public:
    MainMenu(Settings& settings, ConsoleFrontEnd& frontEnd, WorkBuffer& work)
        : settings_(settings), ui_(frontEnd), work_(work) {}

    void run() {
        for (;;) {
            printMenu();
            if (!runOneCommand()) return;
        }
    }

private:
    // Does more than print: it reads the current directory again and normalises the database name
    // before each command. runInterpreter relies on the directory saved here, and a name that
    // changeDatabase left empty passes through normaliseDatabaseName before a command can use it.
    void printMenu() {
        hostDirectory_ = platform::currentDirectoryText();
        normaliseDatabaseName(settings_, platform::defaultDatabaseName());
        ui_.print("\n***  ");
        ui_.print(format("MOX Ver %s", kVersion));
        ui_.print(kMakersNotice);
        ui_.print("  ***\n\n");
        ui_.print(format("Current Dir : %s  DataBase : %s\n",
                         cutAtCharacterBoundary(hostDirectory_, kCurrentDirectoryMax).c_str(),
                         settings_.databaseName.c_str()));
        ui_.print("\nL)ist    V)olume     G)rep scan  W)ild scan  !)Dos  Q)uit\n");
        ui_.print(settings_.oasys ? "A)dd     O)ASYS add  D)elete     C)leanup\n"
                                  : "A)dd     D)elete     C)leanup\n");
        ui_.print("#)DB変更 -)ｵﾌﾟｼｮﾝ変更\n");
        ui_.print(": ");
    }

    // Reads keys until one is a command and runs it; false on quit.
    bool runOneCommand() {
        for (;;) {
            int typed = ui_.readKey();
            // The key is also kept as typed, since editOptions echoes it ('-' or '/'); the switch
            // works on the upper-case form. An unmatched key breaks out of the switch and the loop
            // reads the next one, without printing the menu again.
            switch (upperKey(typed)) {
                case 'L':
                    ui_.print("List\n");
                    console::listVolumeCommand(settings_, store_, work_, ui_);
                    return true;
                case 'V':
                    ui_.print("Volume\n");
                    console::volumeListReport(settings_, store_, work_, ui_);
                    return true;
                case 'G':
                    ui_.print("Grep scan\n");
                    console::runSearchDialogue(search::SearchKind::Grep, settings_, store_, work_, ui_);
                    return true;
                case 'W':
                    ui_.print("Wild scan\n");
                    console::runSearchDialogue(search::SearchKind::Wild, settings_, store_, work_, ui_);
                    return true;
                case 'A':
                    ui_.print("Add\n");
                    console::prepareDefaultDatabase(settings_);
                    registration::registerDisks(
                        console::menuRegistration(registration::RegistrationMode::Directory, settings_), settings_,
                        store_, work_, ui_, services_);
                    return true;
                case 'D':
                    ui_.print("Delete\n");
                    console::deleteVolumeCommand(settings_, store_, work_, ui_);
                    return true;
                case 'C':
                    ui_.print("Cleanup\n");
                    cleanup();
                    return true;
                case 'O':
                    // Without the OASYS option the key is ignored, in step with printMenu, which
                    // then leaves the entry out.
                    if (!settings_.oasys) break;
                    ui_.print("add OASYS\n");
                    console::prepareDefaultDatabase(settings_);
                    registration::registerDisks(
                        console::menuRegistration(registration::RegistrationMode::Oasys, settings_), settings_, store_,
                        work_, ui_, services_);
                    return true;
                case '!': runInterpreter(); return true;
                case 'Q':
                case kEsc: ui_.print("Quit\n"); return false;
                case '#': changeDatabase(); return true;
                case '-':
                case '/': editOptions(typed); return true;
                default: break;
            }
        }
    }

    void cleanup() {
        std::string question = format("\n%s の再構成を行います，よろしいですか？", settings_.databaseName.c_str());
        // The question defaults to no, and the rebuild starts on kYes alone.
        if (ui_.askDefaultNo(question) == kYes) store::rebuildDatabase(settings_.databaseName, work_, ui_);
    }

    void runInterpreter() {
        ui_.print("Dos - EXIT で MOX に戻ります\n");
        platform::runInterpreter();
        // A change of directory made in the interpreter does not outlive it.
        platform::restoreCurrentDirectory(hostDirectory_);
    }

    void changeDatabase() {
        ui_.print("# DB変更\n");
        ui_.print("DataBase: ");
        // Kept before the name is cleared, so that takeDatabase can put it back if the new name is
        // refused. The paths below that return without a choice leave the name empty, and
        // printMenu normalises it next.
        const std::string previous = settings_.databaseName;
        settings_.databaseName.clear();
        std::string typed = ui_.readLine(kWholeLine);
        if (!typed.empty()) {
            takeDatabase(typed, previous);
            return;
        }
        // An empty line turns to the databases listed in the configuration file.
        std::vector<std::string> names = readDatabaseList(settings_.configurationPath);
        if (names.empty()) return;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ui_.print(format("%2d) -F %s\n", static_cast<int>(i + 1), names[i].c_str()));
        }
        ui_.print("No : ");
        int number = decimalValue(ui_.readLine(kLineBufferSize));
        // Numbers start at 1, so 2 picks names[1]; 0, a negative number or one beyond the list
        // ends the command.
        if (number < 1 || static_cast<std::size_t>(number) > names.size()) return;
        // The list is read again and may have changed while the user was typing, hence the second
        // range check: if 3 was chosen and two names remain, nothing is taken.
        names = readDatabaseList(settings_.configurationPath);
        if (static_cast<std::size_t>(number) <= names.size()) {
            takeDatabase(names[static_cast<std::size_t>(number) - 1], previous);
        }
    }

    // A name the host cannot open whole is refused, and the database stays
    // the one in use before.
    void takeDatabase(const std::string& name, const std::string& previous) {
        if (setOption(settings_, 'F', name)) return;
        ui_.failure(databaseNameRefused(name));
        settings_.databaseName = previous;
    }

    void printSwitch(bool on, const char* onText, const char* offText) { ui_.print(on ? onText : offText); }

    void printOptions() {
        ui_.print(format("\n-V \"%s\"\n-E \"%s\"\n-P \"%s\"\n", settings_.viewerCommand.c_str(),
                         settings_.editorCommand.c_str(), settings_.printCommand.c_str()));
        printSwitch(settings_.archives, "-A\n", "無効[-A]\n");
        printSwitch(settings_.directories, "-G\n", "無効[-G]\n");
        ui_.print(format("-L \"%s\"\n", settings_.labelPrefix.c_str()));
        ui_.print(format("-D \"%s\"\n", settings_.commentFileName.c_str()));
        printSwitch(settings_.oasys, "-o\n", "無効[-o]\n");
        ui_.print(format("-O \"%s\"\n", settings_.oasysTool.c_str()));
        ui_.print("\nｵﾌﾟｼｮﾝ文字（ESC,CRで終了）> ");
    }

    // Shows the options, then changes them key by key, each change going into the settings at
    // once. Esc keeps the changes made so far, just as CR does.
    void editOptions(int typed) {
        ui_.print(format("%c ｵﾌﾟｼｮﾝ変更\n", typed));
        printOptions();
        for (;;) {
            int key = ui_.readKey();
            if (key == kCr || key == kEsc) {
                ui_.print("\n");
                return;
            }
            int letter = upperKey(key);
            // Case counts for O alone: 'O' asks for the tool's path, 'o' flips the switch below.
            // So key is compared for it here, not letter, which would make both the same.
            if (letter == 'V' || letter == 'E' || letter == 'P' || letter == 'L' || letter == 'D' || key == 'O') {
                ui_.print(format("-%c  ", letter));
                ui_.print("引き数 > ");
                std::string value = ui_.readLine(kLineBufferSize);
                // An empty answer keeps the present value. The key is passed as typed, so a 'v'
                // arrives in lower case.
                if (!value.empty()) setOption(settings_, static_cast<char>(key), value);
            } else if (key == 'o') {
                settings_.oasys = !settings_.oasys;
                printSwitch(settings_.oasys, "-o\n", "無効[-o]\n");
            } else if (letter == 'A') {
                settings_.archives = !settings_.archives;
                printSwitch(settings_.archives, "-A\n", "無効[-A]\n");
            } else if (letter == 'G') {
                settings_.directories = !settings_.directories;
                printSwitch(settings_.directories, "-G\n", "無効[-G]\n");
            } else {
                continue;  // other keys are ignored without printing the list
            }
            printOptions();
        }
    }

    Settings& settings_;
    ConsoleFrontEnd& ui_;
    WorkBuffer& work_;
    // The current volume record, selected volume and current disk keep
    // their contents from one command to the next.
    store::StoreState store_;
    // The directory as the host names it, uncut, for the restore after "!".
    std::string hostDirectory_;
    // Built from ui_, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    const registration::DriveServices services_ = console::hostDriveServices(ui_);
};

}  // namespace

// Returns the program's exit status: 2 for an unknown word, the command's own status for command
// words, 0 after help, version or a normal quit, 1 for a refused database name or too little
// memory.
int moxMain(const std::vector<std::string>& arguments, platform::Console& console) {
    // A mistyped word starts nothing: a script never waits at a menu.
    if (console::refuseUnknownWord(arguments)) return 2;
    if (console::isCommandWord(arguments)) {
        return console::runCommandWords(arguments,
                                        platform::configurationPath(arguments.empty() ? std::string() : arguments[0]));
    }
    ConsoleFrontEnd ui(console);
    // Neither reads the configuration: they answer the same whatever it holds.
    const std::string firstWord = arguments.size() > 1 ? arguments[1] : std::string();
    if (firstWord == "--help") {
        for (const char* line : kUsage) ui.print(line);
        for (const char* line : kLongHelp) ui.print(line);
        ui.print(std::string(platform::defaultDatabaseHelp()) + "\n");
        return 0;
    }
    if (firstWord == "--version") {
        ui.print(format("MOX Ver %s", kVersion));
        ui.print(kMakersNotice);
        ui.print("\nMIT License\n");
        return 0;
    }

    Settings settings;
    // A database name that does not fit is the database named all the same:
    // no later F of the same source stands in for it, and no command runs.
    // The command line comes after the configuration: its F names the
    // database instead of a refused configuration line.
    std::optional<Failure> refused =
        loadSettings(settings, platform::configurationPath(arguments.empty() ? std::string() : arguments[0]));
    if (refused) ui.failure(*refused);
    // The report routing runs the viewer, print and editor commands in force
    // when a report ends, option editor changes included.
    ui.useSettings(&settings);

    MoxCommandLine commandLine(arguments);
    bool commandLineRefused = false;
    for (;;) {
        MoxCommandLine::Item item = commandLine.next();
        if (item.kind == MoxCommandLine::Item::End) break;
        // An unknown option is reported on standard error and skipped; by itself it does not keep
        // the menu from starting.
        if (item.kind == MoxCommandLine::Item::Unknown) {
            console.writeError(format("MOX : %sというオプションはありません\n", item.word.c_str()));
            continue;
        }
        // Help ends the program at once with 0, even after a refused database name; the words
        // after it are not read.
        if (item.letter == '?' || item.letter == 'h' || item.letter == 'H') {
            for (const char* line : kUsage) ui.print(line);
            return 0;
        }
        const bool database = item.letter == 'F' || item.letter == 'f';
        // After one refused F on the command line, later ones are skipped. With a refused
        // configuration line, "-F GOOD" clears refused and the start goes on; with "-F BAD -F
        // GOOD" the second is passed over, refused stays set and the status is 1.
        if (commandLineRefused && database) continue;
        if (!setOption(settings, item.letter, item.value)) {
            refused = databaseNameRefused(item.value.value_or(std::string()));
            ui.failure(*refused);
            commandLineRefused = true;
        } else if (database) {
            refused.reset();
        }
    }
    // Checked after the whole command line, so that an F there can still replace a refused
    // configuration line, and unknown options or a request for help further on still get their
    // answer.
    if (refused) return 1;

    WorkBuffer work;
    if (!work.reserve()) {
        ui.print("\n\n");
        ui.failure({FailureKind::OutOfMemory, {}});
        return 1;
    }
    // The menu object is a temporary, gone at the end of this statement, so it no longer refers to
    // the work buffer when release runs.
    MainMenu(settings, ui, work).run();
    work.release();
    return 0;
}

}  // namespace mox
