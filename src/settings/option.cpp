/*
 * One key table, kKeys, drives the options file: loading, clamping, saving and access by name go
 * through its rows, whose accessors turn a key into a pointer to a field of a TOption record.
 * LoadOptions fills the record from the file, clamps it and then lays out the window; SaveOptions
 * goes the other way and records the window before it writes. SetOptionKeys works on the file
 * itself, checking KEY=VALUE texts against the same rows, and does not touch the record in memory.
 * The paths of the options file and the help are worked out from the executable's folder when a
 * TOption is constructed.
 */
#include "settings/option.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <variant>

#include "model/favorites.h"
#include "model/profile.h"
#include "model/text.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace zv {

// ApplyWindowLayout measures these in the list's font, so the default widths follow the font. The
// index is the column's position.
const char* const ColumnSampleText[StoredColumnCount] = {
    "xxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxx", " 99999999",
    " 9999/99/99 99:99:99",   "xxxxxxxxxxxxxxxxxxxxxx",
};

namespace {

using FieldRef = std::variant<bool*, int32_t*, std::string*>;

// The keys that a plain field accessor cannot serve: TopDirName depends on OffSaveTopDirName and
// on the folder existing, and WZoom has no field in TOption at all. Each switch on Kind must deal
// with both before it calls Field, which is null for them.
enum class Special { None, TopDirName, WZoom };

// One key of the options file. The table's order is the order of reading and writing.
struct TOptionKey {
    // Section and Key are the names in the file; FindOptionKey searches by Key alone, so a key
    // name has to be unique across the sections.
    const char* Section;
    const char* Key;
    FieldRef (*Field)(TOption&) = nullptr;  // null for the special keys
    Special Kind = Special::None;
    bool AsBool = false;    // an integer field stored as a boolean (0 or 1)
    bool ReadOnly = false;  // read, never written ([Tekmora])
    // Clamp after all keys are read: below Min becomes BelowMin, above Max becomes Max.
    int32_t Min = INT32_MIN;
    // Separate from Min because a value that is too low falls back to a default, not to the
    // nearest limit: ThreadMaxNum has Min 1 and BelowMin 10, so a stored 0 loads as 10, while 500
    // loads as 100.
    int32_t BelowMin = 0;
    int32_t Max = INT32_MAX;
};

// Field is a plain function pointer and cannot capture an index, so the index is a template
// argument. It counts from 0 where the key names count from 1: LColumnField<0> serves LColumn1.
template <int N>
FieldRef LColumnField(TOption& o) {
    return &o.LColumn[N];
}
template <int N>
FieldRef LShowField(TOption& o) {
    return &o.LShow[N];
}

constexpr const char* kOption = "Option";
constexpr const char* kTekmora = "Tekmora";

// OffSaveTopDirName must stand before TopDirName, because LoadOptions tests the flag just read
// when it reaches the folder. The trailing numbers of a row are Min, BelowMin and Max; a row
// without them has the full int32_t range and is never clamped.
const TOptionKey kKeys[] = {
    {kOption, "ProxyEnable", [](TOption& o) -> FieldRef { return &o.ProxyEnable; }},
    {kOption, "ProxyName", [](TOption& o) -> FieldRef { return &o.ProxyName; }},
    {kOption, "ProxyPort", [](TOption& o) -> FieldRef { return &o.ProxyPort; }},
    {kOption, "CheckTimeOut", [](TOption& o) -> FieldRef { return &o.CheckTimeOut; }, Special::None,
     false, false, 1, 30},
    {kOption, "ThreadMaxNum", [](TOption& o) -> FieldRef { return &o.ThreadMaxNum; }, Special::None,
     false, false, 1, 10, 100},
    {kOption, "AllowUseGET", [](TOption& o) -> FieldRef { return &o.AllowUseGET; }},
    {kOption, "DblClickType", [](TOption& o) -> FieldRef { return &o.DblClickType; }},
    {kOption, "CheckEndProcType", [](TOption& o) -> FieldRef { return &o.CheckEndProcType; }},
    {kOption, "CheckEndSound", [](TOption& o) -> FieldRef { return &o.CheckEndSound; }},
    {kOption, "CheckEndApp", [](TOption& o) -> FieldRef { return &o.CheckEndApp; }},
    {kOption, "InitCheckClear", [](TOption& o) -> FieldRef { return &o.InitCheckClear; },
     Special::None, true},
    {kOption, "OffSaveTopDirName", [](TOption& o) -> FieldRef { return &o.OffSaveTopDirName; }},
    {kOption, "OffAutoSaveResult", [](TOption& o) -> FieldRef { return &o.OffAutoSaveResult; }},
    {kOption, "TopDirName", nullptr, Special::TopDirName},
    {kTekmora, "UseResetMenuOrder", [](TOption& o) -> FieldRef { return &o.UseResetMenuOrder; },
     Special::None, false, true},
    {kTekmora, "ON_IEBugFix", [](TOption& o) -> FieldRef { return &o.ON_IEBugFix; }, Special::None,
     false, true},
    {kTekmora, "ON_NetScapeFix", [](TOption& o) -> FieldRef { return &o.ON_NetScapeFix; },
     Special::None, false, true},
    {kOption, "TreeWidth", [](TOption& o) -> FieldRef { return &o.TreeWidth; }},
    {kOption, "WLeft", [](TOption& o) -> FieldRef { return &o.WLeft; }},
    {kOption, "WTop", [](TOption& o) -> FieldRef { return &o.WTop; }},
    {kOption, "WWidth", [](TOption& o) -> FieldRef { return &o.WWidth; }},
    {kOption, "WHeight", [](TOption& o) -> FieldRef { return &o.WHeight; }},
    {kOption, "WZoom", nullptr, Special::WZoom},
    {kOption, "LColumn1", LColumnField<0>},
    {kOption, "LShow1", LShowField<0>},
    {kOption, "LColumn2", LColumnField<1>},
    {kOption, "LShow2", LShowField<1>},
    {kOption, "LColumn3", LColumnField<2>},
    {kOption, "LShow3", LShowField<2>},
    {kOption, "LColumn4", LColumnField<3>},
    {kOption, "LShow4", LShowField<3>},
    {kOption, "LColumn5", LColumnField<4>},
    {kOption, "LShow5", LShowField<4>},
    // Later keys go last, so that an older program's file keeps its order.
    {kOption, "Soft404", [](TOption& o) -> FieldRef { return &o.Soft404; }},
    {kOption, "ArchiveService", [](TOption& o) -> FieldRef { return &o.ArchiveService; }},
    {kOption, "ImportOffered", [](TOption& o) -> FieldRef { return &o.ImportOffered; }},
};

// A profile value is one line; a line break typed into a setting becomes a blank.
std::string OneLine(std::string s) {
    // Each character is replaced by itself, so a CR LF pair becomes two blanks and the length
    // stays the same.
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return s;
}

}  // namespace

// Construction asks the system for folders and looks at the disk, so it is not a cheap default.
// The favorites folder stays in TopDirName unless LoadOptions finds a stored folder that exists.
TOption::TOption()
    : IniPath(DefaultIniPath()), HelpPath(DefaultHelpPath()), TopDirName(GetFavoritesFolder()) {}

namespace {
// An installed program (PREFIX/bin beside PREFIX/share/zorvane) keeps its settings per
// user, even where the user may write the bin folder (a prefix in the home folder).
bool InstalledProgram(const std::string& exeDir) {
    // Filled by GetFolderId but not used further; only the call's success counts. For /usr/bin the
    // folder asked about is /usr/share/zorvane, and both the name "bin" and that folder are
    // needed.
    TFolderId folder;
    return FileNameOf(exeDir) == "bin" &&
           GetFolderId(PathJoin(ParentFolder(exeDir), InstalledDataDir), folder);
}
}  // namespace

std::string IniPathFor(const std::string& exeDir) {
    // Both conditions matter: a writable folder alone would put the options file into the bin
    // folder of a program installed under the user's home.
    const bool beside = FolderWritable(exeDir) && !InstalledProgram(exeDir);
    return PathJoin(beside ? exeDir : UserConfigDir(), IniFileName);
}

std::string HelpPathFor(const std::string& exeDir) {
    // A build or portable copy keeps its help beside the executable; an installed one
    // (prefix/bin) in prefix/share/zorvane/help; a user may put one in the config folder.
    std::vector<std::string> places;
    // An unknown executable folder adds no places, which leaves the config folder's help as the
    // only candidate. That one is added in every case, so front() below always has an element.
    if (!exeDir.empty()) {
        places.push_back(PathJoin(exeDir, HelpFileName));
        // For an executable in /opt/z/bin this is /opt/z/share/zorvane/help/index.html.
        places.push_back(PathJoin(PathJoin(ParentFolder(exeDir), InstalledHelpDir), HelpIndexName));
    }
    places.push_back(PathJoin(UserConfigDir(), HelpFileName));
    for (const std::string& place : places)
        if (PathExists(place)) return place;
    // None there: the viewer's not-found page names the first place.
    return places.front();
}

std::string DefaultIniPath() {
    return IniPathFor(ExecutableDir());
}
std::string DefaultHelpPath() {
    return HelpPathFor(ExecutableDir());
}

void ApplyWindowLayout(const TOption& option, bool zoom, IWindowLayout& window) {
    // The defaults of -1 mean that no size was stored: the window then keeps its own bounds, and
    // zoom is ignored too.
    if (option.WWidth > 0 && option.WHeight > 0) {
        window.SetBounds(option.WLeft, option.WTop, option.WWidth, option.WHeight);
        if (zoom) window.Maximize();
    }
    // Without a stored width the tree takes a third, so that the list's columns fit beside it.
    window.SetTreeWidth(option.TreeWidth > 0 ? option.TreeWidth : window.ClientWidth() / 3);

    const int count = window.ColumnCount();
    // Sample widths go in first as a base, and the loop over the tags below replaces those for
    // which a width is stored. The min keeps j inside ColumnSampleText when the list has more than
    // five columns.
    for (int j = 0; j < std::min(count, StoredColumnCount); ++j)
        window.SetColumnWidth(j, window.TextWidth(ColumnSampleText[j]));
    if (count > StoredColumnCount) window.SetColumnAutoSize(StoredColumnCount);
    // Stops short of the last column; with six columns j runs from 0 to 4. The tag test keeps the
    // index inside LColumn and passes over a column tagged 99, and a width of -1 leaves the sample
    // width standing.
    for (int j = 0; j <= count - 2; ++j) {
        const int tag = window.ColumnTag(j);
        if (tag >= 0 && tag < StoredColumnCount && option.LColumn[tag] > 0)
            window.SetColumnWidth(j, option.LColumn[tag]);
    }
}

void RecordWindowLayout(TOption& option, const IWindowLayout& window) {
    // The restored rectangle is taken even while the window is maximised, so the size to return to
    // is not lost; SaveOptions stores the maximised state apart, as WZoom.
    const TRect r = window.NormalRect();
    option.WLeft = r.Left;
    option.WTop = r.Top;
    // The file holds a size, not the right and bottom edges: Left 100 and Right 900 give a WWidth
    // of 800.
    option.WWidth = r.Right - r.Left;
    option.WHeight = r.Bottom - r.Top;
    option.TreeWidth = window.TreeWidth();
    const int count = window.ColumnCount();
    for (int i = 0; i <= count - 2 && i < StoredColumnCount; ++i) {
        const int tag = window.ColumnTag(i);
        if (tag >= 0 && tag < count) option.LColumn[i] = window.ColumnWidth(tag);
    }
}

// Every read passes the field's current value as the default, so a key missing from the file
// changes nothing. Clamping waits until the whole table is read, and the layout comes last so that
// it sees the final values.
void LoadOptions(TOption& option, IWindowLayout* window) {
    bool zoom = false;
    {
        const TIniFile ini(option.IniPath);
        for (const TOptionKey& k : kKeys) {
            switch (k.Kind) {
                case Special::TopDirName:
                    if (!option.OffSaveTopDirName) {
                        std::string dir = ini.ReadString(k.Section, k.Key, "");
                        // A stored folder that is gone, or an empty entry, leaves the current
                        // TopDirName in place.
                        if (!dir.empty() && PathExists(dir)) option.TopDirName = std::move(dir);
                    }
                    continue;
                case Special::WZoom:
                    // The state has no field to go to, so it is carried in a local until
                    // ApplyWindowLayout needs it.
                    zoom = ini.ReadBool(k.Section, k.Key, false);
                    continue;
                case Special::None:
                    break;
            }
            const FieldRef field = k.Field(option);
            if (auto* b = std::get_if<bool*>(&field)) {
                **b = ini.ReadBool(k.Section, k.Key, **b);
            } else if (auto* i = std::get_if<int32_t*>(&field)) {
                **i = k.AsBool ? (ini.ReadBool(k.Section, k.Key, **i != 0) ? 1 : 0)
                               : ini.ReadInteger(k.Section, k.Key, **i);
            } else if (auto* s = std::get_if<std::string*>(&field)) {
                **s = ini.ReadString(k.Section, k.Key, **s);
            }
        }
    }
    ClampOptions(option);
    if (window) ApplyWindowLayout(option, zoom, *window);
}

void ClampOptions(TOption& option) {
    for (const TOptionKey& k : kKeys) {
        // The special keys have no accessor to call and no number to clamp.
        if (!k.Field) continue;
        const FieldRef field = k.Field(option);
        if (auto* i = std::get_if<int32_t*>(&field)) {
            if (**i < k.Min) **i = k.BelowMin;
            if (**i > k.Max) **i = k.Max;
        }
    }
}

bool SaveOptions(TOption& option, IWindowLayout* window, std::string* error) {
    bool zoom = false;
    // The layout must reach the record before the key loop, which writes the fields from there.
    if (window) {
        zoom = window->IsMaximized();
        RecordWindowLayout(option, *window);
    }
    MakeFolders(ParentFolder(option.IniPath));

    TIniFile ini(option.IniPath);
    for (const TOptionKey& k : kKeys) {
        if (k.ReadOnly) continue;
        switch (k.Kind) {
            case Special::TopDirName:
                // With OffSaveTopDirName set the entry is emptied in the file, while
                // option.TopDirName keeps its folder for the running program.
                ini.WriteString(k.Section, k.Key,
                                option.OffSaveTopDirName ? "" : OneLine(option.TopDirName));
                continue;
            case Special::WZoom:
                if (window) ini.WriteBool(k.Section, k.Key, zoom);
                continue;
            case Special::None:
                break;
        }
        const FieldRef field = k.Field(option);
        if (auto* b = std::get_if<bool*>(&field)) {
            ini.WriteBool(k.Section, k.Key, **b);
        } else if (auto* i = std::get_if<int32_t*>(&field)) {
            if (k.AsBool)
                ini.WriteBool(k.Section, k.Key, **i != 0);
            else
                ini.WriteInteger(k.Section, k.Key, **i);
        } else if (auto* s = std::get_if<std::string*>(&field)) {
            ini.WriteString(k.Section, k.Key, OneLine(**s));
        }
    }
    if (ini.UpdateFile()) return true;
    if (error) *error = "オプションファイル「" + option.IniPath + "」に書き込めません!";
    return false;
}

namespace {

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name.
// Blanks around the name are not removed here; SetOptionKeys and GetOptionKey trim them first.
const TOptionKey* FindOptionKey(std::string_view name) {
    for (const TOptionKey& k : kKeys)
        if (EqualsNoCaseASCII(k.Key, name)) return &k;
    return nullptr;
}

// What kind of field a key fills (the accessors need a record to point into).
FieldRef FieldShape(const TOptionKey& k) {
    // One shared record, built at the first call; callers look only at which pointer type comes
    // back, never at the value behind it. The key must have a Field, so special keys have to be
    // sorted out before.
    static TOption shape;
    return k.Field(shape);
}

}  // namespace

std::optional<TOptionRange> OptionKeyRange(std::string_view key) {
    const TOptionKey* k = FindOptionKey(key);
    // An unknown key and a key open on both sides give the same empty result. ThreadMaxNum gives 1
    // to 100, CheckTimeOut 1 to INT32_MAX.
    if (!k || (k->Min == INT32_MIN && k->Max == INT32_MAX)) return std::nullopt;
    return TOptionRange{k->Min, k->Max};
}

namespace {

struct TAssignment {
    const TOptionKey* Key;
    std::string Value;  // as it goes into the file
};

// The value as the file must hold it, or an error text.
bool CheckOptionValue(const TOptionKey& k, std::string_view value, std::string& out,
                      std::string& error) {
    const std::string name = k.Key;
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        error = name + ": a value must stay on one line";
        return false;
    }
    if (k.Kind == Special::TopDirName) {
        std::string dir(value);
        // A relative folder is resolved now, since the program may later run from another current
        // folder: "links" given in /home/u is stored as /home/u/links. An empty value is allowed
        // and clears the entry.
        if (!dir.empty() && dir[0] != '/') {
            const std::string cwd = CurrentFolder();
            if (cwd.empty()) {
                error = name + ": the current folder is unknown";
                return false;
            }
            dir = PathJoin(cwd, dir);
        }
        const int32_t attr = dir.empty() ? 0 : FileGetAttr(dir);
        // The sign is tested before the directory bit, because a negative result such as -1 has
        // every bit set and would pass as a folder.
        if (!dir.empty() && (attr < 0 || !(attr & AttrDirectory))) {
            error = name + ": \"" + dir + "\" is not a folder";
            return false;
        }
        out = dir;
        return true;
    }
    // The order of the tests matters: WZoom has a null Field, and the short circuit keeps
    // FieldShape from calling it.
    const bool isSwitch =
        k.Kind == Special::WZoom || k.AsBool || std::holds_alternative<bool*>(FieldShape(k));
    if (isSwitch) {
        const std::string_view v = TrimBlanks(value);
        if (v != "0" && v != "1") {
            error = name + ": expects 0 or 1, not \"" + std::string(value) + "\"";
            return false;
        }
        out = v;
        return true;
    }
    if (std::holds_alternative<int32_t*>(FieldShape(k))) {
        const std::optional<int32_t> n = ParseProfileInt(value);
        // A number that ClampOptions would change is refused here, so that what was set is what
        // gets loaded: ThreadMaxNum=0 fails with "from 1 to 100" instead of turning into 10 later.
        if (!n || *n < k.Min || *n > k.Max) {
            error = name + ": expects a whole number";
            if (k.Min != INT32_MIN && k.Max != INT32_MAX)
                error += " from " + std::to_string(k.Min) + " to " + std::to_string(k.Max);
            else if (k.Min != INT32_MIN)
                error += " of at least " + std::to_string(k.Min);
            else if (k.Max != INT32_MAX)
                error += " of at most " + std::to_string(k.Max);
            error += ", not \"" + std::string(value) + "\"";
            return false;
        }
        // Written back from the parsed number, so the file gets plain decimal digits whatever
        // spelling was accepted.
        out = std::to_string(*n);
        return true;
    }
    out = value;
    return true;
}

}  // namespace

TSetOptions SetOptionKeys(const std::string& iniPath, const std::vector<std::string>& assignments,
                          std::string* error) {
    std::string why;
    const auto refuse = [&](std::string text) {
        if (error) *error = std::move(text);
        return TSetOptions::Refused;
    };
    std::vector<TAssignment> todo;
    const TAssignment* topDir = nullptr;
    const TAssignment* offSave = nullptr;
    for (const std::string& a : assignments) {
        // The first '=' divides name from value, so a value may hold more of them: CheckEndApp=a=b
        // stores "a=b".
        const size_t eq = a.find('=');
        const std::string_view name = TrimBlanks(std::string_view(a).substr(0, eq));
        const TOptionKey* k = eq == std::string::npos ? nullptr : FindOptionKey(name);
        if (eq == std::string::npos) return refuse("\"" + a + "\" is not KEY=VALUE");
        if (!k) return refuse("unknown key \"" + std::string(name) + "\"");
        TAssignment t{k, {}};
        if (!CheckOptionValue(*k, std::string_view(a).substr(eq + 1), t.Value, why))
            return refuse(why);
        todo.push_back(std::move(t));
    }
    for (const TAssignment& t : todo) {
        if (t.Key->Kind == Special::TopDirName) topDir = &t;
        if (EqualsNoCaseASCII(t.Key->Key, "OffSaveTopDirName")) offSave = &t;
    }

    TIniFile ini(iniPath);
    // The program reads TopDirName only while OffSaveTopDirName is 0, and clears it at close
    // otherwise: a folder set now would be lost.
    if (topDir && !topDir->Value.empty()) {
        // A flag given in the same call outranks the file, whatever the order of the assignments.
        // Without either, the default of true matches TOption's own, so the folder is refused.
        const bool off =
            offSave ? offSave->Value == "1" : ini.ReadBool(kOption, "OffSaveTopDirName", true);
        if (off) return refuse("TopDirName: the program reads it only with OffSaveTopDirName=0");
    }
    // Comes after all the checks, so a refused assignment does not leave a new folder behind.
    MakeFolders(ParentFolder(iniPath));
    for (const TAssignment& t : todo) {
        if (!ini.WriteString(t.Key->Section, t.Key->Key, t.Value))
            return refuse(std::string(t.Key->Key) + ": the value cannot be written");
    }
    if (ini.UpdateFile()) return TSetOptions::Set;
    if (error) *error = "cannot write the options file \"" + iniPath + "\"";
    return TSetOptions::NotWritten;
}

bool GetOptionKey(const TOption& option, const std::string& key, std::string& value,
                  std::string* error) {
    const TOptionKey* k = FindOptionKey(TrimBlanks(key));
    if (!k) {
        if (error) *error = "unknown key \"" + key + "\"";
        return false;
    }
    switch (k->Kind) {
        case Special::TopDirName:
            value = option.TopDirName;
            return true;
        case Special::WZoom:
            // The record does not hold the maximised state, so the file is read anew; a missing
            // key gives "0".
            value = TIniFile(option.IniPath).ReadBool(k->Section, k->Key, false) ? "1" : "0";
            return true;
        case Special::None:
            break;
    }
    // The table's accessors take a writable record; nothing is written through it.
    const FieldRef field = k->Field(const_cast<TOption&>(option));
    if (auto* b = std::get_if<bool*>(&field))
        value = **b ? "1" : "0";
    else if (auto* i = std::get_if<int32_t*>(&field))
        value = std::to_string(**i);
    else if (auto* s = std::get_if<std::string*>(&field))
        value = **s;
    return true;
}

void LoadOptions(IWindowLayout* window) {
    LoadOptions(Option, window);
}
bool SaveOptions(IWindowLayout* window, std::string* error) {
    return SaveOptions(Option, window, error);
}

}  // namespace zv
