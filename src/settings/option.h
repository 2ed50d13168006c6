#pragma once
// The options record and the options file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"  // ExecutableDir, UserConfigDir

namespace zv {

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Tags of the URL list's columns. Tags 0 to 4 number the stored column widths
// (LColumn1 to LColumn5 of the options file); the verdict column sizes itself.
enum TColumnTag : int {
    TagTitle = 0,
    TagURL = 1,
    TagSize = 2,
    TagDate = 3,
    TagServer = 4,
    TagStat = 99,
};

// The main window as the options file sees it; the UI implements it, tests use a fake.
class IWindowLayout {
public:
    virtual ~IWindowLayout() = default;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual void Maximize() = 0;
    virtual bool IsMaximized() const = 0;
    // The normal (restored) rectangle, also while maximised.
    virtual TRect NormalRect() const = 0;
    virtual int ClientWidth() const = 0;
    virtual int TreeWidth() const = 0;
    virtual void SetTreeWidth(int width) = 0;
    virtual int ColumnCount() const = 0;
    virtual int ColumnTag(int column) const = 0;
    virtual int ColumnWidth(int column) const = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual void SetColumnAutoSize(int column) = 0;
    // Pixel width of a text in the list's font.
    virtual int TextWidth(const std::string& text) const = 0;
};

// The list columns whose widths are stored (Tags 0-4), and the samples of their default
// widths; the sixth column (Tag 99) sizes itself.
inline constexpr int StoredColumnCount = 5;
inline constexpr int StatColumnTag = TagStat;
extern const char* const ColumnSampleText[StoredColumnCount];

// Values of TOption::DblClickType: what a double click in the tree or the list runs.
enum TDblClickType : int32_t {
    DblClickSync = 0,
    DblClickWWW = 1,  // open in the browser
    DblClickCheck = 2,
    DblClickEdit = 3,
};

// Values of TOption::CheckEndProcType: what runs when a list-wide check has ended.
enum TCheckEndProc : int32_t {
    EndProcNone = 0,
    EndProcSound = 1,
    EndProcPowerOff = 2,
    EndProcLaunch = 3,
    EndProcLaunchAndClose = 4,  // launch CheckEndApp, then close the main window
};

inline constexpr const char* DefaultArchiveService = "https://archive.org/wayback/available";

// The fields keep the stored numbers, so that a value the enums do not name (a hand-edited
// file) is kept as it is.
class TOption {
public:
    TOption();  // every field at its default; IniPath, HelpPath and TopDirName computed

    std::string IniPath;
    std::string HelpPath;
    bool RecursiveDir = false;
    std::string TopDirName;
    bool ProxyEnable = false;
    std::string ProxyName;
    std::string ProxyPort;
    int32_t CheckTimeOut = 30;
    bool AllowUseGET = true;
    int32_t ThreadMaxNum = 10;
    int32_t DblClickType = DblClickWWW;      // TDblClickType
    int32_t CheckEndProcType = EndProcNone;  // TCheckEndProc
    std::string CheckEndSound;
    std::string CheckEndApp;
    int32_t InitCheckClear = 1;
    bool OffSaveTopDirName = true;
    bool OffAutoSaveResult = false;
    // A check also looks for the signs of soft dead links (check/soft404.h), with a few
    // more requests.
    bool Soft404 = false;
    int32_t WLeft = -1, WTop = -1, WWidth = -1, WHeight = -1;
    int32_t TreeWidth = -1;
    std::array<int32_t, 5> LColumn{-1, -1, -1, -1, -1};
    std::array<bool, 5> LShow{true, true, true, true, true};
    bool UseResetMenuOrder = false;
    bool ON_IEBugFix = true;
    bool ON_NetScapeFix = true;
    // The web archive's availability service that a rescue asks (zorvane-cli rescue, the
    // window's archive commands); "" means the default.
    std::string ArchiveService = DefaultArchiveService;
    // The first start's offer to import browser bookmarks was made (asked once only).
    bool ImportOffered = false;
};

extern TOption Option;

// Reads the options file into Option, clamps, and applies the layout when a window is given.
// A missing or unreadable file leaves every field at its current value.
void LoadOptions(IWindowLayout* window);
// Records the layout (when a window is given) and writes the options file; [Tekmora] and
// every other line of the file are kept. Without a window, WZoom is left as the file has
// it. Creates the file's folder when it is missing. On failure returns false and sets
// error to a message that names the file.
bool SaveOptions(IWindowLayout* window, std::string* error = nullptr);

// The same on any record (Option is one of them).
void LoadOptions(TOption& option, IWindowLayout* window);
bool SaveOptions(TOption& option, IWindowLayout* window, std::string* error = nullptr);
// The clamps of the loaded values (time-out below 1 becomes 30, thread count below 1 becomes
// 10 and above 100 becomes 100); the options dialog's OK applies them as well.
void ClampOptions(TOption& option);
// Only the layout steps, for the window's own use.
void ApplyWindowLayout(const TOption& option, bool zoom, IWindowLayout& window);
void RecordWindowLayout(TOption& option, const IWindowLayout& window);

// The values a number key keeps as given (what the clamps leave alone; INT32_MIN and
// INT32_MAX where a side is open), from the key table; nothing for a key without a range.
struct TOptionRange {
    int32_t Min = 0;
    int32_t Max = 0;
};
std::optional<TOptionRange> OptionKeyRange(std::string_view key);

// Sets keys of the options file through its key table (`zorvane-cli set`); every other
// line of the file stays. Each assignment is KEY=VALUE with a key of the table in any ASCII
// case, and a value that LoadOptions reads back as given: a switch is 0 or 1, a number lies
// in the key's range (one it would clamp is refused), a text stays on one line, TopDirName
// names an existing folder (made absolute) and needs OffSaveTopDirName=0. Nothing is
// written when one assignment is refused or the file cannot be written; error says why.
enum class TSetOptions { Set, Refused, NotWritten };
TSetOptions SetOptionKeys(const std::string& iniPath, const std::vector<std::string>& assignments,
                          std::string* error);
// The value of a key of the table as LoadOptions left it in option (WZoom: as the file
// has it). False, with error, for an unknown key.
bool GetOptionKey(const TOption& option, const std::string& key, std::string& value,
                  std::string* error);

// Where the options file lives: beside the executable when that folder is writable, else
// under $XDG_CONFIG_HOME/Zorvane/ (~/.config/Zorvane/ by default). The help (its default
// topic) is the first that exists of: help/index.html beside the executable,
// ../share/zorvane/help/index.html from it (an installed program), help/index.html in the
// config folder; when none exists, the one beside the executable.
// An installed program (an executable in PREFIX/bin beside PREFIX/share/zorvane) always
// keeps its options file in the config folder.
inline constexpr const char* IniFileName = "zorvane.INI";
inline constexpr const char* InstalledDataDir = "share/zorvane";
inline constexpr const char* HelpFileName = "help/index.html";
inline constexpr const char* HelpIndexName = "index.html";
inline constexpr const char* InstalledHelpDir = "share/zorvane/help";
std::string DefaultIniPath();
std::string DefaultHelpPath();
// The same rules for a given executable folder.
std::string IniPathFor(const std::string& exeDir);
std::string HelpPathFor(const std::string& exeDir);

}  // namespace zv
