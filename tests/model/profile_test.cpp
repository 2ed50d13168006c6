/*
 * Pins down how ini-style text is parsed and edited, and how such text is read from and written
 * back to disk. The first half works on TProfileText and ParseProfileInt in memory, mostly through
 * tables of input and expected output compared byte for byte. The second half uses real files in a
 * temporary folder: TIniFile loads a file, collects changes in memory and saves them with
 * UpdateFile, while ReadFileBytes and WriteFileAtomic are also tested directly. The write tests
 * check not just the content but also inode, mode, owner, attributes and the number of folder
 * entries, because these show which way the file was written. Tests that need root, a non-root
 * user, ACLs or a mountable file system skip themselves where those are lacking.
 */
#include "model/profile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <tuple>

#include "support/favtree.h"
#include "support/smallfs.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// A string literal with its NUL bytes.
template <size_t N>
std::string Raw(const char (&s)[N]) {
    // N counts the terminating NUL, hence the minus one. Building the string from the pointer
    // alone would stop at the first embedded NUL.
    return std::string(s, N - 1);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and the
// entry counts below are exact.
class ProfileFiles : public ::testing::Test {
protected:
    // The stream is a temporary that dies at the end of its statement, so the bytes are flushed
    // and the file is closed before the path is returned.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Uses EXPECT because ASSERT can stand only in functions returning void. After a failed read
    // the test goes on with whatever is in the string.
    static std::string Get(const std::string& path) {
        std::string s;
        EXPECT_TRUE(ReadFileBytes(path, s)) << path;
        return s;
    }
    // Counts direct entries, names starting with a dot included, so a temporary file left beside
    // the target shows up whatever it is called.
    size_t EntryCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    zv::test::TempFavorites tmp_;  // removed whole, also when a test made it read-only
    // Must stay declared after tmp_: members are initialised in declaration order, and this one
    // calls tmp_.Root().
    fs::path dir_ = tmp_.Root();
};

// One lookup in one text. An empty want means the key was not found, which is a different result
// from a key that is present with the value "".
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> want;
};

TEST(ProfileText, ReadRules) {
    // Two rows worth tracing: K=""a"" loses just its outer pair and reads as "a" with quotes, and
    // the header [a]b] ends at its last bracket, so the section is named a]b.
    const ReadCase cases[] = {
        {"names ignore ASCII case", "[internetshortcut]\r\nurl=http://a/\r\n", "InternetShortcut",
         "URL", "http://a/"},
        {"blanks around value trimmed", "[S]\r\nK = \t v w \t\r\n", "S", "K", "v w"},
        {"blanks around names", "  [ S ]  \r\n  K  =v\r\n", "S", "K", "v"},
        {"double quotes removed", "[S]\nK=\" a \"\n", "S", "K", " a "},
        {"single quotes removed", "[S]\nK='a'\n", "S", "K", "a"},
        {"one pair only", "[S]\nK=\"\"a\"\"\n", "S", "K", "\"a\""},
        {"unmatched quotes kept", "[S]\nK=\"a'\n", "S", "K", "\"a'"},
        {"lone quote kept", "[S]\nK=\"\n", "S", "K", "\""},
        {"empty value is present", "[S]\r\nK=\r\n", "S", "K", ""},
        {"equals sign inside value", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
        {"missing key", "[S]\r\nJ=1\r\n", "S", "K", std::nullopt},
        {"missing section", "[T]\r\nK=1\r\n", "S", "K", std::nullopt},
        {"key in next section not taken", "[S]\r\n[T]\r\nK=1\r\n", "S", "K", std::nullopt},
        {"key before any section", "K=1\r\n[S]\r\n", "S", "K", std::nullopt},
        {"line without equals is no key", "[S]\r\nK\r\nK=2\r\n", "S", "K", "2"},
        {"first duplicate key wins", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "1"},
        {"first duplicate section wins", "[S]\r\nK=1\r\n[S]\r\nK=2\r\n", "S", "K", "1"},
        {"only the first duplicate section is searched", "[S]\r\nJ=1\r\n[S]\r\nK=2\r\n", "S", "K",
         std::nullopt},
        {"CR-only line ends", "[A]\rX=1\r[S]\rK=v\rL=w\r", "S", "K", "v"},
        {"LF CR is two line ends", "[S]\n\rK=v\n\rL=w", "S", "L", "w"},
        {"no final line end", "[S]\r\nK=v", "S", "K", "v"},
        {"no line end at all", "[S]K=v", "S", "K", std::nullopt},
        {"header up to its last bracket", "[a]b]\nK=1\n", "a]b", "K", "1"},
        {"header without bracket", "[S\nK=1\n", "S", "K", "1"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "1"},
        {"NUL and invalid UTF-8 elsewhere", Raw("[S]\r\nA=\0\xff\xfe\r\nK=\x82\xa0\r\n"), "S", "K",
         "\x82\xa0"},
        {"non-ASCII names match bytewise", "[\xC3\xA9]\nK=1\n", "\xC3\x89", "K", std::nullopt},
        {"comment line kept out", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
    };
    for (const ReadCase& c : cases) {
        TProfileText t(c.file);
        EXPECT_EQ(t.Read(c.section, c.key), c.want) << c.name;
        // Lookup must not normalise the text, since the same bytes may later be saved; even NULs,
        // invalid UTF-8 and mixed line ends stay as they were.
        EXPECT_EQ(t.Bytes(), c.file) << c.name << ": reading changed the bytes";
    }
}

// The value is 100019 bytes long, so a reader with a fixed-size buffer would cut it and fail here.
TEST(ProfileText, LongValueReadWhole) {
    std::string url = "http://example.com/" + std::string(100000, 'a');
    TProfileText t("[InternetShortcut]\r\nURL=" + url + "\r\n");
    EXPECT_EQ(t.Read("InternetShortcut", "URL"), url);
}

// One Write call, with the complete text expected afterwards, so that a change anywhere else in
// the text also fails the case.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(ProfileText, WriteKeepsEveryOtherByte) {
    // A replaced value runs from its first non-blank byte to the line end: "K = old " becomes "K =
    // new", keeping the blanks around the equals sign and losing the one after the old value.
    // Added lines take the line end style already in the text, or CRLF when it has none. A last
    // line without an end is closed before anything is added after it.
    const WriteCase cases[] = {
        {"new file gets CRLF", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"replaced value keeps its line and line end",
         "; note\r\n[S]\r\nA=1\r\nK = old \r\nB=2\n[T]\rX=1", "s", "k", "new",
         "; note\r\n[S]\r\nA=1\r\nK = new\r\nB=2\n[T]\rX=1"},
        {"replaced empty value", "[S]\nK=\nL=1\n", "S", "K", "v", "[S]\nK=v\nL=1\n"},
        {"first duplicate key replaced", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
        {"first duplicate section gets the key", "[S]\nA=1\n[S]\nB=2\n", "S", "K", "v",
         "[S]\nA=1\nK=v\n[S]\nB=2\n"},
        {"new key after last non-blank line, blank separators stay",
         "[S]\r\nA=1\r\n; c\r\n\r\n\r\n[T]\r\nB=2\r\n", "S", "K", "v",
         "[S]\r\nA=1\r\n; c\r\nK=v\r\n\r\n\r\n[T]\r\nB=2\r\n"},
        {"new key in empty section", "[S]\n\n[T]\n", "S", "K", "v", "[S]\nK=v\n\n[T]\n"},
        {"new key in last section without final line end", "[S]\nA=1", "S", "K", "v",
         "[S]\nA=1\nK=v\n"},
        {"new key after lone header without line end", "[S]", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"new section at end, LF style", "[A]\nX=1\n", "S", "K", "v", "[A]\nX=1\n[S]\nK=v\n"},
        {"new section at end, CR style, no final line end", "[A]\rX=1", "S", "K", "v",
         "[A]\rX=1\r[S]\rK=v\r"},
        {"new section after trailing blank lines", "[A]\r\n\r\n", "S", "K", "v",
         "[A]\r\n\r\n[S]\r\nK=v\r\n"},
        {"text without line end", "garbage", "S", "K", "v", "garbage\r\n[S]\r\nK=v\r\n"},
        {"blanks at the ends are quoted", "", "S", "K", " v ", "[S]\r\nK=\" v \"\r\n"},
        {"enclosing quotes are quoted", "", "S", "K", "'v'", "[S]\r\nK=\"'v'\"\r\n"},
        {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
    };
    for (const WriteCase& c : cases) {
        TProfileText t(c.before);
        EXPECT_TRUE(t.Write(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(t.Bytes(), c.after) << c.name;
        // Checks that writing and reading are inverse. The value " v " is stored in double quotes
        // because the reader trims bare blanks; 'v' is stored as "'v'" because the reader would
        // otherwise strip its own quotes.
        EXPECT_EQ(t.Read(c.section, c.key), std::string(c.value)) << c.name;
    }
}

// A line break in a value would let it add lines, as in the first row, where it would bring in a
// whole section. Names fail when the reader would not find them again: the key A=B would be split
// at its equals sign, [K would look like a header, and blanks at the ends are trimmed on reading.
TEST(ProfileText, WriteRefusesWhatCannotBeOneLine) {
    const std::string before = "[S]\r\nK=1\r\n";
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"S", "K", "a\r\n[Zorvane]\r\nStat=1"},
        {"S", "K", "a\nb"},
        {"S", "K", "a\rb"},
        {"S", "", "v"},
        {"S", "A=B", "v"},
        {"S", "[K", "v"},
        {"S]", "K", "v"},
        {"S\n", "K", "v"},
        {"", "K", "v"},
        {" S", "K", "v"},
        {"S", "K ", "v"},
    };
    for (const auto& c : cases) {
        TProfileText t(before);
        EXPECT_FALSE(t.Write(c.section, c.key, c.value)) << c.section << "/" << c.key;
        // A refusal comes before any edit, so no half-made change is left in the text.
        EXPECT_EQ(t.Bytes(), before);
    }
}

TEST(ProfileText, EraseSectionRemovesEveryCopy) {
    TProfileText t(
        "[InternetShortcut]\r\nURL=http://a/\r\n\r\n[Zorvane]\r\nStat=1\r\n[Other]\nX=1\n"
        "[zorvane]\r\nStat=2\r\n");
    // A section reaches from its header to the next header. The blank line before [Zorvane]
    // therefore belongs to the section above and stays, and the copy spelled in lower case goes as
    // well.
    t.EraseSection("ZORVANE");
    EXPECT_EQ(t.Bytes(), "[InternetShortcut]\r\nURL=http://a/\r\n\r\n[Other]\nX=1\n");
    EXPECT_FALSE(t.Read("Zorvane", "Stat"));
    // Erasing a section that does not exist changes nothing.
    t.EraseSection("Missing");
    EXPECT_EQ(t.Bytes(), "[InternetShortcut]\r\nURL=http://a/\r\n\r\n[Other]\nX=1\n");
    // Erased and written anew, the section goes to the end.
    ASSERT_TRUE(t.Write("Zorvane", "Stat", "1"));
    // The new lines end in CRLF although the line just before them ends in LF, so the style is not
    // copied from the last line.
    EXPECT_EQ(t.Bytes(),
              "[InternetShortcut]\r\nURL=http://a/\r\n\r\n[Other]\nX=1\n[Zorvane]\r\nStat=1\r\n");
}

TEST(ProfileText, HostileInputNeverBreaksTheEngine) {
    // The fixed seed gives the same 200 texts on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(7);
    // Mostly characters with a meaning to the parser, plus both cases of the names looked up
    // below, so random texts often contain headers, duplicates and broken quotes.
    const char alphabet[] = {'[',  ']', '=', '\r', '\n', ' ',    '"',    '\'',
                             '\0', 'S', 'K', 's',  'k',  '\xff', '\x80', ';'};
    for (int round = 0; round < 200; ++round) {
        std::string bytes(rng() % 400, '\0');
        // The array is not a string literal and has no terminator, so sizeof is exactly the number
        // of characters to choose from.
        for (char& c : bytes) c = alphabet[rng() % sizeof alphabet];
        TProfileText t(bytes);
        (void)t.Read("S", "K");
        // The written value must win over whatever K lines the random text already holds, which
        // ties Write to the same first-match rule as Read.
        ASSERT_TRUE(t.Write("S", "K", "value"));
        ASSERT_EQ(t.Read("S", "K"), "value") << round;
        t.EraseSection("S");
        // Holds only if erasing finds all the headers that reading accepts, such as "[s" without a
        // bracket; one left over could bring an old K back.
        ASSERT_FALSE(t.Read("S", "K")) << round;
    }
}

TEST(ProfileText, ThousandDuplicateSections) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "[S]\r\nK=" + std::to_string(i) + "\r\n";
    TProfileText t(bytes);
    EXPECT_EQ(t.Read("S", "K"), "0");
    ASSERT_TRUE(t.Write("S", "J", "x"));
    // The new key goes into the first copy: four lines of five bytes each, header, K=0, J=x and
    // the second header, make up the 20 bytes compared.
    EXPECT_EQ(t.Bytes().substr(0, 20), "[S]\r\nK=0\r\nJ=x\r\n[S]\r\n");
    t.EraseSection("S");
    EXPECT_EQ(t.Bytes(), "");
}

TEST(ProfileText, FiftyMegabytesWithoutLineEnd) {
    std::string bytes(50u << 20, 'x');
    // Makes the single huge line look like a key line that stands before any section, so it must
    // not be found.
    bytes[10] = '=';
    TProfileText t(std::move(bytes));
    EXPECT_FALSE(t.Read("S", "K"));
    ASSERT_TRUE(t.Write("S", "K", "v"));
    // The 12 added bytes are CRLF to close the long line (2), the header line (5) and the key line
    // (5).
    EXPECT_EQ(t.Bytes().size(), (50u << 20) + 12);
    EXPECT_EQ(t.Read("S", "K"), "v");
}

TEST(ParseProfileInt, Forms) {
    // Leading zeros do not mean octal, so 007 is 7. Blanks may surround the number but not split
    // it. Values outside int32 are refused and not wrapped: 0x80000000 does not become negative.
    // The minimum, -2147483648, must still pass although its magnitude does not fit in a positive
    // int32.
    const struct {
        const char* text;
        std::optional<int32_t> want;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-3", -3},
        {" 7 ", 7},
        {"007", 7},
        {"0x20", 32},
        {"0X1f", 31},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x7fffffff", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"+5", std::nullopt},
        {"1 2", std::nullopt},
        {"0x1g", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.want) << c.text;
}

TEST_F(ProfileFiles, IniFileConventions) {
    std::string p = Put("o.ini",
                        "[Option]\r\nN=0x20\r\nBad=abc\r\nEmpty=\r\nBig=4294967296\r\nB=2\r\n"
                        "Z=0\r\nT=\r\n");
    TIniFile ini(p);
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadInteger("option", "n", 5), 32);
    EXPECT_EQ(ini.ReadInteger("Option", "Bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Option", "Empty", 5), 5);
    // 4294967296 is 2 to the power 32; cut to 32 bits it would read as 0, so getting the default 5
    // proves the range check.
    EXPECT_EQ(ini.ReadInteger("Option", "Big", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Option", "Missing", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Option", "B", false));
    EXPECT_FALSE(ini.ReadBool("Option", "Z", true));
    EXPECT_TRUE(ini.ReadBool("Option", "Bad", true));
    // An empty value counts as present for strings and returns "", while ReadInteger above falls
    // back to its default for one.
    EXPECT_EQ(ini.ReadString("Option", "T", "def"), "");
    EXPECT_EQ(ini.ReadString("Option", "Missing", "def"), "def");

    // B held 2, which reads as true; writing true stores it as 1. Z already held 0 and keeps its
    // text.
    ini.WriteBool("Option", "B", true);
    ini.WriteBool("Option", "Z", false);
    ini.WriteInteger("Option", "N", -7);
    EXPECT_EQ(Get(p).find("B=1"), std::string::npos) << "written before UpdateFile";
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(Get(p),
              "[Option]\r\nN=-7\r\nBad=abc\r\nEmpty=\r\nBig=4294967296\r\nB=1\r\nZ=0\r\nT=\r\n");
}

TEST_F(ProfileFiles, ReadingNeverChangesTheFile) {
    // Mixed line ends, a NUL in the value and a trailing blank line: details that a load followed
    // by a needless save could disturb.
    const std::string bytes = Raw("[S]\rK=\0v\n\n");
    std::string p = Put("a.url", bytes);
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    {
        TIniFile ini(p);
        EXPECT_EQ(ini.ReadString("S", "K", ""), std::string("\0v", 2));
        EXPECT_TRUE(ini.UpdateFile());  // nothing to write
    }
    struct stat after {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    EXPECT_EQ(Get(p), bytes);
    // A replacement by rename would show as a new inode, and a rewrite in place as a new
    // modification time, even if the bytes came out equal.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(ProfileFiles, AtomicWriteKeepsModeAndLeavesNoTemporaryFile) {
    std::string p = Put("a.url", "old");
    // 0640 differs from the 0644 that a new file gets under the common umask, so the check below
    // fails if the old mode is not carried over.
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomic(p, "new bytes"));
    EXPECT_EQ(Get(p), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(), 1u);

    // A new file gets the usual mode for new files.
    std::string q = (dir_ / "new.url").string();
    // The umask belongs to the process and depends on who runs the tests. Setting it makes the
    // result fixed: 0666 without the bits of 022 is 0644.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteFileAtomic(q, "x"));
    ::umask(mask);
    ASSERT_EQ(::stat(q.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ProfileFiles, AtomicWriteFollowsSymbolicLink) {
    std::string target = Put("real.url", "old");
    std::string link = (dir_ / "link.url").string();
    // The target is relative, so it must be resolved against the link's folder and not the working
    // directory. Renaming a new file over the link itself would turn the link into a regular file.
    ASSERT_EQ(::symlink("real.url", link.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(target), "new");
}

// A link whose target is missing stays a link, and no target is created for it.
TEST_F(ProfileFiles, DanglingSymbolicLinkIsRefused) {
    // Three ways to have no target: a missing file in an existing folder, a missing relative
    // folder and a missing absolute one.
    for (const char* to : {"missing.url", "no/such/folder.url", "/nonexistent-zv/a.url"}) {
        SCOPED_TRACE(to);
        std::string link = (dir_ / "link.url").string();
        ASSERT_EQ(::symlink(to, link.c_str()), 0);
        EXPECT_FALSE(WriteFileAtomic(link, "new"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), to);
        EXPECT_EQ(EntryCount(), 1u);
        // The name must be free again, since symlink fails on an existing one in the next round.
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
}

TEST_F(ProfileFiles, HardLinksStayOneFile) {
    std::string a = Put("a.url", "old");
    std::string b = (dir_ / "b.url").string();
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    // A rename would give a new inode to this name alone and leave the other name with the old
    // content. Writing through both names in turn, and finding the inode unchanged, shows that the
    // shared file itself is rewritten.
    ASSERT_TRUE(WriteFileAtomic(a, "new through a"));
    EXPECT_EQ(Get(b), "new through a");
    ASSERT_TRUE(WriteFileAtomic(b, "b"));
    EXPECT_EQ(Get(a), "b");
    struct stat after {};
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(EntryCount(), 2u);
}

// POSIX ACL in the kernel's extended-attribute form: version 2, then (tag, perm, id).
std::string AclBytes(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
    std::string out;
    // Emits the low byte first whatever the host's byte order. The entry (0x02, 6, 65534) becomes
    // 02 00 06 00 fe ff 00 00; with the 4-byte version in front, five entries make 44 bytes.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return out;
}

// Returns nothing on any error, whether the attribute is missing or longer than the buffer. The
// length comes from the call because ACL values contain NUL bytes.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
    char buf[256];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// The file keeps its own extended attributes and ACL, and takes none from the folder's
// default ACL, while it is still replaced by a rename.
TEST_F(ProfileFiles, AtomicWriteKeepsAttributesAndACL) {
    // Fills the id field of entries that name no particular user or group.
    constexpr uint32_t kAny = 0xffffffffu;
    // owner rw, user 65534 rw, group r, mask rw, others r
    const std::string acl = AclBytes(
        {{0x01, 6, kAny}, {0x02, 6, 65534}, {0x04, 4, kAny}, {0x10, 6, kAny}, {0x20, 4, kAny}});
    std::string p = Put("a.url", "old");
    if (::setxattr(p.c_str(), "user.zv-test", "kept", 4, 0) != 0 ||
        ::setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
    // Read back from the kernel, so that the later comparison is between two values in the
    // kernel's own form.
    const std::string acl0 = *Attribute(p, "system.posix_acl_access");
    // Must be created before the default ACL is set below; otherwise it would inherit an ACL
    // itself and could not show that a replacement file does.
    std::string plain = Put("plain.url", "old");
    // Files made in the folder from now on inherit user 65534 rwx.
    const std::string inherit = AclBytes(
        {{0x01, 7, kAny}, {0x02, 7, 65534}, {0x04, 5, kAny}, {0x10, 7, kAny}, {0x20, 5, kAny}});
    ASSERT_EQ(
        ::setxattr(dir_.c_str(), "system.posix_acl_default", inherit.data(), inherit.size(), 0), 0);
    struct stat before {};
    struct stat plainBefore {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    ASSERT_EQ(::stat(plain.c_str(), &plainBefore), 0);

    ASSERT_TRUE(WriteFileAtomic(p, "new"));
    ASSERT_TRUE(WriteFileAtomic(plain, "new"));
    EXPECT_EQ(Get(p), "new");
    EXPECT_EQ(Attribute(p, "user.zv-test"), "kept");
    EXPECT_EQ(Attribute(p, "system.posix_acl_access"), acl0);
    // A file newly made in this folder inherits the default ACL, so the writer has to take it off
    // the replacement to match the old file.
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), std::nullopt);
    struct stat after {};
    struct stat plainAfter {};
    ASSERT_EQ(::stat(p.c_str(), &after), 0);
    ASSERT_EQ(::stat(plain.c_str(), &plainAfter), 0);
    // With an ACL the group bits of the mode show the mask, here rw, and not the group's own r, so
    // equal modes alone would not prove that the ACL survived.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(plainAfter.st_mode, plainBefore.st_mode);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not rewritten in place";
    EXPECT_EQ(EntryCount(), 2u);
}

using test::InChild;

// On a full disk the folder takes no temporary file; rewriting the only copy in place could
// stop halfway, so the write fails and the file stays as it was.
TEST_F(ProfileFiles, FullDiskLeavesTheOriginal) {
    const std::string mnt = (dir_ / "m").string();
    fs::create_directory(mnt);
    // The body reports by number: 0 means the file is intact, 1 that the write claimed success, 2
    // that the content changed or could not be read, and 77 that the setup did not work.
    int code = test::InSmallFileSystem(mnt, "size=1m,nr_inodes=16,mode=0700", [&] {
        const std::string p = mnt + "/a.url";
        std::ofstream(p, std::ios::binary) << "old bytes";
        // The fill files are empty, so inodes run out while space for data remains. A rewrite in
        // place would therefore succeed, and be caught as code 1.
        for (int i = 0;; ++i) {  // use up the inodes
            if (i == 100) return 77;
            std::string fill = mnt + "/fill" + std::to_string(i);
            int fd = ::open(fill.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                if (errno != ENOSPC) return 77;
                break;
            }
            ::close(fd);
        }
        if (WriteFileAtomic(p, "new bytes, longer than the old")) return 1;
        std::string now;
        if (!ReadFileBytes(p, now) || now != "old bytes") return 2;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_NE(code, 1) << "reported as written";
    EXPECT_EQ(code, 0) << "the file changed";
}

// A write by someone who may write the file but does not own it keeps its owner, group
// and inode. Needs root, to make files for another user; the writes run as nobody.
TEST_F(ProfileFiles, AnotherOwnersFileKeepsOwnerPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const struct passwd* pw = ::getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no user nobody";
    const uid_t nobody = pw->pw_uid;
    const gid_t nogroup = pw->pw_gid;
    // The second case relies on group 0 being foreign to nobody.
    ASSERT_NE(nogroup, 0u);
    // Lets nobody create and rename files here, so that keeping the inode is decided by the file's
    // ownership and not by a closed folder.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        bool asNobody;
        bool sameInode;
    } cases[] = {
        {"root's file", 0, 0, true, true},
        {"own file, another group", nobody, 0, true, true},
        {"root writes nobody's file", nobody, nogroup, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = Put("a.url", "old");
        ASSERT_EQ(::chown(p.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
        struct stat before {};
        ASSERT_EQ(::stat(p.c_str(), &before), 0);
        int code = InChild([&] {
            // Groups go first and the user last, because after setuid the process no longer has
            // the right to change its groups. This happens inside InChild since the next round's
            // chown needs root again.
            if (c.asNobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0))
                return 77;
            if (::access(dir_.c_str(), W_OK | X_OK) != 0) return 77;  // $TMPDIR closed to nobody
            return WriteFileAtomic(p, "new") ? 0 : 1;
        });
        if (code == 77) GTEST_SKIP() << "nobody cannot reach " << dir_;
        EXPECT_EQ(code, 0);
        struct stat after {};
        ASSERT_EQ(::stat(p.c_str(), &after), 0);
        EXPECT_EQ(Get(p), "new");
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        if (c.sameInode) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(EntryCount(), 1u);
        ASSERT_EQ(::unlink(p.c_str()), 0);
    }
}

TEST_F(ProfileFiles, FailedWritesLeaveTheOriginal) {
    // Missing folder.
    EXPECT_FALSE(WriteFileAtomic((dir_ / "no" / "a.url").string(), "x"));
    // A folder where the file should be.
    fs::create_directory(dir_ / "d.url");
    EXPECT_FALSE(WriteFileAtomic((dir_ / "d.url").string(), "x"));
    EXPECT_TRUE(fs::is_directory(dir_ / "d.url"));
    // The one entry is the folder d.url; neither failed write left a temporary file.
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(ProfileFiles, FileThatCannotBeReadIsNeverOverwritten) {
    std::string fifo = (dir_ / "f.url").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string out;
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here.
    EXPECT_FALSE(ReadFileBytes(fifo, out));  // and does not block
    TIniFile ini(fifo);
    EXPECT_FALSE(ini.Loaded());
    ini.WriteString("InternetShortcut", "URL", "http://a/");
    // Loaded() is false for this file as well as for a missing one, but the outcomes differ: a
    // missing file is created by UpdateFile, while one that exists and could not be read is left
    // alone.
    EXPECT_FALSE(ini.UpdateFile());
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ProfileFiles, MissingFileReadsEmptyAndIsCreatedOnWrite) {
    std::string p = (dir_ / "new.url").string();
    TIniFile ini(p);
    EXPECT_FALSE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
    ini.WriteString("S", "K", "v");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(Get(p), "[S]\r\nK=v\r\n");
}

TEST_F(ProfileFiles, RefusedValueFailsTheUpdate) {
    std::string p = Put("a.url", "[S]\r\nK=1\r\n");
    TIniFile ini(p);
    ini.WriteString("S", "A", "ok");
    EXPECT_FALSE(ini.WriteString("S", "K", "two\nlines"));
    // One refused value blocks the whole save, so the accepted A=ok does not reach the disk
    // either.
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(Get(p), "[S]\r\nK=1\r\n");
}

// Permission checks do not apply to root.
class ProfilePermissions : public ProfileFiles {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and GoogleTest then does not run the test body, so the
        // derived tests need no check of their own.
        if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for root";
        ProfileFiles::SetUp();
    }
};

TEST_F(ProfilePermissions, ReadOnlyFolderWithWritableFileIsRewrittenInPlace) {
    std::string p = Put("a.url", "[S]\r\nK=a much longer old value\r\n");
    // Without write permission on the folder, no temporary file can be created or renamed there,
    // which leaves writing into the existing file.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // The new text is shorter than the old, so the file must also be truncated or the tail of the
    // old value would remain. The next write covers growth.
    EXPECT_TRUE(WriteFileAtomic(p, "[S]\r\nK=v\r\n"));
    EXPECT_EQ(Get(p), "[S]\r\nK=v\r\n");
    EXPECT_TRUE(WriteFileAtomic(p, "[S]\r\nK=now longer than before\r\n"));
    EXPECT_EQ(Get(p), "[S]\r\nK=now longer than before\r\n");
    // No new file can be made there.
    EXPECT_FALSE(WriteFileAtomic((dir_ / "b.url").string(), "x"));
}

TEST_F(ProfilePermissions, ReadOnlyFileIsUntouched) {
    std::string p = Put("a.url", "old");
    // Renaming over a file needs permission on the folder, not on the file, so a replacement would
    // succeed here. The refusal has to come from a check of the file's own permission.
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    EXPECT_FALSE(WriteFileAtomic(p, "new"));
    EXPECT_EQ(Get(p), "old");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(ProfilePermissions, ReadOnlyFileInReadOnlyFolderIsUntouched) {
    std::string p = Put("a.url", "old");
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WriteFileAtomic(p, "new"));
    EXPECT_EQ(Get(p), "old");
}

TEST_F(ProfilePermissions, UnreadableFileIsNeverOverwritten) {
    std::string p = Put("a.url", "[S]\r\nK=1\r\n");
    // The file can be written but not read. Saving would succeed at the system level and replace
    // contents that were never loaded, so UpdateFile must refuse.
    ASSERT_EQ(::chmod(p.c_str(), 0200), 0);
    TIniFile ini(p);
    EXPECT_FALSE(ini.Loaded());
    ini.WriteString("S", "K", "2");
    EXPECT_FALSE(ini.UpdateFile());
    // Gives read permission back so that Get can compare the content.
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    EXPECT_EQ(Get(p), "[S]\r\nK=1\r\n");
}

}  // namespace
}  // namespace zv
