#pragma once
// The folder commands of the main window (explore, open folder, menu-order reset) and the
// folder chooser, with the seams their tests answer through.

#include <functional>
#include <string>

class QFileDialog;
class QWidget;

namespace zv {

struct TFolderCommandSeams {
    // Shows a folder in the desktop's file manager; false when nothing could show it.
    static std::function<bool(const std::string& folder)> ShowFolder;
    // Runs the folder chooser and returns the chosen folder, "" when cancelled.
    static std::function<std::string(QFileDialog& dialog)> ExecBrowse;
};

// The folder chooser over the owner with start preselected; "" when cancelled.
std::string BrowseFolder(QWidget* owner, const std::string& start);

inline constexpr const char* BrowseFolderTitle = "フォルダを選択して下さい";
inline constexpr const char* ResetMenuOrderQuestion =
    "ＩＥが記憶している「お気に入り」の並びを初期化します.\n全てが昇順にソートされた状態になります."
    "\n※ＩＥは終了しておいて下さい.\n\n本当に初期化しますか？";

}  // namespace zv
