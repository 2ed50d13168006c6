// List export: the bytes of each format, labels, encodings and the atomic file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/encoding.h"
#include "export/listexport.h"
#include "model/checkdate.h"
#include "platform/filefaults.h"
#include "support/exportcases.h"
#include "support/favtree.h"
#include "support/smallfs.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::TempFavorites;

std::string Export(const std::string& root, uint8_t format, int* revisited = nullptr) {
    std::ostringstream out;
    TExportFile file(out);
    TListExport run(format, root);
    if (revisited) run.Revisited = [revisited](const std::string&) { ++*revisited; };
    EXPECT_TRUE(run.WriteAll(file));
    EXPECT_EQ(run.Stop, TExportStop::None);
    return out.str();
}

TEST(ListExport, EachCaseGivesTheExpectedBytesInEveryFormat) {
    for (const std::string& name : test::ExportCaseNames()) {
        TempFavorites fav;
        test::MakeExportCase(fav, name);
        const std::string root = fav.Root() + (name == "rootslash" ? "/" : "");
        for (int format = 0; format < 3; ++format) {
            SCOPED_TRACE(name + " format " + std::to_string(format));
            const std::string expected = test::ExpectedExport(name, format);
            ASSERT_FALSE(expected.empty() && name != "empty") << "expected file missing";
            int revisited = 0;
            EXPECT_EQ(Export(root, static_cast<uint8_t>(format), &revisited), expected);
            EXPECT_EQ(revisited, name == "links" ? 2 : 0);
        }
    }
}

void SetTime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The bookmark file: the root's shortcuts in the top list, each folder below as H3 and a
// nested list closed after its own subfolders, ADD_DATE from the file times, "&" "<" ">"
// '"' escaped in names and URLs alike, LF line ends. SkipDead leaves out the shortcuts
// stored as invalid or no response, and keeps the valid, unchecked and unreadable ones.
// A check's save moves the file's time: a shortcut that an import wrote keeps its
// bookmark's date in ImportAdded, and that is the date a browser gets back.
TEST(ListExport, BookmarksTakeTheImportsAddedDateOverTheFileTime) {
    const char* oldTZ = std::getenv("TZ");
    const std::string saved = oldTZ ? oldTZ : "";
    setenv("TZ", "UTC", 1);
    tzset();
    TimeZoneChanged();
    TempFavorites fav;
    SetTime(fav.Shortcut("imported.url", "http://a.example/",
                         "[Zorvane]\r\nStat=1\r\nImportAdded=2020/09/13 12:26:40\r\n"),
            1700000001);
    SetTime(fav.Shortcut("odd.url", "http://b.example/", "[Zorvane]\r\nImportAdded=soon\r\n"),
            1700000002);
    const std::string out = Export(fav.Root(), ExportBookmarks);
    if (oldTZ)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    TimeZoneChanged();
    EXPECT_NE(out.find("HREF=\"http://a.example/\" ADD_DATE=\"1600000000\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("HREF=\"http://b.example/\" ADD_DATE=\"1700000002\""), std::string::npos)
        << out;
}

TEST(ListExport, BookmarksNestFoldersWithFileTimesAndSkipDeadLinks) {
    TempFavorites fav;
    SetTime(fav.Shortcut("top.url", "http://top.example/?a=1&b=<2>"), 1700000001);
    SetTime(fav.Shortcut("dead.url", "http://dead.example/", "[Zorvane]\r\nStat=-1\r\n"),
            1700000002);
    fav.Folder("A & \"B\"/inner");
    SetTime(fav.Shortcut("A & \"B\"/x<y>.url", "http://x.example/", "[Zorvane]\r\nStat=1\r\n"),
            1700000003);
    SetTime(fav.Shortcut("A & \"B\"/inner/gone.url", "http://gone.example/",
                         "[Zorvane]\r\nStat=-2\r\n"),
            1700000004);
    SetTime(fav.Shortcut("A & \"B\"/inner/日本.url", "http://jp.example/"), 1700000005);
    fav.Folder("Z");
    SetTime(fav.Shortcut("Z/z.url", "http://z.example/"), 1700000006);
    SetTime(fav.Path("Z"), 1600000002);
    SetTime(fav.Path("A & \"B\"/inner"), 1600000001);
    SetTime(fav.Path("A & \"B\""), 1600000000);

    const std::string header =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n"
        "<DL><p>\n";
    const std::string dead =
        "    <DT><A HREF=\"http://dead.example/\" ADD_DATE=\"1700000002\">dead</A>\n";
    const std::string top =
        "    <DT><A HREF=\"http://top.example/?a=1&amp;b=&lt;2&gt;\" "
        "ADD_DATE=\"1700000001\">top</A>\n"
        "    <DT><H3 ADD_DATE=\"1600000000\">A &amp; &quot;B&quot;</H3>\n"
        "    <DL><p>\n"
        "        <DT><A HREF=\"http://x.example/\" ADD_DATE=\"1700000003\">x&lt;y&gt;</A>\n"
        "        <DT><H3 ADD_DATE=\"1600000001\">inner</H3>\n"
        "        <DL><p>\n";
    const std::string gone =
        "            <DT><A HREF=\"http://gone.example/\" ADD_DATE=\"1700000004\">gone</A>\n";
    const std::string rest =
        "            <DT><A HREF=\"http://jp.example/\" ADD_DATE=\"1700000005\">日本</A>\n"
        "        </DL><p>\n"
        "    </DL><p>\n"
        "    <DT><H3 ADD_DATE=\"1600000002\">Z</H3>\n"
        "    <DL><p>\n"
        "        <DT><A HREF=\"http://z.example/\" ADD_DATE=\"1700000006\">z</A>\n"
        "    </DL><p>\n"
        "</DL><p>\n";
    EXPECT_EQ(Export(fav.Root(), ExportBookmarks), header + dead + top + gone + rest);

    std::ostringstream out;
    TExportFile file(out);
    TListExport run(ExportBookmarks, fav.Root());
    run.SkipDead = true;
    ASSERT_TRUE(run.WriteAll(file));
    EXPECT_EQ(out.str(), header + top + rest);
    EXPECT_EQ(run.ItemCount, 4u);
    // An empty root is a valid file with an empty top list.
    TempFavorites empty;
    EXPECT_EQ(Export(empty.Root(), ExportBookmarks), header + "</DL><p>\n");
}

// Names and URLs that would be markup or would end a field: in HTML "<", ">" and '"' become
// character references (text and attribute alike), "&" stays; CSV doubles '"'; TEXT keeps
// every byte. Each case is one folder below the root holding one shortcut.
TEST(ListExport, HostileNamesAndURLsStayText) {
    struct {
        const char *folder, *title, *url;
        const char *htmlFolder, *htmlTitle, *htmlURL;
        const char *csvFolder, *csvTitle, *csvURL;
    } cases[] = {
        {"img", "<img src=x onerror=alert(1)>", "http://e.example/",        //
         "img", "&lt;img src=x onerror=alert(1)&gt;", "http://e.example/",  //
         "img", "<img src=x onerror=alert(1)>", "http://e.example/"},
        {"q", "link", "http://e.example/\" onmouseover=\"alert(1)",          //
         "q", "link", "http://e.example/&quot; onmouseover=&quot;alert(1)",  //
         "q", "link", "http://e.example/\"\" onmouseover=\"\"alert(1)"},
        {"\"><svg onload=alert(1)>", "say \"hi\"", "http://e.example/?q=<s>",  //
         "&quot;&gt;&lt;svg onload=alert(1)&gt;", "say &quot;hi&quot;",        //
         "http://e.example/?q=&lt;s&gt;",                                      //
         "\"\"><svg onload=alert(1)>", "say \"\"hi\"\"", "http://e.example/?q=<s>"},
        // "&" and "'" stay as they are, an "&amp;" already there too.
        {"Tom & Jerry's", "a&amp;b", "http://e.example/?a=1&b='2'",  //
         "Tom & Jerry's", "a&amp;b", "http://e.example/?a=1&b='2'",  //
         "Tom & Jerry's", "a&amp;b", "http://e.example/?a=1&b='2'"},
        {"日本<語>", "\"\"", "\"",                    //
         "日本&lt;語&gt;", "&quot;&quot;", "&quot;",  //
         "日本<語>", "\"\"\"\"", "\"\""},
    };
    const std::string header =
        "<HTML>\r\n<HEAD>\r\n<TITLE>お気に入りＨＴＭＬ出力</TITLE>\r\n</HEAD>\r\n<BODY>\r\n\r\n"
        "<H2>/</H2><BR>\r\n<BR><HR>\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempFavorites fav;
        fav.Shortcut(std::string(c.folder) + "/" + c.title + ".url", c.url);
        EXPECT_EQ(Export(fav.Root(), ExportText),
                  std::string("■/■\r\n■/") + c.folder + "■\r\n" + c.title + "\t" + c.url + "\r\n");
        EXPECT_EQ(Export(fav.Root(), ExportHTML),
                  header + "<H2>/" + c.htmlFolder + "</H2><BR>\r\n<A Href=\"" + c.htmlURL +
                      "\" Target=\"_blank\">" + c.htmlTitle +
                      "</A><BR>\r\n<BR><HR>\r\n\r\n</BODY></HTML>\r\n");
        EXPECT_EQ(Export(fav.Root(), ExportCSV), std::string("\"/") + c.csvFolder + "\",\"" +
                                                     c.csvTitle + "\",\"" + c.csvURL + "\"\r\n");
    }
}

// Every real folder once, however many links lead to it: a chain of folders each linking
// twice to the next would otherwise be walked 2^n times.
TEST(ListExport, LinkWebsAreWalkedOncePerFolder) {
    TempFavorites fav;
    const int depth = 20;
    for (int i = 0; i < depth; ++i) {
        const std::string dir = "f" + std::to_string(i);
        fav.Shortcut(dir + "/s.url", "http://e.example/" + std::to_string(i));
        fav.Symlink(dir + "/l1", "../f" + std::to_string(i + 1));
        fav.Symlink(dir + "/l2", "../f" + std::to_string(i + 1));
    }
    fav.Folder("f" + std::to_string(depth));
    fav.Symlink("self", ".");
    const std::string csv = Export(fav.Root(), ExportCSV);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), depth);
    const std::string text = Export(fav.Root(), ExportText);
    // The root and the 21 real folders, each with one heading.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + (depth + 1) + depth);
}

TEST(ListExport, FolderLabelDropsTheRootsBytes) {
    struct {
        const char* path;
        const char* top;
        const char* label;
    } cases[] = {
        {"/fav", "/fav", "/"},
        {"/fav/", "/fav/", "/"},
        {"/fav/News/Sports", "/fav", "/News/Sports"},
        {"/fav/News/Sports", "/fav/", "News/Sports"},
        {"/fav/a\\b", "/fav", "/a\\b"},  // a backslash is part of a name here
        {"/fav/表示", "/fav", "/表示"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderLabel(c.path, c.top), c.label) << c.path;
}

TEST(ListExport, Cp932WritesShiftJISAndRefusesWhatItCannotHold) {
    TTextEncoder cp932("cp932");
    ASSERT_TRUE(cp932.Valid());
    std::string out;
    ASSERT_TRUE(cp932.Convert("■表/ｶﾅ", out));
    EXPECT_EQ(out, "\x81\xA1\x95\x5C/\xB6\xC5");  // 表 ends in the byte of a backslash
    std::string back;
    ASSERT_TRUE(DecodeText("cp932", out, back));
    EXPECT_EQ(back, "■表/ｶﾅ");
    for (const char* bad : {"caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF\xFE"}) {
        EXPECT_FALSE(cp932.Convert(bad, out)) << bad;
    }

    TempFavorites fav;
    fav.Shortcut("日本/お気に入り.url", "http://jp.example/");
    const std::string bad = fav.Shortcut("日本/caf\xC3\xA9.url", "http://c.example/");
    std::ostringstream stream;
    TExportFile file(stream, &cp932);
    TListExport run(ExportText, fav.Root());
    EXPECT_FALSE(run.WriteAll(file));
    EXPECT_EQ(run.Stop, TExportStop::Unencodable);
    EXPECT_EQ(run.StopPath, bad);
}

// The file that an export replaces.
class ListFile : public ::testing::Test {
protected:
    std::string Target() const { return out_.Path("list.txt"); }
    size_t EntryCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(out_.Root()), {}));
    }
    TempFavorites fav_, out_;
};

TEST_F(ListFile, ReplacesTheFileKeepingItsMode) {
    test::MakeExportCase(fav_, "worked");
    out_.File("list.txt", "old");
    ASSERT_EQ(::chmod(Target().c_str(), 0640), 0);
    TListExport run(ExportText, fav_.Root());
    ASSERT_TRUE(WriteListFile(Target(), run));
    EXPECT_EQ(out_.Read("list.txt"), test::ExpectedExport("worked", ExportText));
    struct stat st {};
    ASSERT_EQ(::stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(), 1u);
}

// Where the file system has no unnamed temporary files, the named one goes as well.
TEST_F(ListFile, NamedTemporaryFilesAreNotLeft) {
    FileFaults().NoUnnamedTemp = true;
    test::MakeExportCase(fav_, "worked");
    out_.File("list.txt", "old");
    for (int i = 0; i < 300; ++i) fav_.Shortcut("many/" + std::to_string(i) + ".url", "http://m/");
    TListExport cancelled(ExportText, fav_.Root());
    cancelled.Progress = [](uint64_t) { return false; };
    EXPECT_FALSE(WriteListFile(Target(), cancelled));
    EXPECT_EQ(out_.Read("list.txt"), "old");
    EXPECT_EQ(EntryCount(), 1u);
    TListExport run(ExportCSV, fav_.Root());
    EXPECT_TRUE(WriteListFile(Target(), run));
    EXPECT_EQ(EntryCount(), 1u);
    FileFaults().NoUnnamedTemp = false;
}

TEST_F(ListFile, AFailedExportLeavesTheOldFile) {
    fav_.Shortcut("a/b.url", "http://b.example/");
    fav_.Shortcut("a/caf\xC3\xA9.url", "http://c.example/");
    out_.File("list.txt", "old");
    TTextEncoder cp932("cp932");
    TListExport unencodable(ExportText, fav_.Root());
    EXPECT_FALSE(WriteListFile(Target(), unencodable, &cp932));
    EXPECT_EQ(unencodable.Stop, TExportStop::Unencodable);

    for (int i = 0; i < 300; ++i) fav_.Shortcut("many/" + std::to_string(i) + ".url", "http://m/");
    TListExport cancelled(ExportCSV, fav_.Root());
    cancelled.Progress = [](uint64_t) { return false; };
    EXPECT_FALSE(WriteListFile(Target(), cancelled));
    EXPECT_EQ(cancelled.Stop, TExportStop::Cancelled);

    EXPECT_EQ(out_.Read("list.txt"), "old");
    EXPECT_EQ(EntryCount(), 1u) << "a temporary file was left";

    TListExport run(ExportText, fav_.Root());
    EXPECT_FALSE(WriteListFile(out_.Path("missing/list.txt"), run));
    EXPECT_FALSE(WriteListFile(out_.Root(), run)) << "a folder is not replaced";
    EXPECT_EQ(run.Stop, TExportStop::None);
}

// A disk that fills up halfway through the export: the old file stays, no temporary file.
TEST_F(ListFile, FullDiskLeavesTheOldFile) {
    const std::string long_url = "http://full.example/" + std::string(2000, 'x');
    for (int i = 0; i < 100; ++i) fav_.Shortcut(std::to_string(i) + ".url", long_url);
    const std::string mnt = out_.Folder("m");
    // 64 KiB of room for about 200 KiB of list.
    int code = test::InSmallFileSystem(mnt, "size=64k,mode=0700", [&] {
        const std::string target = mnt + "/list.csv";
        std::ofstream(target, std::ios::binary) << "old bytes";
        TListExport run(ExportCSV, fav_.Root());
        if (WriteListFile(target, run)) return 1;
        std::ifstream in(target, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        if (now.str() != "old bytes") return 2;
        if (std::distance(fs::directory_iterator(mnt), {}) != 1) return 3;
        return run.Stop == TExportStop::WriteFailed ? 0 : 4;
    });
    if (code == test::CannotRunHere) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_NE(code, 1) << "reported as written";
    EXPECT_NE(code, 2) << "the old file changed";
    EXPECT_NE(code, 3) << "a temporary file was left";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zv
