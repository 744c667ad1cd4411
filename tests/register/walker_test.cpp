#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/console_front_end.h"
#include "core/register/label.h"
#include "core/register/walker.h"
#include "register/fake_disk.h"
#include "support/scripted_console.h"

namespace mox::registration {
namespace {

using testing::FakeDisk;
using testing::FakeDrive;

class WalkerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a scratch
    // directory or a reserved work buffer.
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        settings_.databaseName = scratch_.path() + "/DB";
        ASSERT_TRUE(work_.reserve());
    }

    // Walks the disk into a fresh index as volume 0; the printed lines.
    std::string walk(bool openArchives = false) {
        console_.output.clear();
        {
            store::OpenFileTable files(settings_.databaseName, work_, ui_);
            EXPECT_TRUE(files.openIndex(store::IndexMode::UpdateOrCreate));
            files.prepareCache();
            insertion_.volume = 0;
            insertion_.entryCounter = 0;
            FakeDrive drive(disk_);
            unread_ = UnreadParts();
            WalkContext context{drive, 'A', files, insertion_, settings_, ui_, openArchives, unread_};
            walkDrive(context);
            files.releaseCache();
        }
        return console_.output;
    }

    std::vector<std::string> index() { return testing::dumpIndex(settings_.databaseName, work_, ui_); }

    testing::ScratchDirectory scratch_;
    Settings settings_;
    WorkBuffer work_;
    store::Insertion insertion_;
    UnreadParts unread_;  // of the last walk
    FakeDisk disk_;
    mox::testing::ScriptedConsole console_;
    ConsoleFrontEnd ui_{console_};
};

// MAKEFILE is added after DOCS and must still come before anything in DOCS. IO.SYS, which has the
// system attribute, leaves neither a line nor an entry, while SECRET.DAT and the two directories
// that are merely hidden are treated like the rest. ONLY holds no files at any depth: its
// directories are announced but add nothing to the index.
TEST_F(WalkerTest, FilesOfADirectoryComeBeforeItsSubdirectoriesDepthFirst) {
    using platform::kAttrHidden;
    using platform::kAttrReadOnly;
    using platform::kAttrSystem;
    disk_.file("\\README.TXT", "text")
        .file("\\IO.SYS", "system", kAttrSystem | kAttrHidden | kAttrReadOnly)
        .file("\\SECRET.DAT", "hidden", kAttrHidden)
        .directory("\\DOCS\\")
        .file("\\MAKEFILE", "mk")
        .file("\\DOCS\\MEMO.TXT", "memo")
        .directory("\\DOCS\\SUB\\")
        .file("\\DOCS\\SUB\\A.C", "c")
        .directory("\\HIDDEN\\", kAttrHidden)
        .file("\\HIDDEN\\X.TXT", "x")
        .directory("\\.config\\", kAttrHidden)
        .file("\\.config\\.rc", "dot", kAttrHidden)
        .directory("\\ONLY\\")
        .directory("\\ONLY\\INNER\\")
        .directory("\\ONLY\\INNER\\DEEPEST\\");

    EXPECT_EQ(walk(),
              "Scan to A:\\\n"
              "Found README.TXT in A:\\\n"
              "Found SECRET.DAT in A:\\\n"
              "Found MAKEFILE in A:\\\n"
              "Scan to A:\\DOCS\\\n"
              "Found MEMO.TXT in A:\\DOCS\\\n"
              "Scan to A:\\DOCS\\SUB\\\n"
              "Found A.C in A:\\DOCS\\SUB\\\n"
              "Scan to A:\\HIDDEN\\\n"
              "Found X.TXT in A:\\HIDDEN\\\n"
              "Scan to A:\\.config\\\n"
              "Found .rc in A:\\.config\\\n"
              "Scan to A:\\ONLY\\\n"
              "Scan to A:\\ONLY\\INNER\\\n"
              "Scan to A:\\ONLY\\INNER\\DEEPEST\\\n");
    // Entries are numbered in the order of the "Found" lines, straight through from one directory
    // to the next; the skipped IO.SYS and the directories leave no gaps.
    EXPECT_EQ(index(), (std::vector<std::string>{
                           "0 0 README.TXT|\\||-1",
                           "1 0 SECRET.DAT|\\||-1",
                           "2 0 MAKEFILE|\\||-1",
                           "3 0 MEMO.TXT|\\DOCS\\||-1",
                           "4 0 A.C|\\DOCS\\SUB\\||-1",
                           "5 0 X.TXT|\\HIDDEN\\||-1",
                           "6 0 .rc|\\.config\\||-1",
                       }));
    EXPECT_EQ(insertion_.entryCounter, 7u);
}

// A comment line holds the name in 8 columns, the extension in columns 10 to 12 and the text from
// column 14. README.TXT has three matching lines and takes the first one of the -D file, which is
// searched before _.hi. Long lines are cut into pieces of at most 127 bytes, and a piece is
// matched like a line of its own: the 127 "x" fill one piece, so NOTES begins the next and is
// found.
TEST_F(WalkerTest, CommentFilesGiveTheEarliestMatchingLine) {
    settings_.commentFileName = "COMMENT.TXT";
    // "x" and 57 double-byte characters: one byte more than a piece holds.
    std::string kanji;
    // With the 13 columns before the text, the line has 13 + 1 + 57 * 2 = 128 bytes. Only 56 of
    // the characters fit in 127, which leaves a piece of 126 bytes.
    for (int i = 0; i < 57; ++i) kanji += "漢";
    disk_.file("\\README.TXT")
        .file("\\README")
        .file("\\MAKEFILE")
        .file("\\SHORT.TX")
        .file("\\EXACT.TXT")
        .file("\\NOTES.TXT")
        .file("\\LAST.TXT")
        .file("\\GONE.TXT")
        .file("\\KANJI.TXT")
        .file("\\COMMENT.TXT",
              "README   TXT from the -D file\r\n"
              "README   TXT second line of the -D file\r\n")
        .file("\\_.hi",
              "README   TXT from _.hi\n"
              "\n"
              "MAKEFILE TXT not for a file without extension\n"
              "MAKEFILE     build rules\n"
              "SHORT    TX\n"
              "EXACT    TXT\n" +
                  std::string(127, 'x') + "NOTES    TXT the rest of a long line\n" +
                  "KANJI    TXT x" + kanji + "\n" +
                  "LAST     TXT last line\x1a"
                  "GONE     TXT after the end of the text\n");
    walk();

    std::vector<std::string> expected = {
        "README.TXT|\\|from the -D file",
        "README|\\|",
        "MAKEFILE|\\|build rules",
        "SHORT.TX|\\|",
        "EXACT.TXT|\\|",
        "NOTES.TXT|\\|the rest of a long line",
        "LAST.TXT|\\|last line",
        "GONE.TXT|\\|",
    };
    std::vector<std::string> entries = index();
    // Nine files and the two comment files, which are registered like others. The assertion must
    // be fatal, because the lines below index into the vector.
    ASSERT_EQ(entries.size(), 11u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i], std::to_string(i) + " 0 " + expected[i] + "|-1");
    }
    // The piece ends before the character that does not fit; the stored
    // comment holds 79 bytes, again at a character boundary.
    std::string kanjiComment = "x" + kanji.substr(0, 56 * 2);
    EXPECT_NE(console_.output.find("Found KANJI.TXT in A:\\\n      " + kanjiComment + "\n"), std::string::npos);
    // Here 79 bytes are the "x" and 39 whole characters, 1 + 39 * 2, so the cut falls between
    // characters without dropping a further byte.
    EXPECT_EQ(entries[8], "8 0 KANJI.TXT|\\|" + kanjiComment.substr(0, 79) + "|-1");
    // Both files are read once for the whole directory, not once for every file looked up.
    EXPECT_EQ(disk_.commentReads, (std::vector<std::string>{"\\COMMENT.TXT", "\\_.hi"}));
}

TEST_F(WalkerTest, CommentsBelongToTheirOwnDirectory) {
    disk_.file("\\README.TXT")
        .file("\\_.hi", "README   TXT root\n")
        .directory("\\SUB\\")
        .file("\\SUB\\README.TXT")
        .directory("\\SUB\\DEEP\\")
        .file("\\SUB\\DEEP\\README.TXT")
        .file("\\SUB\\DEEP\\_.hi", "README   TXT deep\n");
    std::string output = walk();
    EXPECT_EQ(output,
              "Scan to A:\\\n"
              "Found README.TXT in A:\\\n"
              "      root\n"
              "Found _.hi in A:\\\n"
              "Scan to A:\\SUB\\\n"
              "Found README.TXT in A:\\SUB\\\n"
              "Scan to A:\\SUB\\DEEP\\\n"
              "Found README.TXT in A:\\SUB\\DEEP\\\n"
              "      deep\n"
              "Found _.hi in A:\\SUB\\DEEP\\\n");
    // A directory without a comment file is not asked for one: its
    // listing shows that it has none.
    EXPECT_EQ(disk_.commentReads, (std::vector<std::string>{"\\_.hi", "\\SUB\\DEEP\\_.hi"}));
}

TEST_F(WalkerTest, EachDirectoryIsListedOnceAndItsCommentFilesFoundInTheListing) {
    using platform::kAttrHidden;
    using platform::kAttrSystem;
    settings_.commentFileName = "descript.ion";
    // As DOS opens a file: the name as written first, else one that differs
    // only in the case of its letters; a system or hidden comment file is
    // read like any other, though it is not registered.
    disk_.file("\\A.TXT")
        .file("\\_.HI", "A        TXT from _.HI\n")
        .file("\\_.hi", "A        TXT from _.hi\n")
        .directory("\\SUB\\")
        .file("\\SUB\\B.TXT")
        .file("\\SUB\\_.HI", "B        TXT from SUB\\_.HI\n", kAttrSystem | kAttrHidden)
        .file("\\SUB\\DESCRIPT.ION", "B        TXT from the -D file\n")
        .directory("\\SUB\\EMPTY\\")
        .directory("\\NOTES\\")
        .directory("\\NOTES\\_.hi\\")  // a directory of that name is no comment file
        .file("\\NOTES\\C.TXT");
    walk();
    // "_.HI" is listed first, yet the exact spelling "_.hi" wins in the root. In SUB both names
    // are found only by ignoring case, and the -D file takes precedence for B.TXT.
    EXPECT_EQ(index(), (std::vector<std::string>{
                           "0 0 A.TXT|\\|from _.hi|-1",
                           "1 0 _.HI|\\||-1",
                           "2 0 _.hi|\\||-1",
                           "3 0 B.TXT|\\SUB\\|from the -D file|-1",
                           "4 0 DESCRIPT.ION|\\SUB\\||-1",
                           "5 0 C.TXT|\\NOTES\\||-1",
                       }));
    // The root has no -D file, so no read is tried for it, and the directory named _.hi causes
    // none in NOTES.
    EXPECT_EQ(disk_.commentReads,
              (std::vector<std::string>{"\\_.hi", "\\SUB\\DESCRIPT.ION", "\\SUB\\_.HI"}));
    // One search per directory serves for files, subdirectories and comment files alike; a second
    // pass over a directory would show up here as a repeated path.
    EXPECT_EQ(disk_.searched,
              (std::vector<std::string>{"\\", "\\SUB\\", "\\SUB\\EMPTY\\", "\\NOTES\\", "\\NOTES\\_.hi\\"}));
}

TEST_F(WalkerTest, ArchivesAreOpenedOnlyWhenAsked) {
    disk_.file("\\GAME.EXE", "MZ")
        .file("\\TOOL.COM", "\xe9")
        .file("\\DATA.LZH")
        .file("\\OLD.LZS")
        .file("\\pack.zip")
        .file("\\OLD.ARC")
        .file("\\X.PAK")
        .file("\\NOTE.TXT")
        .directory("\\SUB\\")
        .file("\\SUB\\IN.ZIP");

    walk(false);
    // The list of opened archives is never cleared between the walks, so it has to be empty here
    // for the check after the second walk to show that walk alone.
    EXPECT_TRUE(disk_.opened.empty());
    EXPECT_EQ(index().size(), 9u);

    walk(true);
    // Programs count as archives too, by their .EXE and .COM extensions, and lower case is
    // accepted. NOTE.TXT is left alone.
    EXPECT_EQ(disk_.opened, (std::vector<std::string>{"\\GAME.EXE", "\\TOOL.COM", "\\DATA.LZH", "\\OLD.LZS",
                                                      "\\pack.zip", "\\OLD.ARC", "\\X.PAK", "\\SUB\\IN.ZIP"}));
}

TEST_F(WalkerTest, LongPathsAreWalkedWholeAndStoredCut) {
    std::string name;
    for (int i = 0; i < 10; ++i) name += "階";  // 20 bytes
    std::string path = "\\";
    for (int level = 0; level < 4; ++level) {
        path += name + "\\";
        disk_.directory(path);
    }
    disk_.file(path + "F.TXT");
    std::string output = walk();
    EXPECT_NE(output.find("Found F.TXT in A:" + path + "\n"), std::string::npos);
    // Four levels of 20 bytes and a backslash, plus the root: 4 * 21 + 1 = 85. The cut below
    // relies on this length.
    ASSERT_EQ(path.size(), 85u);
    // 79 bytes would end inside a character: the text stops before it.
    std::string stored = path.substr(0, 78);
    EXPECT_EQ(index(), (std::vector<std::string>{"0 0 F.TXT|" + stored + "||-1"}));
}

// An index with room for two more entries: the third file is refused, said
// once; the rest of the walk only counts and prints nothing, and its end
// tells how many files were left out.
TEST_F(WalkerTest, AFullIndexIsToldOnceWithTheCountOfFilesLeftOut) {
    {
        // The stream must be closed before walk() opens the same file, hence the block; otherwise
        // some records could still sit in its buffer.
        std::ofstream out(settings_.databaseName + ".IDX", std::ios::binary);
        // The length is given because the literal begins with a NUL and would otherwise make an
        // empty string. A record is 2 + 18 = 20 bytes.
        const std::string other = std::string("\x00\x09", 2) + std::string(18, '\0');
        for (int i = 0; i < 65533; ++i) out << other;
    }
    disk_.file("\\A.TXT")
        .file("\\B.TXT")
        .file("\\C.TXT")
        .file("\\D.ZIP", "PK")
        .directory("\\SUB\\")
        .file("\\SUB\\E.TXT")
        .file("\\SUB\\F.TXT");
    // C.TXT is announced before its insertion fails. It counts among the 4 left out, with D.ZIP,
    // E.TXT and F.TXT, and SUB is walked without its "Scan to" line.
    EXPECT_EQ(walk(true),
              "Scan to A:\\\n"
              "Found A.TXT in A:\\\n"
              "Found B.TXT in A:\\\n"
              "Found C.TXT in A:\\\n"
              "\x1b[7m★エラー★\x1b[0m　索引が登録できませんでした\n"
              "\x1b[7m★エラー★\x1b[0m　索引が一杯なので，4 個のファイルは登録されていません\n");
    EXPECT_EQ(insertion_.entryCounter, 2u);
    // Archives were asked for, but D.ZIP comes after the refusal and is not opened.
    EXPECT_TRUE(disk_.opened.empty());
}

// The root is announced before the drive is found not ready, and README.TXT must not turn up.
TEST_F(WalkerTest, ADriveThatIsNotReadyGivesTheRootOnly) {
    disk_.file("\\README.TXT");
    disk_.ready = false;
    EXPECT_EQ(walk(), "Scan to A:\\\n");
    EXPECT_TRUE(index().empty());
}

using platform::DriveStatus;
using Paths = std::vector<std::string>;

// A directory that cannot be read on, one that cannot be read at all, a
// comment file that fails half way: each is noted with its path, what was
// read before the failure is registered, the walk goes on with the rest,
// and the lines shown are those of the entries registered, no more.
TEST_F(WalkerTest, PartsThatCannotBeReadAreNotedAndWhatWasReadIsRegistered) {
    const std::string comments = "A        TXT the first line\n"
                                 "LATER    TXT never read\n";
    disk_.file("\\A.TXT")
        .file("\\LATER.TXT")
        .file("\\_.hi", comments)
        .failReads("\\_.hi", comments.find("LATER"), DriveStatus::Unreadable)
        .directory("\\DOCS\\")
        .file("\\DOCS\\MEMO.TXT")
        .file("\\DOCS\\LOST.TXT")
        .directory("\\DOCS\\SUB\\")
        .file("\\DOCS\\SUB\\DEEP.TXT")
        // ".", ".." and MEMO.TXT; LOST.TXT and SUB stand in the damage.
        .failListing("\\DOCS\\", DriveStatus::Damaged, 3)
        .directory("\\LOCKED\\")
        .file("\\LOCKED\\SECRET.TXT")
        .failListing("\\LOCKED\\", DriveStatus::Unreadable)
        .directory("\\NEXT\\")
        .file("\\NEXT\\X.TXT")
        .file("\\NEXT\\_.hi", "X        TXT fine\n");

    EXPECT_EQ(walk(),
              "Scan to A:\\\n"
              "Found A.TXT in A:\\\n"
              "      the first line\n"
              "Found LATER.TXT in A:\\\n"
              "Found _.hi in A:\\\n"
              "Scan to A:\\DOCS\\\n"
              "Found MEMO.TXT in A:\\DOCS\\\n"
              "Scan to A:\\LOCKED\\\n"
              "Scan to A:\\NEXT\\\n"
              "Found X.TXT in A:\\NEXT\\\n"
              "      fine\n"
              "Found _.hi in A:\\NEXT\\\n");
    EXPECT_EQ(index(), (Paths{
                           "0 0 A.TXT|\\|the first line|-1",
                           "1 0 LATER.TXT|\\||-1",
                           "2 0 _.hi|\\||-1",
                           "3 0 MEMO.TXT|\\DOCS\\||-1",
                           "4 0 X.TXT|\\NEXT\\|fine|-1",
                           "5 0 _.hi|\\NEXT\\||-1",
                       }));
    EXPECT_EQ(unread_.directories, (Paths{"A:\\DOCS\\", "A:\\LOCKED\\"}));
    EXPECT_EQ(unread_.commentFiles, (Paths{"A:\\_.hi"}));
    EXPECT_TRUE(unread_.archives.empty());
    EXPECT_FALSE(unread_.label);  // the registration's to fill
    EXPECT_EQ(unread_.count(), 3u);
}

// The root: the "0 entries registered" of a disk that could not be
// read is a part not read; a drive that is not ready is none, for nothing
// of it is read (its registration is refused before the walk).
TEST_F(WalkerTest, ARootThatCannotBeReadIsNotedAsTheDriveItself) {
    struct Case {
        const char* what;
        bool ready;
        DriveStatus status;
        std::size_t readable;
        std::size_t entries;
        Paths unread;
    };
    const Case cases[] = {
        {"I/O error at its open", true, DriveStatus::Unreadable, 0, 0, {"A:\\"}},
        {"damaged after its first entry", true, DriveStatus::Damaged, 1, 1, {"A:\\"}},
        {"gone since the drive was opened", true, DriveStatus::NotFound, 0, 0, {"A:\\"}},
        {"a drive that is not ready", false, DriveStatus::NotFound, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk_ = FakeDisk();
        std::remove((settings_.databaseName + ".IDX").c_str());
        disk_.file("\\A.TXT").file("\\B.TXT").failListing("\\", c.status, c.readable);
        disk_.ready = c.ready;
        EXPECT_TRUE(walk().starts_with("Scan to A:\\\n"));
        EXPECT_EQ(index().size(), c.entries);
        EXPECT_EQ(unread_.directories, c.unread);
        EXPECT_EQ(unread_.any(), !c.unread.empty());
    }
}

// A comment file that is not there is no failure; one that is there and
// cannot be opened is, as is the -D file; the walk reads on.
TEST_F(WalkerTest, ACommentFileThatCannotBeOpenedIsNotedAMissingOneIsNot) {
    settings_.commentFileName = "DESCRIPT.ION";
    disk_.file("\\A.TXT")
        .file("\\DESCRIPT.ION", "A        TXT from the -D file\n")
        .failOpen("\\DESCRIPT.ION", DriveStatus::Unreadable)
        .file("\\_.hi", "A        TXT from _.hi\n")
        .directory("\\SUB\\")
        .file("\\SUB\\B.TXT")
        .file("\\SUB\\_.hi", "B        TXT damaged\n")
        .failReads("\\SUB\\_.hi", 0);
    walk();
    EXPECT_EQ(index()[0], "0 0 A.TXT|\\|from _.hi|-1");
    EXPECT_EQ(unread_.commentFiles, (Paths{"A:\\DESCRIPT.ION", "A:\\SUB\\_.hi"}));
    EXPECT_TRUE(unread_.directories.empty());
}

// A label that cannot be read is the disk's error, not a disk without a
// label (which would be given a generated one).
TEST(ReadLabel, ALabelThatCannotBeReadIsToldFromNoLabel) {
    struct Case {
        const char* what;
        std::optional<DriveStatus> failure;
        bool labelled;
        LabelRead read;
    };
    const Case cases[] = {
        {"a label", std::nullopt, true, LabelRead::Found},
        {"no label", std::nullopt, false, LabelRead::None},
        {"an I/O error in the root", DriveStatus::Unreadable, true, LabelRead::Unreadable},
        {"a damaged root", DriveStatus::Damaged, true, LabelRead::Unreadable},
        {"a root that is not there", DriveStatus::NotFound, true, LabelRead::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk;
        if (c.labelled) disk.setLabel("DISK01");
        if (c.failure) disk.failLabel(*c.failure);
        FakeDrive drive(disk);
        store::CurrentDisk current;
        current.label = "OLD";
        EXPECT_EQ(readLabel(drive, current), c.read);
        EXPECT_EQ(current.label, c.read == LabelRead::Found ? "DISK01" : "");
    }
    // Not ready: no label, as every drive that is not ready.
    FakeDisk absent;
    absent.setLabel("DISK01").ready = false;
    FakeDrive drive(absent);
    store::CurrentDisk current;
    EXPECT_EQ(readLabel(drive, current), LabelRead::None);
}

// An empty result stands both for a name without a line and for a line without text. In the Ctrl-Z
// case the literal is split because "A" is a hexadecimal digit and would be taken into the escape.
// A name of more than 8 letters matches nothing, not even a line with its first 8.
TEST(CommentList, DosTextLines) {
    struct Case {
        const char* what;
        std::string text;
        const char* file;
        const char* comment;
    } cases[] = {
        {"LF", "A        TXT one\nB        TXT two\n", "B.TXT", "two"},
        {"CR LF", "A        TXT one\r\nB        TXT two\r\n", "B.TXT", "two"},
        {"no final line end", "A        TXT one", "A.TXT", "one"},
        {"columns 9 and 13 hold anything", "A       xTXTyone", "A.TXT", "one"},
        {"line ends before column 14", "A        TXT", "A.TXT", ""},
        {"name part must match whole", "AB       TXT one", "A.TXT", ""},
        {"a long name matches nothing", "LONGNAME TXT one", "LONGNAMES.TXT", ""},
        {"Ctrl-Z ends the text", "\x1a" "A        TXT one\n", "A.TXT", ""},
        {"spaces in the extension", "A" + std::string(12, ' ') + "one\n", "A", "one"},
        {"case counts", "readme   txt one\n", "README.TXT", ""},
    };
    for (const Case& c : cases) {
        CommentList list;
        ASSERT_TRUE(list.addFileText(c.text));
        EXPECT_EQ(list.commentFor(c.file), c.comment) << c.what;
    }
}

// The front end passes the text on unchanged, leading spaces included, and adds the line end
// itself.
TEST(ConsoleProgress, AnArchiveMemberLine) {
    mox::testing::ScriptedConsole console;
    ConsoleFrontEnd ui(console);
    ui.logLine("    - README.TXT in \\SUB\\ ARC.LZH DOCS\\");
    EXPECT_EQ(console.output, "    - README.TXT in \\SUB\\ ARC.LZH DOCS\\\n");
}

}  // namespace
}  // namespace mox::registration
