#include "ui/images.h"

#include <array>

// The resources live in a static library: nothing else references them, so the linker would
// drop them unless they are registered by hand (outside any namespace, as the macro requires).
static void InitImageResources() {
    Q_INIT_RESOURCE(images);
}

namespace zv {

namespace {

constexpr std::array<const char*, ToolBarImageCount> kToolBarFiles = {
    "tool-00-tree-expand.svg", "tool-01-tree-collapse.svg",
    "tool-02-explore.svg",     "tool-03-check-all.svg",
    "tool-04-check.svg",       "tool-05-www.svg",
    "tool-06-sync.svg",        "tool-07-copy.svg",
    "tool-08-edit.svg",        "tool-09-delete.svg",
    "tool-10-option.svg",      "tool-11-about.svg",
    "tool-12-help.svg",        "tool-13-reset-menu-order.svg",
    "tool-14-save-list.svg",   "tool-15-open-folder.svg",
};

constexpr std::array<const char*, ViewImageCount> kViewFiles = {
    "view-00-root.svg",           "view-01-folder.svg",       "view-02-folder-open.svg",
    "view-03-page-unchecked.svg", "view-04-page-invalid.svg", "view-05-not-http.svg",
    "view-06-sort-up.svg",        "view-07-arrow-down.svg",   "view-08-page-checking.svg",
    "view-09-page-valid.svg",     "view-page-doubtful.svg",
};

QString ResourcePath(const char* file) {
    static const bool registered = (InitImageResources(), true);
    (void)registered;
    return QStringLiteral(":/zorvane/images/") + QLatin1String(file);
}

template <std::size_t N>
QIcon Load(const std::array<const char*, N>& files, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
    return QIcon(ResourcePath(files[index]));
}

}  // namespace

QIcon ToolBarIcon(int index) {
    return Load(kToolBarFiles, index);
}

QIcon ViewIcon(int index) {
    QIcon icon = Load(kViewFiles, index);
    // Without a picture of its own for the selected mode, Qt tints the normal one with the
    // selection colour.
    if (!icon.isNull()) icon.addFile(ResourcePath(kViewFiles[index]), {}, QIcon::Selected);
    return icon;
}

QIcon ProgramIcon() {
    return QIcon(ResourcePath("zorvane.svg"));
}

}  // namespace zv
