#pragma once
// The folder commands of the main window (explore, open folder, menu-order reset) and the
// folder chooser.

#include <string>

class QWidget;

namespace zv {

// The folder chooser over the owner with start preselected, run through
// Dialogs().ChooseFile; "" when cancelled.
std::string BrowseFolder(QWidget* owner, const std::string& start);

inline constexpr const char* BrowseFolderTitle = "フォルダを選択して下さい";
inline constexpr const char* ResetMenuOrderQuestion =
    "ＩＥが記憶している「お気に入り」の並びを初期化します.\n全てが昇順にソートされた状態になります."
    "\n※ＩＥは終了しておいて下さい.\n\n本当に初期化しますか？";

}  // namespace zv
