#include "ui/listview.h"

#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <numeric>

#include "check/results.h"
#include "check/soft404.h"
#include "model/collation.h"
#include "platform/paths.h"
#include "ui/images.h"
#include "ui/qtext.h"
#include "ui/viewlook.h"

namespace zv {
namespace {

// The list sorts by the locale's full collation (letter case counts last).
std::string SortKey(const std::string& text) {
    return CollationKey(text, TCollationStrength::Full);
}

std::string DefaultKey(const TURLInfo* entry) {
    if (!entry) return {};
    // Folder part, then file name part; the path is built once.
    const std::string path = entry->Path();
    return SortKey(ParentFolder(path)) + SortKey(FileNameOf(path));
}

// The key of a row for one tag: a number, or a text key with a leading group byte.
struct TSortKey {
    int64_t Number = 0;
    std::string Text;
    bool operator<(const TSortKey& o) const {
        if (Number != o.Number) return Number < o.Number;
        return Text < o.Text;
    }
    bool operator==(const TSortKey& o) const { return Number == o.Number && Text == o.Text; }
};

bool IsTextTag(int tag) {
    return tag == TagTitle || tag == TagURL || tag == TagServer;
}
bool IsNumberTag(int tag) {
    return tag == TagSize || tag == TagDate || tag == TagStat;
}

TSortKey KeyOf(const TURLInfo* entry, int tag) {
    TSortKey key;
    if (!entry) return key;
    switch (tag) {
        case TagTitle:
            key.Text = SortKey(entry->Title);
            break;
        case TagURL:
            key.Text = SortKey(entry->URL);
            break;
        case TagSize: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            key.Number = entry->Size == -1 ? INT64_MAX : -static_cast<int64_t>(entry->Size);
            break;
        }
        case TagDate: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            key.Number =
                entry->FileTime == 0
                    ? INT64_MAX
                    : -static_cast<int64_t>(std::min<uint64_t>(entry->FileTime, INT64_MAX - 1));
            break;
        }
        case TagServer: {
            std::string server;
            {
                std::lock_guard<std::mutex> lock(entry->ResultLock);
                server = entry->Server;
            }
            // Empty servers form a group of equals after every named one.
            key.Number = server.empty() ? 1 : 0;
            if (!server.empty()) key.Text = SortKey(server);
            break;
        }
        case TagStat: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            key.Number = entry->Stat == StatChecking ? INT64_MIN : entry->Stat;
            break;
        }
        default:
            key.Text = DefaultKey(entry);
            break;
    }
    return key;
}

}  // namespace

const QIcon& ViewImage(int index) {
    // Kept for the program's life; freed icons would outlive the application object.
    static const auto* images = [] {
        auto* all = new std::array<QIcon, ViewImageCount>;
        for (int i = 0; i < ViewImageCount; ++i) (*all)[static_cast<size_t>(i)] = ViewIcon(i);
        return all;
    }();
    static const auto* none = new QIcon;
    return index >= 0 && index < ViewImageCount ? (*images)[static_cast<size_t>(index)] : *none;
}

int EntryImageIndex(const TURLInfo& entry, bool root) {
    if (entry.IsURL == 0) return root ? 0 : 1;
    if (entry.IsURL != 1) return 0;
    if (!entry.IsHTTP) return 5;
    int32_t stat;
    TSuspect suspect;
    {
        std::lock_guard<std::mutex> lock(entry.ResultLock);
        stat = entry.Stat;
        suspect = entry.Suspect;
    }
    if (stat == StatUnchecked) return 3;
    if (stat > 0) return suspect != SuspectNone ? ImgPageSuspect : ImgPageValid;
    if (stat == 0) return 8;
    return 4;
}

std::string EntryToolTip(const TURLInfo& entry, int tag) {
    // The columns a narrow width cuts lead with their whole text.
    std::string text = IsTextTag(tag) ? EntryColumnText(entry, tag) : "";
    if (entry.IsURL == 1) {
        TCheckResult result = entry.LockedResult();
        text += std::string(text.empty() ? "" : "\n") + "状態: " + StatText(result.Stat);
        if (result.Suspect != SuspectNone)
            text += std::string("\n疑い: ") + SuspectText(result.Suspect);
        if (result.HTTPStat > 0)
            text += "\nHTTP: " + std::to_string(result.HTTPStat) +
                    (result.HTTPStatText.empty() ? "" : " " + result.HTTPStatText);
        else if (!result.Reason.empty())
            text += "\n" + result.Reason;
        if (!result.FinalURL.empty()) text += "\n転送先: " + result.FinalURL;
    }
    text += std::string(text.empty() ? "" : "\n") + "フォルダ: " + ParentFolder(entry.Path());
    return text;
}

int CompareListItems(const IRow* row1, const IRow* row2, int tag) {
    TURLInfo* e1 = row1 ? row1->Data() : nullptr;
    TURLInfo* e2 = row2 ? row2->Data() : nullptr;
    TSortKey k1 = KeyOf(e1, tag), k2 = KeyOf(e2, tag);
    if (k1 < k2) return -1;
    if (k2 < k1) return 1;
    if (IsTextTag(tag) || IsNumberTag(tag)) {
        std::string d1 = DefaultKey(e1), d2 = DefaultKey(e2);
        if (d1 < d2) return -1;
        if (d2 < d1) return 1;
    }
    return 0;
}

// --- TListRow ---

std::string TListRow::Text(int column) const {
    if (!entry_ || column < 0 || column >= static_cast<int>(ListColumns.size())) return {};
    return EntryColumnText(*entry_, ListColumns[static_cast<size_t>(column)].Tag);
}
void TListRow::Update() {
    model_->RowChanged(this);
}

// --- TListModel ---

TListModel::TListModel(QObject* parent) : QAbstractTableModel(parent) {
    headerImage_.fill(-1);
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    connect(flushTimer_, &QTimer::timeout, this, [this] { FlushChangedRows(); });
    // A reset or a new order makes the views read every row: what was pending is told.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { DropChangedRows(); });
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { DropChangedRows(); });
}

TListModel::~TListModel() {
    for (auto& row : rows_)
        if (row->Data() && row->Data()->Item == row.get()) row->Data()->Item = nullptr;
}

int TListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}
int TListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ListColumns.size());
}

QVariant TListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const TListRow* row = Row(index.row());
    if (role == Qt::DisplayRole) return U8(row->Text(index.column()));
    if (role == Qt::ToolTipRole && row->Data())
        return U8(EntryToolTip(*row->Data(), ColumnTag(index.column())));
    // The picture follows the entry's current fields whenever the row is drawn.
    if (role == Qt::DecorationRole && index.column() == 0 && row->Data()) {
        int image = EntryImageIndex(*row->Data(), false);
        if (row->Data()->IsURL == 0) image = 1;
        return ViewImage(image);
    }
    return {};
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(ListColumns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(ListColumns[static_cast<size_t>(section)].Caption);
    if (role == Qt::DecorationRole && headerImage_[static_cast<size_t>(section)] >= 0)
        return ViewImage(headerImage_[static_cast<size_t>(section)]);
    return {};
}

void TListModel::BeginUpdate() {
    if (updateDepth_++ == 0) beginResetModel();
}

void TListModel::EndUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) endResetModel();
}

TListRow* TListModel::AddRow(TURLInfo* entry) {
    const bool batch = InUpdate();
    if (!batch) beginInsertRows({}, Count(), Count());
    auto row = std::make_unique<TListRow>(this, entry);
    row->Index = Count();
    TListRow* raw = row.get();
    rows_.push_back(std::move(row));
    if (!batch) endInsertRows();
    return raw;
}

void TListModel::RemoveRows(const std::vector<TListRow*>& rows) {
    std::vector<bool> gone(rows_.size(), false);
    bool any = false;
    for (TListRow* row : rows)
        if (row && row->Index >= 0 && row->Index < Count() && Row(row->Index) == row)
            any = gone[static_cast<size_t>(row->Index)] = true;
    if (!any) return;
    const bool batch = InUpdate();
    if (!batch) beginResetModel();
    std::vector<std::unique_ptr<TListRow>> kept;
    kept.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (gone[i]) {
            if (TURLInfo* entry = rows_[i]->Data(); entry && entry->Item == rows_[i].get())
                entry->Item = nullptr;
            continue;
        }
        rows_[i]->Index = static_cast<int>(kept.size());
        kept.push_back(std::move(rows_[i]));
    }
    rows_ = std::move(kept);
    if (!batch) endResetModel();
}

void TListModel::Clear() {
    const bool batch = InUpdate();
    if (!batch) beginResetModel();
    for (auto& row : rows_)
        if (row->Data() && row->Data()->Item == row.get()) row->Data()->Item = nullptr;
    rows_.clear();
    if (!batch) endResetModel();
}

int TListModel::ColumnIndexOfTag(int tag) const {
    if (tag < 0) return -1;
    for (size_t i = 0; i < ListColumns.size(); ++i)
        if (ListColumns[i].Tag == tag) return static_cast<int>(i);
    return -1;
}

void TListModel::SetHeaderImage(int column, int image) {
    if (column < 0 || column >= static_cast<int>(headerImage_.size())) return;
    if (headerImage_[static_cast<size_t>(column)] == image) return;
    headerImage_[static_cast<size_t>(column)] = image;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TListModel::Sort(int tag) {
    const size_t n = rows_.size();
    // Keys once per row, then indices are sorted; the default order settles ties, and the
    // previous position the rare rest, so equal inputs always give the same order.
    std::vector<TSortKey> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = KeyOf(rows_[i]->Data(), tag);
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    if (IsTextTag(tag) || IsNumberTag(tag)) {
        for (size_t begin = 0; begin < n;) {
            size_t end = begin + 1;
            while (end < n && keys[order[end]] == keys[order[begin]]) ++end;
            if (end - begin > 1) {
                std::vector<std::string> tie(end - begin);
                for (size_t i = begin; i < end; ++i)
                    tie[i - begin] = DefaultKey(rows_[order[i]]->Data());
                std::vector<uint32_t> local(end - begin);
                std::iota(local.begin(), local.end(), 0u);
                std::stable_sort(local.begin(), local.end(),
                                 [&](uint32_t a, uint32_t b) { return tie[a] < tie[b]; });
                std::vector<uint32_t> run(order.begin() + static_cast<ptrdiff_t>(begin),
                                          order.begin() + static_cast<ptrdiff_t>(end));
                for (size_t i = 0; i < local.size(); ++i) order[begin + i] = run[local[i]];
            }
            begin = end;
        }
    }

    const bool batch = InUpdate();
    QModelIndexList before;
    if (!batch) {
        emit layoutAboutToBeChanged();
        before = persistentIndexList();
    }
    std::vector<std::unique_ptr<TListRow>> sorted(n);
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = std::move(rows_[order[i]]);
        sorted[i]->Index = static_cast<int>(i);
    }
    std::vector<int> newPos(n);
    for (size_t i = 0; i < n; ++i) newPos[order[i]] = static_cast<int>(i);
    rows_ = std::move(sorted);
    if (!batch) {
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& idx : before)
            after.append(idx.isValid() && idx.row() < static_cast<int>(n)
                             ? index(newPos[static_cast<size_t>(idx.row())], idx.column())
                             : QModelIndex());
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
}

void TListModel::RowChanged(const TListRow* row) {
    if (InUpdate() || !row || row->Index < 0 || row->Index >= Count()) return;
    const auto at = static_cast<size_t>(row->Index);
    if (isChanged_.size() < rows_.size()) isChanged_.resize(rows_.size(), false);
    if (isChanged_[at]) return;
    isChanged_[at] = true;
    changed_.push_back(row->Index);
    if (flushTimer_->isActive()) return;
    const qint64 since = flushed_.isValid() ? flushed_.elapsed() : RowFlushInterval;
    flushTimer_->start(static_cast<int>(std::max<qint64>(0, RowFlushInterval - since)));
}

void TListModel::FlushChangedRows() {
    flushTimer_->stop();
    flushed_.start();
    if (changed_.empty()) return;
    std::vector<int> rows;
    rows.swap(changed_);
    std::sort(rows.begin(), rows.end());
    for (int row : rows) isChanged_[static_cast<size_t>(row)] = false;
    // Only texts and the picture change: the view need not measure the rows again.
    const int last = columnCount() - 1;
    for (size_t begin = 0; begin < rows.size();) {
        size_t end = begin + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        if (rows[end - 1] < Count())
            emit dataChanged(index(rows[begin], 0), index(rows[end - 1], last),
                             {Qt::DisplayRole, Qt::DecorationRole});
        begin = end;
    }
}

void TListModel::DropChangedRows() {
    changed_.clear();
    isChanged_.clear();
    flushTimer_->stop();
}

// --- TListView ---

TListView::TListView(QWidget* parent) : QTreeView(parent), model_(new TListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    setItemDelegate(new TRowDelegate(this));
    RepaintOnFocusChange(this);
}

void TListView::initViewItemOption(QStyleOptionViewItem* option) const {
    QTreeView::initViewItemOption(option);
    ApplyFocusLook(*this, option);
}

int TListView::SelCount() const {
    return static_cast<int>(SelectedRows().size());
}

bool TListView::HasSelection() const {
    return selectionModel()->hasSelection();
}

TListRow* TListView::FirstSelected() const {
    int best = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (best < 0 || range.top() < best) best = range.top();
    return best >= 0 && best < model_->Count() ? model_->Row(best) : nullptr;
}

std::vector<int> TListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool TListView::IsSelected(int row) const {
    return selectionModel()->isRowSelected(row, QModelIndex());
}

}  // namespace zv
