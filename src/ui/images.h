#pragma once

#include <QIcon>

namespace zv {

// Indexes of ImageToolBar (24 x 24): the tool bar, the action list and the context menu.
enum ToolBarImage : int {
    ImgTreeExpand = 0,
    ImgTreeCollapse = 1,
    ImgExplore = 2,
    ImgCheckAll = 3,
    ImgCheck = 4,
    ImgWWW = 5,
    ImgSync = 6,
    ImgCopy = 7,
    ImgEdit = 8,
    ImgDelete = 9,
    ImgOption = 10,
    ImgAbout = 11,
    ImgHelpIndex = 12,
    ImgResetMenuOrder = 13,
    ImgSaveList = 14,
    ImgOpenFolder = 15,
    ToolBarImageCount = 16
};

// Indexes of ImageView (16 x 16): tree nodes, list rows and the sort mark of the list header.
enum ViewImage : int {
    ImgRoot = 0,
    ImgFolder = 1,
    ImgFolderOpen = 2,
    ImgPageUnchecked = 3,  // Stat = 999
    ImgPageInvalid = 4,    // Stat < 0
    ImgNotHttp = 5,
    ImgSortUp = 6,
    ImgArrowDown = 7,
    ImgPageChecking = 8,  // Stat = 0
    ImgPageValid = 9,     // Stat > 0
    ImgPageSuspect = 10,  // Stat > 0 with a Suspect: valid, but likely a page that has gone
    ViewImageCount = 11
};

inline constexpr int ToolBarImageSize = 24;
inline constexpr int ViewImageSize = 16;

// Scalable icons from the built-in resources; an index outside the list gives a null icon.
// View icons draw a selected node or row with the same picture (no tint of the selection).
QIcon ToolBarIcon(int index);
QIcon ViewIcon(int index);

// The program's icon (task bar, window list).
QIcon ProgramIcon();

}  // namespace zv
