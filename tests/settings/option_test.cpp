/*
 * Options are loaded from INI files in a temporary folder into a record, and saved from the record
 * back to disk, where the tests read them as single values or raw bytes. Loading clamps the
 * numbers and applies the layout to a fake window; saving takes the layout from that window, and a
 * null window leaves this part out. Tests that touch the global Option copy it first and put it
 * back before they end. The last test changes environment variables through a guard that restores
 * them, because the paths of the INI and help files depend on them.
 */
#include "settings/option.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "model/favorites.h"
#include "model/profile.h"
#include "support/favtree.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// The main window with six columns (Tags 0-4 and 99) and a text width of 7 pixels a byte.
class FakeWindow : public IWindowLayout {
public:
    // SetBounds and Maximize are logged in call order, since that order is checked. The width
    // setters leave no entry; tests read their effect from the fields.
    std::vector<std::string> Calls;
    // These are left, top, right and bottom, not a size: 900-100 and 650-50 give the 800 by 600
    // that a save writes.
    TRect Normal{100, 50, 900, 650};
    bool Maximized = false;
    int Client = 801;
    int Tree = 0;
    // A column's stored keys are numbered by its tag plus one, so tag 0 belongs to LColumn1. The
    // column tagged StatColumnTag has no stored width.
    std::vector<int> Tags{0, 1, 2, 3, 4, StatColumnTag};
    // The vector is spelled out because braces around 6 and 50 would make a list of two elements.
    // A width still at 50 after loading was never set.
    std::vector<int> Widths = std::vector<int>(6, 50);
    std::vector<bool> AutoSize = std::vector<bool>(6, false);

    void SetBounds(int l, int t, int w, int h) override {
        Calls.push_back("SetBounds " + std::to_string(l) + "," + std::to_string(t) + "," +
                        std::to_string(w) + "," + std::to_string(h));
    }
    void Maximize() override {
        Calls.emplace_back("Maximize");
        // The state changes as well as the log, so a window maximised by a load would also be
        // saved as maximised.
        Maximized = true;
    }
    bool IsMaximized() const override { return Maximized; }
    TRect NormalRect() const override { return Normal; }
    int ClientWidth() const override { return Client; }
    int TreeWidth() const override { return Tree; }
    void SetTreeWidth(int w) override { Tree = w; }
    int ColumnCount() const override { return static_cast<int>(Tags.size()); }
    // The at() calls throw on a bad column index, which fails the test instead of reading past the
    // vector.
    int ColumnTag(int c) const override { return Tags.at(c); }
    int ColumnWidth(int c) const override { return Widths.at(c); }
    void SetColumnWidth(int c, int w) override { Widths.at(c) = w; }
    void SetColumnAutoSize(int c) override { AutoSize.at(c) = true; }
    int TextWidth(const std::string& text) const override {
        return 7 * static_cast<int>(text.size());
    }
};

// Column widths without a stored value are measured from sample texts. At 7 pixels a byte these
// give 154, 63 and 140; the leading blanks in the size and date samples count too.
constexpr int kWideSample = 7 * 22;  // "xxxxxxxxxxxxxxxxxxxxxx"
constexpr int kSizeSample = 7 * 9;   // " 99999999"
constexpr int kDateSample = 7 * 20;  // " 9999/99/99 99:99:99"

class Options : public ::testing::Test {
protected:
    // A new record points beside the executable, so the path is redirected to the temporary folder
    // before a test loads or saves.
    void SetUp() override { opt_.IniPath = (dir_ / "zorvane.INI").string(); }
    void PutIni(const std::string& bytes) {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
        // statement, so the bytes are in the file before anything loads it.
        std::ofstream(opt_.IniPath, std::ios::binary) << bytes;
    }
    std::string Ini() const {
        std::string s;
        EXPECT_TRUE(ReadFileBytes(opt_.IniPath, s));
        return s;
    }
    // The file's value, or "(missing)".
    std::string Value(const char* section, const char* key) const {
        return TIniFile(opt_.IniPath).ReadString(section, key, "(missing)");
    }
    // This must stay declared before dir_, which is initialised from it; members are built in
    // order of declaration.
    zv::test::TempFavorites tmp_;
    fs::path dir_ = tmp_.Root();
    TOption opt_;
};

TEST(OptionRecord, Defaults) {
    TOption o;
    // Only the file names are compared, because the folder depends on where the program runs.
    EXPECT_EQ(fs::path(o.IniPath).filename(), "zorvane.INI");
    EXPECT_EQ(fs::path(o.HelpPath).filename(), "index.html");
    EXPECT_EQ(o.TopDirName, GetFavoritesFolder());
    EXPECT_FALSE(o.RecursiveDir);
    EXPECT_FALSE(o.ProxyEnable);
    EXPECT_EQ(o.ProxyName, "");
    EXPECT_EQ(o.ProxyPort, "");
    EXPECT_EQ(o.CheckTimeOut, 30);
    EXPECT_TRUE(o.AllowUseGET);
    EXPECT_EQ(o.ThreadMaxNum, 10);
    EXPECT_EQ(o.DblClickType, 1);
    EXPECT_EQ(o.CheckEndProcType, 0);
    EXPECT_EQ(o.CheckEndSound, "");
    EXPECT_EQ(o.CheckEndApp, "");
    EXPECT_EQ(o.InitCheckClear, 1);
    EXPECT_TRUE(o.OffSaveTopDirName);
    EXPECT_FALSE(o.OffAutoSaveResult);
    // The value -1 marks a position or size that has not been stored. On loading, such a tree or
    // column width gives way to the built-in layout.
    EXPECT_EQ(o.WLeft, -1);
    EXPECT_EQ(o.WTop, -1);
    EXPECT_EQ(o.WWidth, -1);
    EXPECT_EQ(o.WHeight, -1);
    EXPECT_EQ(o.TreeWidth, -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o.LColumn[i], -1);
        EXPECT_TRUE(o.LShow[i]);
    }
    EXPECT_FALSE(o.UseResetMenuOrder);
    EXPECT_TRUE(o.ON_IEBugFix);
    EXPECT_TRUE(o.ON_NetScapeFix);
    EXPECT_EQ(o.ArchiveService, "https://archive.org/wayback/available");
    EXPECT_FALSE(o.ImportOffered);
}

// The ranges the options dialog shows are the clamps' own, found in any letter case.
TEST(OptionRecord, KeyRangesAreTheClamps) {
    const auto threads = OptionKeyRange("threadmaxnum");
    ASSERT_TRUE(threads);
    EXPECT_EQ(threads->Min, 1);
    EXPECT_EQ(threads->Max, 100);
    TOption o;
    // One above the limit, 101, must come back as 100, which ties the published range to the clamp
    // itself.
    o.ThreadMaxNum = threads->Max + 1;
    ClampOptions(o);
    EXPECT_EQ(o.ThreadMaxNum, threads->Max);
    const auto timeout = OptionKeyRange("CheckTimeOut");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->Min, 1);
    EXPECT_EQ(timeout->Max, INT32_MAX);
    // No range is given for a text key, for a number that is not clamped, or for an unknown name.
    EXPECT_FALSE(OptionKeyRange("ProxyName"));
    EXPECT_FALSE(OptionKeyRange("WLeft"));
    EXPECT_FALSE(OptionKeyRange("NoSuchKey"));
}

TEST_F(Options, NoFileKeepsDefaultsAndBuiltInLayout) {
    FakeWindow w;
    LoadOptions(opt_, &w);
    TOption fresh;
    EXPECT_EQ(opt_.CheckTimeOut, 30);
    EXPECT_EQ(opt_.ThreadMaxNum, 10);
    EXPECT_TRUE(opt_.AllowUseGET);
    EXPECT_EQ(opt_.DblClickType, 1);
    EXPECT_EQ(opt_.CheckEndProcType, 0);
    EXPECT_EQ(opt_.InitCheckClear, 1);
    EXPECT_TRUE(opt_.OffSaveTopDirName);
    EXPECT_EQ(opt_.TopDirName, fresh.TopDirName);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(w.Calls.empty()) << w.Calls.front();
    EXPECT_EQ(w.Tree, 267);  // a third of 801
    // The first five columns get their sample widths. The last keeps its 50 because it is set to
    // size itself, as the next check shows.
    EXPECT_EQ(w.Widths, (std::vector<int>{kWideSample, kWideSample, kSizeSample, kDateSample,
                                          kWideSample, 50}));
    EXPECT_EQ(w.AutoSize, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_FALSE(fs::exists(opt_.IniPath)) << "loading never creates the file";
}

// Too small and too large are treated differently: ThreadMaxNum=0 or -3 returns to the default 10,
// not to the minimum 1, while 250 is cut to 100. Text, an empty value and a number beyond 32 bits
// also give the default. Hexadecimal is read, so 0x20 is 32. DblClickType=7 and
// CheckEndProcType=-1 pass through unchanged.
TEST_F(Options, IntegerKeysAreClampedAfterReading) {
    const struct {
        const char* line;
        // A pointer to member lets each row name the field it checks, so one loop serves different
        // keys.
        int32_t TOption::*field;
        int32_t want;
    } cases[] = {
        {"ThreadMaxNum=0", &TOption::ThreadMaxNum, 10},
        {"ThreadMaxNum=-3", &TOption::ThreadMaxNum, 10},
        {"ThreadMaxNum=250", &TOption::ThreadMaxNum, 100},
        {"ThreadMaxNum=100", &TOption::ThreadMaxNum, 100},
        {"ThreadMaxNum=1", &TOption::ThreadMaxNum, 1},
        {"ThreadMaxNum=abc", &TOption::ThreadMaxNum, 10},
        {"ThreadMaxNum=0x20", &TOption::ThreadMaxNum, 32},
        {"ThreadMaxNum=", &TOption::ThreadMaxNum, 10},
        {"ThreadMaxNum=99999999999", &TOption::ThreadMaxNum, 10},
        {"CheckTimeOut=0", &TOption::CheckTimeOut, 30},
        {"CheckTimeOut=-5", &TOption::CheckTimeOut, 30},
        {"CheckTimeOut=600", &TOption::CheckTimeOut, 600},
        {"CheckTimeOut=2147483647", &TOption::CheckTimeOut, 2147483647},
        {"DblClickType=7", &TOption::DblClickType, 7},
        {"CheckEndProcType=-1", &TOption::CheckEndProcType, -1},
        {"InitCheckClear=5", &TOption::InitCheckClear, 1},
        {"InitCheckClear=0", &TOption::InitCheckClear, 0},
        {"TreeWidth=0x10", &TOption::TreeWidth, 16},
    };
    for (const auto& c : cases) {
        PutIni(std::string("[Option]\r\n") + c.line + "\r\n");
        // A fresh record for each row keeps a value loaded by an earlier row from passing for a
        // default.
        TOption o;
        o.IniPath = opt_.IniPath;
        LoadOptions(o, nullptr);
        EXPECT_EQ(o.*c.field, c.want) << c.line;
    }
}

TEST_F(Options, BooleansAndTexts) {
    // Section and key names are found in any letter case, and the blanks and quotes around the
    // proxy name are dropped.
    PutIni(
        "[option]\r\nallowuseget=2\r\nProxyEnable=1\r\nProxyName= \"proxy.example\" \r\n"
        "ProxyPort=\r\nOffAutoSaveResult=x\r\nLShow2=0\r\nCheckEndApp=/usr/bin/app\r\n");
    // A value is set beforehand so that the empty ProxyPort in the file can be seen to replace it.
    opt_.ProxyPort = "8080";
    LoadOptions(opt_, nullptr);
    EXPECT_TRUE(opt_.AllowUseGET);
    EXPECT_TRUE(opt_.ProxyEnable);
    EXPECT_EQ(opt_.ProxyName, "proxy.example");
    EXPECT_EQ(opt_.ProxyPort, "") << "present but empty";
    EXPECT_FALSE(opt_.OffAutoSaveResult) << "not a number keeps the default";
    // The key numbers start at 1 and the array at 0, so LShow2 is element 1.
    EXPECT_FALSE(opt_.LShow[1]);
    EXPECT_TRUE(opt_.LShow[0]);
    EXPECT_EQ(opt_.CheckEndApp, "/usr/bin/app");

    ASSERT_TRUE(SaveOptions(opt_, nullptr));
    // Any nonzero number loads as true, and a save writes it in plain form: the 2 in the file
    // becomes 1.
    EXPECT_EQ(Value("Option", "AllowUseGET"), "1");
    EXPECT_EQ(Value("Option", "LShow2"), "0");
    EXPECT_EQ(Value("Option", "ProxyName"), "proxy.example");
}

// A remembered folder is used only if OffSaveTopDirName is 0 and the folder exists. If it is gone
// or empty, the Favorites folder is loaded and then saved in its place. If remembering is off, the
// stored name is ignored and the save blanks it.
TEST_F(Options, RememberedRootFolder) {
    const std::string kept = (dir_ / "kept").string();
    fs::create_directory(kept);
    const std::string gone = (dir_ / "gone").string();
    const struct {
        std::string file;
        std::string wantLoaded;  // empty: the Favorites folder
        std::string wantSaved;   // "fav": the Favorites folder
    } cases[] = {
        {"OffSaveTopDirName=0\r\nTopDirName=" + kept, kept, kept},
        {"OffSaveTopDirName=0\r\nTopDirName=" + gone, "", "fav"},
        {"OffSaveTopDirName=0\r\nTopDirName=", "", "fav"},
        {"OffSaveTopDirName=1\r\nTopDirName=" + kept, "", ""},
        {"TopDirName=" + kept, "", ""},  // not remembering is the default
    };
    for (const auto& c : cases) {
        PutIni("[Option]\r\n" + c.file + "\r\n");
        TOption o;
        o.IniPath = opt_.IniPath;
        LoadOptions(o, nullptr);
        EXPECT_EQ(o.TopDirName, c.wantLoaded.empty() ? GetFavoritesFolder() : c.wantLoaded)
            << c.file;
        ASSERT_TRUE(SaveOptions(o, nullptr));
        // The marker "fav" is needed because an empty wantSaved already stands for an empty value
        // in the file.
        EXPECT_EQ(Value("Option", "TopDirName"),
                  c.wantSaved == "fav" ? GetFavoritesFolder() : c.wantSaved)
            << c.file;
    }
}

// If either size is 0, the whole placement is skipped, including the maximising that WZoom=1 asks
// for. A negative left edge such as -8 is valid and is passed on.
TEST_F(Options, WindowBoundsNeedBothSizes) {
    const struct {
        const char* file;
        std::vector<std::string> calls;
    } cases[] = {
        {"WLeft=10\r\nWTop=20\r\nWWidth=800\r\nWHeight=0\r\nWZoom=1", {}},
        {"WLeft=10\r\nWTop=20\r\nWWidth=0\r\nWHeight=600\r\nWZoom=1", {}},
        {"WLeft=10\r\nWTop=20\r\nWWidth=800\r\nWHeight=600\r\nWZoom=1",
         {"SetBounds 10,20,800,600", "Maximize"}},
        {"WLeft=-8\r\nWTop=20\r\nWWidth=800\r\nWHeight=600\r\nWZoom=0",
         {"SetBounds -8,20,800,600"}},
    };
    for (const auto& c : cases) {
        PutIni(std::string("[Option]\r\n") + c.file + "\r\n");
        TOption o;
        o.IniPath = opt_.IniPath;
        FakeWindow w;
        LoadOptions(o, &w);
        // The bounds must come before Maximize, so that the window has its normal rectangle to
        // return to.
        EXPECT_EQ(w.Calls, c.calls) << c.file;
    }
}

TEST_F(Options, StoredWidthsOverrideSamples) {
    // Widths of 0 and -1 count as not stored, just like the absent LColumn2, so columns 2 to 4
    // fall back to their samples.
    PutIni(
        "[Option]\r\nTreeWidth=222\r\nLColumn1=150\r\nLColumn3=0\r\nLColumn4=-1\r\n"
        "LColumn5=90\r\n");
    FakeWindow w;
    LoadOptions(opt_, &w);
    EXPECT_EQ(w.Tree, 222);
    EXPECT_EQ(w.Widths, (std::vector<int>{150, kWideSample, kSizeSample, kDateSample, 90, 50}));

    // A column's stored width follows its Tag, not its position.
    FakeWindow moved;
    // Tags 0 and 1 have changed places, so LColumn1's 150 must now land at position 1.
    moved.Tags = {1, 0, 2, 3, 4, StatColumnTag};
    LoadOptions(opt_, &moved);
    EXPECT_EQ(moved.Widths[1], 150);
    EXPECT_EQ(moved.Widths[0], kWideSample);
}

TEST_F(Options, MaximisedWindowSavesItsNormalRectangle) {
    FakeWindow w;
    w.Maximized = true;
    // Right and bottom are edges, so the saved size is 810-10=800 by 620-20=600.
    w.Normal = {10, 20, 810, 620};
    w.Tree = 250;
    w.Widths = {101, 102, 103, 104, 105, 106};
    ASSERT_TRUE(SaveOptions(opt_, &w));
    EXPECT_EQ(Value("Option", "WZoom"), "1");
    EXPECT_EQ(Value("Option", "WLeft"), "10");
    EXPECT_EQ(Value("Option", "WTop"), "20");
    EXPECT_EQ(Value("Option", "WWidth"), "800");
    EXPECT_EQ(Value("Option", "WHeight"), "600");
    EXPECT_EQ(Value("Option", "TreeWidth"), "250");
    EXPECT_EQ(Value("Option", "LColumn1"), "101");
    EXPECT_EQ(Value("Option", "LColumn5"), "105");
    // The sixth column's 106 is not written, which is why that column is still at 50 after the
    // load below.
    EXPECT_EQ(Value("Option", "LColumn6"), "(missing)");

    // Loaded back, the window gets those bounds and is maximised again.
    TOption back;
    back.IniPath = opt_.IniPath;
    FakeWindow again;
    LoadOptions(back, &again);
    EXPECT_EQ(again.Calls, (std::vector<std::string>{"SetBounds 10,20,800,600", "Maximize"}));
    EXPECT_EQ(again.Widths, (std::vector<int>{101, 102, 103, 104, 105, 50}));
}

TEST_F(Options, SaveWritesEveryOptionKeyInOrder) {
    // Remembering is off by default, so this name must not reach the file: TopDirName is written
    // empty.
    opt_.TopDirName = "/ignored";
    opt_.CheckEndSound = "/s.wav";
    opt_.LShow[4] = false;
    FakeWindow w;
    w.Widths = {1, 2, 3, 4, 5, 6};
    w.Tree = 7;
    ASSERT_TRUE(SaveOptions(opt_, &w));
    // Comparing the whole file fixes the key order and shows that a new file gets no [Tekmora]
    // section.
    EXPECT_EQ(Ini(),
              "[Option]\r\nProxyEnable=0\r\nProxyName=\r\nProxyPort=\r\nCheckTimeOut=30\r\n"
              "ThreadMaxNum=10\r\nAllowUseGET=1\r\nDblClickType=1\r\nCheckEndProcType=0\r\n"
              "CheckEndSound=/s.wav\r\nCheckEndApp=\r\nInitCheckClear=1\r\n"
              "OffSaveTopDirName=1\r\nOffAutoSaveResult=0\r\nTopDirName=\r\n"
              "TreeWidth=7\r\n"
              "WLeft=100\r\nWTop=50\r\nWWidth=800\r\nWHeight=600\r\nWZoom=0\r\n"
              "LColumn1=1\r\nLShow1=1\r\nLColumn2=2\r\nLShow2=1\r\nLColumn3=3\r\nLShow3=1\r\n"
              "LColumn4=4\r\nLShow4=1\r\nLColumn5=5\r\nLShow5=0\r\nSoft404=0\r\n"
              "ArchiveService=https://archive.org/wayback/available\r\nImportOffered=0\r\n");
}

TEST_F(Options, HandEditedFileKeepsTekmoraAndEverythingElse) {
    // The file uses bare line feeds and has a comment between its keys; both must survive a save.
    const std::string tekmora =
        "[Tekmora]\nUseResetMenuOrder=1\nON_IEBugFix=0\n; switches of my own\nON_NetScapeFix=0\n";
    PutIni("; my settings\n[Option]\nThreadMaxNum = 20\nMyKey=keep\n\n" + tekmora);
    LoadOptions(opt_, nullptr);
    EXPECT_TRUE(opt_.UseResetMenuOrder);
    EXPECT_FALSE(opt_.ON_IEBugFix);
    EXPECT_FALSE(opt_.ON_NetScapeFix);
    EXPECT_EQ(opt_.ThreadMaxNum, 20);

    opt_.UseResetMenuOrder = false;  // never written, whatever the record holds
    opt_.ThreadMaxNum = 30;
    ASSERT_TRUE(SaveOptions(opt_, nullptr));
    const std::string after = Ini();
    // These 43 characters run into the start of MyKey. Only the number has changed: the comment
    // line, the blanks around the equals sign and the bare line feeds are kept.
    EXPECT_EQ(after.substr(0, 43), "; my settings\n[Option]\nThreadMaxNum = 30\nMy");
    // Keys the file lacked are added after the last key of [Option], with the file's own line
    // ends, and not at the end of the file.
    EXPECT_NE(after.find("\nMyKey=keep\nProxyEnable=0\n"), std::string::npos) << after;
    // The section is compared with one character before it, the line feed that ends the preceding
    // text, so it still starts on a line of its own.
    EXPECT_EQ(after.substr(after.size() - tekmora.size() - 1), "\n" + tekmora);
    EXPECT_EQ(Value("Option", "WZoom"), "(missing)") << "no window, no WZoom";

    ASSERT_TRUE(SaveOptions(opt_, nullptr));
    EXPECT_EQ(Ini(), after) << "a second save changes nothing";
}

// Each carriage return and each line feed becomes one blank, so a pair leaves two. The text stays
// on its own line and cannot open a section.
TEST_F(Options, LineBreaksInTextsCannotAddKeys) {
    opt_.ProxyName = "proxy\r\n[Tekmora]\r\nUseResetMenuOrder=1";
    ASSERT_TRUE(SaveOptions(opt_, nullptr));
    EXPECT_EQ(Value("Option", "ProxyName"), "proxy  [Tekmora]  UseResetMenuOrder=1");
    EXPECT_EQ(Value("Tekmora", "UseResetMenuOrder"), "(missing)");
}

TEST_F(Options, SaveCreatesTheFolderAndReportsFailure) {
    // Neither config nor Zorvane exists yet, so the save has to create both levels.
    opt_.IniPath = (dir_ / "config" / "Zorvane" / "zorvane.INI").string();
    ASSERT_TRUE(SaveOptions(opt_, nullptr));
    EXPECT_EQ(Value("Option", "ThreadMaxNum"), "10");

    // An ordinary file stands where the folder would have to be, so the save fails whatever rights
    // the user has.
    std::ofstream((dir_ / "plain").string()) << "x";
    opt_.IniPath = (dir_ / "plain" / "zorvane.INI").string();
    std::string error;
    EXPECT_FALSE(SaveOptions(opt_, nullptr, &error));
    EXPECT_NE(error.find(opt_.IniPath), std::string::npos) << error;

    // The global record goes through the same path.
    const TOption saved = Option;
    Option.IniPath = opt_.IniPath;
    // The text from the first failure names the same path, so it has to be cleared or the check
    // below could pass on the old message.
    error.clear();
    EXPECT_FALSE(SaveOptions(nullptr, &error));
    EXPECT_NE(error.find(opt_.IniPath), std::string::npos);
    // The global record outlives this test. The checks above do not stop on failure, so this line
    // is reached and later tests see the original settings.
    Option = saved;
}

TEST_F(Options, GlobalRecordLoads) {
    const TOption saved = Option;
    PutIni("[Option]\r\nThreadMaxNum=42\r\n");
    Option.IniPath = opt_.IniPath;
    // The form without a record argument fills the global Option, whose path was redirected just
    // before.
    LoadOptions(nullptr);
    EXPECT_EQ(Option.ThreadMaxNum, 42);
    Option = saved;
}

// Sets a variable for the life of the object, or removes it if the value is null, and restores the
// earlier state on destruction. Nested guards for one name unwind correctly because the inner one
// is destroyed first.
class ScopedEnv {
public:
    // The name is kept as a pointer and used again in the destructor, so it must outlive the
    // object; the string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because setenv can invalidate
        // the pointer that getenv returned.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // An empty optional means the variable was not set, which differs from set but empty and is
    // restored by unsetting.
    std::optional<std::string> old_;
};

TEST_F(Options, FileLocations) {
    // The test program's own folder is writable: both files sit beside it.
    const std::string exe = ExecutableDir();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::is_directory(exe));
    EXPECT_EQ(DefaultIniPath(), exe + "/zorvane.INI");
    EXPECT_EQ(DefaultHelpPath(), exe + "/help/index.html");

    // HOME points to the temporary folder so that the .config fallback has a known path.
    ScopedEnv home("HOME", dir_.c_str());
    {
        // The inner block ends this setting before the next case makes its own.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/conf");
        EXPECT_EQ(UserConfigDir(), "/xdg/conf/Zorvane");
        // A program folder that does not exist cannot hold the file, so the path moves to the
        // user's configuration folder.
        EXPECT_EQ(IniPathFor("/no/such/folder"), "/xdg/conf/Zorvane/zorvane.INI");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/conf");  // ignored: not absolute
        EXPECT_EQ(IniPathFor(""), dir_.string() + "/.config/Zorvane/zorvane.INI");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // A writable program folder wins over the configuration folder.
    EXPECT_EQ(IniPathFor(dir_.string()), dir_.string() + "/zorvane.INI");
    // Whether the root folder is writable depends on who runs the test, so the expectation asks
    // the system. In the writable case the path must also not begin with two slashes.
    EXPECT_EQ(IniPathFor("/"), ::access("/", W_OK) == 0
                                   ? "/zorvane.INI"
                                   : dir_.string() + "/.config/Zorvane/zorvane.INI");
}

}  // namespace
}  // namespace zv
