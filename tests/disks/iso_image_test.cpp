// CD-ROM images made by genisoimage, read as DOS reads them: Joliet's long
// names (and ISO names past 8.3) as 8.3 names, each file with its long name
// beside it, checked against what `isoinfo -J -l` lists; and the records
// that genisoimage writes only for files too big for a test (several
// extents) or never (an extended attribute record), patched into its
// images by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/encoding.h"
#include "disks/image_drive.h"
#include "support/fat_tools.h"

namespace mox::disks {

using namespace mox::platform;
namespace {

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

bool haveTools() { return std::system("command -v genisoimage >/dev/null && command -v isoinfo >/dev/null") == 0; }

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::uint32_t readLe32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// A name as the Joliet records spell it (UCS-2, big-endian): ASCII only.
std::string ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += {'\0', c};
    return out;
}

// One entry of a walk: its directory and name as DOS sees them, and the
// same path in long names (a component's long name where it has one).
struct Walked {
    std::string directory;      // "\\DIR-SU~1\\"
    std::string longDirectory;  // "\\dir-subdirs\\"
    DirectoryEntry entry;
};

void walk(Drive& drive, const std::string& directory, const std::string& longDirectory, std::vector<Walked>& out,
          std::vector<DriveStatus>* statuses = nullptr, int depth = 0) {
    ASSERT_LT(depth, 20);
    DirectoryListing listing = drive.list(directory);
    if (statuses) statuses->push_back(listing.status);
    for (const DirectoryEntry& e : listing.entries) {
        if (e.attributes & kAttrLabel || e.name == "." || e.name == "..") continue;
        out.push_back({directory, longDirectory, e});
        if (e.attributes & kAttrDirectory)
            walk(drive, directory + e.name + "\\", longDirectory + (e.longName.empty() ? e.name : e.longName) + "\\",
                 out, statuses, depth + 1);
    }
}
std::vector<Walked> walk(Drive& drive, std::vector<DriveStatus>* statuses = nullptr) {
    std::vector<Walked> out;
    walk(drive, "\\", "\\", out, statuses);
    return out;
}

// `isoinfo -l` (with -J: the Joliet tree) as "PATH|size" lines, directories
// ending with a backslash; isoinfo shows each character beyond ASCII as '_'.
std::vector<std::string> isoinfoListing(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    std::string directory;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            directory = line.substr(21);
            std::replace(directory.begin(), directory.end(), '/', '\\');
            continue;
        }
        if (line.size() < 10 || (line[0] != '-' && line[0] != 'd')) continue;
        std::string name = line.substr(line.find(']') + 3);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name == "." || name == "..") continue;
        std::istringstream fields(line.substr(0, line.find('[')));
        std::string mode, links, user, group, size;
        fields >> mode >> links >> user >> group >> size;
        out.push_back(directory + name + (line[0] == 'd' ? "\\" : "|" + size));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Our walk in isoinfo's terms: long names, each character beyond ASCII an
// '_', no version.
std::string asIsoinfoShows(const std::string& cp932) {
    std::string out;
    for (unsigned char c : fromCp932(cp932, Charset::Utf8))
        if (c < 0x80) out += static_cast<char>(c);
        else if (c >= 0xC0) out += '_';
    return out;
}
std::vector<std::string> asIsoinfoLists(const std::vector<Walked>& walked) {
    std::vector<std::string> out;
    for (const Walked& w : walked) {
        const std::string name = w.entry.longName.empty() ? w.entry.name : w.entry.longName;
        const bool directory = (w.entry.attributes & kAttrDirectory) != 0;
        out.push_back(asIsoinfoShows(w.longDirectory + name) +
                      (directory ? "\\" : "|" + std::to_string(w.entry.size)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What DOS can hold: 1 to 8 bytes, a dot and 1 to 3, no lower-case letter.
bool isDosForm(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t base = std::min(dot, name.size());
    if (base == 0 || base > 8 || (dot != std::string::npos && (name.size() - dot - 1 == 0 || name.size() - dot - 1 > 3)))
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (isLeadByte(c)) ++i;
        else if ((c >= 'a' && c <= 'z') || c == ' ' || (c == '.' && i != dot)) return false;
    }
    return true;
}

class IsoImageTest : public ::testing::Test, public mox::testing::FatWorkshop {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "genisoimage is not installed";
        createScratch();
    }
    void TearDown() override { removeScratch(); }

    std::unique_ptr<Drive> drive(const std::string& image) {
        auto d = openImageDrive(host(image));
        EXPECT_TRUE(d->ready()) << image;
        return d;
    }

    // Where the directory record named `name` (bytes as the record spells
    // them) starts, in the tree that starts at `from`: the first one.
    std::size_t recordOf(const std::string& image, const std::string& name, std::size_t from = 0) {
        for (std::size_t at = image.find(name, from); at != std::string::npos; at = image.find(name, at + 1)) {
            if (at >= 33 && static_cast<unsigned char>(image[at - 1]) == name.size() &&
                static_cast<unsigned char>(image[at - 33]) >= 33 + name.size())
                return at - 33;
        }
        ADD_FAILURE() << "no record of " << name.size() << " bytes";
        return 0;
    }

    // Where the records of the Joliet tree begin: its root's extent.
    std::size_t jolietRoot(const std::string& image) {
        for (std::size_t sector = 17; sector < 32; ++sector) {
            const std::size_t d = sector * 2048;
            if (image[d] == 2 && image.compare(d + 1, 5, "CD001") == 0) return readLe32(image, d + 156 + 2) * 2048;
        }
        ADD_FAILURE() << "no Joliet descriptor";
        return 0;
    }

    // A record made to say that its data starts a block later, behind an
    // extended attribute record of one block: its extent one block earlier.
    void addExtendedAttributes(const std::string& image, std::size_t record) {
        const std::string bytes = readFile(image);
        const std::uint32_t extent = readLe32(bytes, record + 2) - 1;
        patch(image, record + 1, "\x01");
        patch(image, record + 2, le32(extent) + be32(extent));
    }
};

// The names of the Joliet tree as DOS shows them: an 8.3 name upper-cased,
// every other name an alias unique in its directory with the name beside
// it, and the files of different directories in different directories.
TEST_F(IsoImageTest, JolietNamesBecomeDosNamesBesideTheirLongNames) {
    struct Entry {
        std::string path;      // as DOS sees it
        std::string longName;  // empty where the name is an 8.3 name
    };
    struct Case {
        const char* name;
        std::string make;  // the files under cd/
        std::vector<Entry> expected;  // some of the entries
    };
    const std::string deep = "dir-subdirs/dir-subdirs2/dir-subdirs3/dir-subdirs4/dir-subdirs5";
    const std::string deepDos = "\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\DIR-SU~1\\";
    const Case cases[] = {
        {"long names and names of 8.3",
         u8(u8"printf x >cd/long-joliet-file-name.textfile && printf xy >'cd/Long Name File.txt' && "
            u8"printf r >cd/readme.txt && printf m >cd/Makefile && printf t >cd/archive.tar.gz && "
            u8"printf j >cd/日本.txt && printf k >cd/会議の記録.txt && printf s >cd/ＳＪＩＳ全角.txt"),
         {{"\\LONG-J~1.TEX", "long-joliet-file-name.textfile"},
          {"\\LONGNA~1.TXT", "Long Name File.txt"},
          {"\\README.TXT", ""},
          {"\\MAKEFILE", ""},
          {"\\ARCHIV~1.GZ", "archive.tar.gz"},
          {"\\日本.TXT", ""},
          {"\\会議の~1.TXT", "会議の記録.txt"},
          {"\\ＳＪＩ~1.TXT", "ＳＪＩＳ全角.txt"}}},
        // The first eight characters alike, an 8.3 name that looks like an
        // alias, and two names that differ in case only.
        {"names alike",
         "printf 1 >cd/long-joliet-file-name.textfile && printf 2 >cd/long-joliet-file-name2.textfile && "
         "printf 3 >cd/long-joliet-file-name3.textfile && printf 4 >'cd/LONG-J~2.TEX' && "
         "printf 5 >cd/README.TXT && printf 6 >cd/readme.txt",
         {{"\\LONG-J~2.TEX", ""},
          {"\\LONG-J~1.TEX", "long-joliet-file-name.textfile"},
          {"\\LONG-J~3.TEX", "long-joliet-file-name2.textfile"},
          {"\\LONG-J~4.TEX", "long-joliet-file-name3.textfile"},
          {"\\README.TXT", ""},
          {"\\README~1.TXT", "readme.txt"}}},
        // Deep directories of long names, three of them ending alike.
        {"deep long directories",
         "mkdir -p cd/" + deep + "/dir-subdirs6a cd/" + deep + "/dir-subdirs6b cd/" + deep + "/dir-subdirs6c && " +
             "printf a >cd/" + deep + "/dir-subdirs6a/first-file.text && printf b >cd/" + deep +
             "/dir-subdirs6b/first-file.text && printf c >cd/" + deep + "/dir-subdirs6c/FILE.TXT && " +
             "mkdir 'cd/Program Files' && printf d >'cd/Program Files/program-notes.txt'",
         {{deepDos + "DIR-SU~1\\FIRST-~1.TEX", "first-file.text"},
          {deepDos + "DIR-SU~2\\FIRST-~1.TEX", "first-file.text"},
          {deepDos + "DIR-SU~3\\FILE.TXT", ""},
          {deepDos + "DIR-SU~2", "dir-subdirs6b"},
          {"\\PROGRA~1\\PROGRA~1.TXT", "program-notes.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sh("rm -rf cd cd.iso && mkdir cd && " + c.make +
                       " && genisoimage -quiet -input-charset utf-8 -J -o cd.iso cd"));
        std::vector<DriveStatus> statuses;
        std::vector<Walked> walked = walk(*drive("cd.iso"), &statuses);
        for (DriveStatus s : statuses) EXPECT_EQ(s, DriveStatus::Okay);

        // Every file and directory of isoinfo's listing, by its long name
        // (the case of a name of 8.3 is DOS's).
        auto upper = [](std::vector<std::string> lines) {
            for (std::string& line : lines) upperCaseOutsideDoubleByte(line);
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        EXPECT_EQ(upper(asIsoinfoLists(walked)), upper(isoinfoListing(output("isoinfo -J -l -i cd.iso"))));

        std::map<std::string, std::set<std::string>> namesOf;  // by directory, upper-cased
        std::set<std::string> directories{"\\"};
        std::map<std::string, std::string> longNameOf;
        for (const Walked& w : walked) {
            const std::string& name = w.entry.name;
            EXPECT_TRUE(isDosForm(name)) << w.directory << name;
            std::string upper = name;
            upperCaseOutsideDoubleByte(upper);
            EXPECT_TRUE(namesOf[w.directory].insert(upper).second) << w.directory << name << " twice";
            if (w.entry.attributes & kAttrDirectory) {
                // Each directory a text of its own, the walk's path to it.
                EXPECT_TRUE(directories.insert(w.directory + name + "\\").second) << w.directory << name;
            }
            longNameOf[w.directory + name] = w.entry.longName;
        }
        for (const Entry& e : c.expected) {
            auto found = longNameOf.find(e.path);
            if (found == longNameOf.end()) ADD_FAILURE() << e.path << " is not there";
            else EXPECT_EQ(found->second, e.longName) << e.path;
        }
        // Each file opens by the path that the walk gave it, with its own
        // bytes.
        auto d = drive("cd.iso");
        for (const Walked& w : walked) {
            if (w.entry.attributes & kAttrDirectory) continue;
            auto file = d->open(w.directory + w.entry.name);
            if (!file) ADD_FAILURE() << w.directory << w.entry.name << " does not open";
            else EXPECT_EQ(readWhole(*file).size(), w.entry.size) << w.directory << w.entry.name;
        }
    }
}

// ISO names without Joliet: the version and the dot of a name without
// extension are no part of the name; a name past 8.3 (as -l makes them)
// gets an alias as a Joliet name does.
TEST_F(IsoImageTest, PlainIsoNamesWithoutTheirVersion) {
    ASSERT_TRUE(sh("mkdir -p cd/DOCS && printf readme >cd/README && printf notes >cd/DOCS/NOTES.TXT && "
                   "printf long >cd/DOCS/LONGISONAME.TEXT && genisoimage -quiet -l -o cd.iso cd"));
    const std::string listing = output("isoinfo -l -i cd.iso");
    ASSERT_NE(listing.find("README.;1"), std::string::npos) << listing;
    std::vector<Walked> walked = walk(*drive("cd.iso"));
    std::vector<std::string> seen;
    for (const Walked& w : walked) seen.push_back(w.directory + w.entry.name + "|" + w.entry.longName);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"\\DOCS\\LONGIS~1.TEX|LONGISONAME.TEXT", "\\DOCS\\NOTES.TXT|",
                                              "\\DOCS|", "\\README|"}));
    auto file = drive("cd.iso")->open("\\README");
    ASSERT_TRUE(file);
    EXPECT_EQ(readWhole(*file), "readme");
}

// Records that genisoimage does not write: an extended attribute record
// before a directory's or a file's data, and a file in two extents.
TEST_F(IsoImageTest, ExtendedAttributeRecordsAndFilesOfSeveralExtents) {
    const std::string first = mox::testing::pattern(4096, 1), second = mox::testing::pattern(1000, 2);
    ASSERT_TRUE(sh("mkdir -p cd/docs/sub && printf a >cd/a.txt && printf memo >cd/docs/memo.txt && "
                   "printf deep >cd/docs/sub/deep.txt"));
    writeFile("cd/split.bin", first);
    writeFile("cd/split.bio", second);
    // The second extent's data before the first, another file's between
    // them: the file's bytes run from one extent to the next wherever
    // they lie.
    ASSERT_TRUE(sh("printf 'cd/split.bio 30\\ncd/a.txt 20\\ncd/split.bin 10\\n' >order && "
                   "genisoimage -quiet -J -sort order -o cd.iso cd"));
    const std::string original = readFile("cd.iso");
    std::vector<Walked> whole = walk(*drive("cd.iso"));
    ASSERT_EQ(whole.size(), 7u);
    auto paths = [](const std::vector<Walked>& walked) {
        std::vector<std::string> out;
        for (const Walked& w : walked) out.push_back(w.directory + w.entry.name + "|" + std::to_string(w.entry.size));
        std::sort(out.begin(), out.end());
        return out;
    };

    struct Case {
        const char* name;
        std::function<void()> patchImage;
        std::vector<std::string> added, removed;  // entries beside those of the original
        bool damaged;
        std::string file, bytes;  // a file and what it holds
    };
    const std::size_t joliet = jolietRoot(original);
    const Case cases[] = {
        {"a directory's extended attributes",
         [&] { addExtendedAttributes("cd.iso", recordOf(original, ucs2("docs"), joliet)); },
         {}, {}, false, "\\DOCS\\MEMO.TXT", "memo"},
        {"a file's",
         [&] { addExtendedAttributes("cd.iso", recordOf(original, ucs2("a.txt"), joliet)); },
         {}, {}, false, "\\A.TXT", "a"},
        {"the root's (both descriptors)",
         [&] {
             for (std::size_t d = 16 * 2048; d < 20 * 2048; d += 2048)
                 if (original[d] == 1 || original[d] == 2) addExtendedAttributes("cd.iso", d + 156);
         },
         {}, {}, false, "\\DOCS\\SUB\\DEEP.TXT", "deep"},
        {"a file of two extents",
         [&] {
             const std::size_t one = recordOf(original, ucs2("split.bin"), joliet);
             const std::size_t two = recordOf(original, ucs2("split.bio"), joliet);
             ASSERT_EQ(two, one + static_cast<unsigned char>(original[one])) << "the records are not neighbours";
             ASSERT_NE(readLe32(original, two + 2), readLe32(original, one + 2) + 2) << "the data is contiguous";
             patch("cd.iso", one + 25, std::string(1, static_cast<char>(original[one + 25] | 0x80)));
             patch("cd.iso", two + 33, ucs2("split.bin"));
         },
         {"\\SPLIT.BIN|5096"}, {"\\SPLIT.BIN|4096", "\\SPLIT.BIO|1000"}, false, "\\SPLIT.BIN", first + second},
        // The record of the second extent is not there: the file has the
        // bytes of the first, and the record after it is a file of its own.
        {"a file whose second extent is missing",
         [&] {
             const std::size_t one = recordOf(original, ucs2("split.bin"), joliet);
             patch("cd.iso", one + 25, std::string(1, static_cast<char>(original[one + 25] | 0x80)));
         },
         {}, {}, true, "\\SPLIT.BIN", first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("cd.iso", original);
        c.patchImage();
        std::vector<std::string> expected = paths(whole);
        for (const std::string& r : c.removed) {
            auto gone = std::find(expected.begin(), expected.end(), r);
            if (gone != expected.end()) expected.erase(gone);
        }
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        std::sort(expected.begin(), expected.end());
        std::vector<DriveStatus> statuses;
        auto d = drive("cd.iso");
        EXPECT_EQ(paths(walk(*d, &statuses)), expected);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), DriveStatus::Damaged), c.damaged ? 1 : 0);
        DriveStatus status = DriveStatus::NotFound;
        auto file = d->open(c.file, status);
        if (!file) {
            ADD_FAILURE() << c.file << " does not open";
            continue;
        }
        EXPECT_EQ(status, DriveStatus::Okay);
        EXPECT_EQ(file->size(), c.bytes.size());
        const std::string bytes = readWhole(*file);
        EXPECT_EQ(bytes.size(), c.bytes.size());
        EXPECT_TRUE(bytes == c.bytes) << "other bytes";
        EXPECT_EQ(file->status(), DriveStatus::Okay);
    }
}

}  // namespace
}  // namespace mox::disks
