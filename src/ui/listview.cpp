/*
 * Keeps the rows of the URL list in order and draws them from the current fields of their entries.
 * A sort copies what it needs from each entry into a TSortSource, SortOrder turns these copies
 * into a list of positions, and Reorder or SetRows applies that list to the rows. Changes take
 * another path: RowChanged collects row positions and a timer lets FlushChangedRows tell the views
 * in runs. An entry's Item may point back to its row, so it is cleared before the row is
 * destroyed. Collected positions hold only until a reset or a new order, which drops them.
 */
#include "ui/listview.h"

#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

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

// The key of a row for one tag: a number, or a text key with a leading group byte.
struct TSortKey {
    // Compared first; Text decides only between equal numbers. A text tag thus leaves this at 0
    // for all rows, except that the server tag uses 1 to put rows without a server last.
    int64_t Number = 0;
    std::string Text;
    bool operator<(const TSortKey& o) const {
        if (Number != o.Number) return Number < o.Number;
        return Text < o.Text;
    }
    bool operator==(const TSortKey& o) const { return Number == o.Number && Text == o.Text; }
};

// A tag that is in neither this group nor the number group sorts by the default order, and its
// tooltip leads with no column text.
bool IsTextTag(int tag) {
    return tag == TagTitle || tag == TagURL || tag == TagServer;
}
bool IsNumberTag(int tag) {
    return tag == TagSize || tag == TagDate || tag == TagStat;
}

// The default order's key: folder part, then file name part of the path.
std::string DefaultKeyOf(const std::string& path) {
    // Rows come folder by folder: the folder's key is made once for a run of its rows.
    thread_local std::string lastFolder, lastFolderKey;
    std::string folder = ParentFolder(path);
    // The empty test covers the first call on a thread, when a path without a folder would match
    // the still empty lastFolder although no key was made yet.
    if (folder != lastFolder || lastFolderKey.empty()) {
        lastFolderKey = SortKey(folder);
        lastFolder = std::move(folder);
    }
    // Rows of one folder share the first part of the key, so the file name decides among them.
    return lastFolderKey + SortKey(FileNameOf(path));
}

std::string DefaultKey(const TURLInfo* entry) {
    return entry ? DefaultKeyOf(entry->Path()) : std::string();
}

// The key from its source: the collation of the text (the default tag's from the path).
TSortKey KeyOfSource(const TSortSource& source, int tag) {
    TSortKey key;
    key.Number = source.Number;
    if (IsTextTag(tag)) {
        // A missing server gets no collation key: its Number of 1 already places it, and the equal
        // keys leave the order of such rows to their paths.
        if (!source.Text.empty() || tag != TagServer) key.Text = SortKey(source.Text);
    } else if (!IsNumberTag(tag)) {
        key.Text = DefaultKeyOf(source.Path);
    }
    return key;
}

TSortKey KeyOf(const TURLInfo* entry, int tag) {
    // A row without an entry gets the blank key: number 0 and empty text.
    return entry ? KeyOfSource(SortSourceOf(entry, tag), tag) : TSortKey();
}

// fn(i) for i in [0, n), shared among up to `threads` threads (this one among them); false
// when stopped.
template <class F>
bool ParallelFor(size_t n, unsigned threads, const std::atomic<bool>* stop, F fn) {
    // Below this a thread costs more than it saves.
    constexpr size_t PerThreadMin = 2048;
    // One thread per full 2048 items, within 1 and the limit: with 6 threads allowed, 1,000 items
    // stay on the calling thread, 5,000 use 2 threads and 100,000 use 6.
    const size_t count = std::clamp<size_t>(n / PerThreadMin, 1, std::max(threads, 1u));
    std::atomic<size_t> next{0};
    auto run = [&] {
        constexpr size_t Step = 256;  // a stop is seen within one step
        // Each fetch_add hands out a block no other thread gets: 600 items go out as 0-255,
        // 256-511 and 512-599. So fn may write to slot i without a lock, as long as it touches no
        // other slot.
        for (size_t begin; (begin = next.fetch_add(Step)) < n;) {
            if (stop && stop->load(std::memory_order_relaxed)) return;
            for (size_t i = begin; i < std::min(n, begin + Step); ++i) fn(i);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < count; ++t) helpers.emplace_back(run);
    run();
    // The helpers use next, run and fn by reference, so they must end before this frame does.
    for (std::thread& helper : helpers) helper.join();
    // A stop that comes after the last block still gives false, so the caller drops keys that may
    // be incomplete without having to know which.
    return !(stop && stop->load());
}

}  // namespace

TSortSource SortSourceOf(const TURLInfo* entry, int tag) {
    TSortSource source;
    if (!entry) return source;
    switch (tag) {
        case TagTitle:
            source.Text = entry->Title;
            break;
        case TagURL:
            source.Text = entry->URL;
            break;
        case TagSize: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            // Negated so that the largest comes first: 500 becomes -500 and goes before 20 as -20.
            // The size -1 becomes the highest number and goes last.
            source.Number = entry->Size == -1 ? INT64_MAX : -static_cast<int64_t>(entry->Size);
            break;
        }
        case TagDate: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            // Newest first by the same negation, with time 0 last. The cap keeps a huge unsigned
            // time within the signed range and apart from the INT64_MAX of the rows without a
            // time.
            source.Number =
                entry->FileTime == 0
                    ? INT64_MAX
                    : -static_cast<int64_t>(std::min<uint64_t>(entry->FileTime, INT64_MAX - 1));
            break;
        }
        case TagServer: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            source.Text = entry->Server;
            // Empty servers form a group of equals after every named one.
            source.Number = source.Text.empty() ? 1 : 0;
            break;
        }
        case TagStat: {
            std::lock_guard<std::mutex> lock(entry->ResultLock);
            // Rows being checked go before all others; the rest follow by rising Stat.
            source.Number = entry->Stat == StatChecking ? INT64_MIN : entry->Stat;
            break;
        }
        default:
            break;
    }
    // Filled for every tag, since rows with equal keys are put in order by their paths.
    source.Path = entry->Path();
    return source;
}

std::vector<uint32_t> SortOrder(const std::vector<TSortSource>& sources, int tag, unsigned threads,
                                const std::atomic<bool>* stop) {
    const size_t n = sources.size();
    // Keys once per row, then indices are sorted; the default order settles ties, and the
    // previous position the rare rest, so equal inputs always give the same order.
    std::vector<TSortKey> keys(n);
    // Stop is looked at only around the making of keys; a sort that has begun runs to its end. The
    // empty result differs in size from any list with rows, which is how Reorder recognises it.
    if (!ParallelFor(n, threads, stop, [&](size_t i) { keys[i] = KeyOfSource(sources[i], tag); }))
        return {};
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Positions are sorted rather than keys, so the long text keys are never moved. As order
    // starts as 0 to n-1, a stable sort leaves equal keys in their previous sequence.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    // For the other tags the key already is the default key, so a second pass could tell nothing
    // more apart.
    if (!IsTextTag(tag) && !IsNumberTag(tag)) return order;
    // The runs of equal keys, then the default keys of their rows.
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<uint32_t> tied;
    // Equal keys are neighbours after the sort: with keys A, B, B, C the only run is [1, 3). Rows
    // with a key of their own need no path key, which saves most of the collation in a list with
    // few ties.
    for (size_t begin = 0; begin < n;) {
        size_t end = begin + 1;
        while (end < n && keys[order[end]] == keys[order[begin]]) ++end;
        if (end - begin > 1) {
            runs.emplace_back(begin, end);
            tied.insert(tied.end(), order.begin() + static_cast<ptrdiff_t>(begin),
                        order.begin() + static_cast<ptrdiff_t>(end));
        }
        begin = end;
    }
    // Indexed by position in sources, like keys, so the comparison below can use the values in
    // order directly. Only the slots of tied rows are filled.
    std::vector<std::string> tie(n);
    if (!ParallelFor(tied.size(), threads, stop,
                     [&](size_t i) { tie[tied[i]] = DefaultKeyOf(sources[tied[i]].Path); }))
        return {};
    // Each run is sorted within its own bounds, so the order by the main key stays as it is.
    for (const auto& [begin, end] : runs)
        std::stable_sort(order.begin() + static_cast<ptrdiff_t>(begin),
                         order.begin() + static_cast<ptrdiff_t>(end),
                         [&](uint32_t a, uint32_t b) { return tie[a] < tie[b]; });
    return order;
}

const QIcon& ViewImage(int index) {
    // Kept for the program's life; freed icons would outlive the application object.
    static const auto* images = [] {
        auto* all = new std::array<QIcon, ViewImageCount>;
        for (int i = 0; i < ViewImageCount; ++i) (*all)[static_cast<size_t>(i)] = ViewIcon(i);
        return all;
    }();
    static const auto* none = new QIcon;
    // An index out of range, such as -1, gives an empty icon instead of reading past the array.
    return index >= 0 && index < ViewImageCount ? (*images)[static_cast<size_t>(index)] : *none;
}

int EntryImageIndex(const TURLInfo& entry, bool root) {
    if (entry.IsURL == 0) return root ? 0 : 1;
    if (entry.IsURL != 1) return 0;
    if (!entry.IsHTTP) return 5;
    // Both fields are copied under one lock, so that the picture never mixes the status of one
    // result with the suspicion of another.
    int32_t stat;
    TSuspect suspect;
    {
        std::lock_guard<std::mutex> lock(entry.ResultLock);
        stat = entry.Stat;
        suspect = entry.Suspect;
    }
    // Must come before the tests by sign, one of which would otherwise take this value as a
    // result.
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
        // Each part adds its line break only when text stands before it, so the tooltip never
        // starts with an empty line.
        text += std::string(text.empty() ? "" : "\n") + "状態: " + StatText(result.Stat);
        if (result.Suspect != SuspectNone)
            text += std::string("\n疑い: ") + SuspectText(result.Suspect);
        // A status from the server outranks the reason, which shows only when there is no status.
        // 404 with the text "Not Found" gives "HTTP: 404 Not Found"; without a text the number
        // stands alone.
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

// Builds the same keys as SortOrder, but anew for both rows on each call, which suits single
// comparisons and not the sorting of a long list. A change to the rules in one must be made in the
// other too.
int CompareListItems(const IRow* row1, const IRow* row2, int tag) {
    TURLInfo* e1 = row1 ? row1->Data() : nullptr;
    TURLInfo* e2 = row2 ? row2->Data() : nullptr;
    TSortKey k1 = KeyOf(e1, tag), k2 = KeyOf(e2, tag);
    if (k1 < k2) return -1;
    if (k2 < k1) return 1;
    // Equal keys of any other tag were made from the paths already, so comparing these again would
    // change nothing.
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
    // The array has no initial values of its own, and 0 would be a valid picture.
    headerImage_.fill(-1);
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    connect(flushTimer_, &QTimer::timeout, this, [this] { FlushChangedRows(); });
    // A reset or a new order makes the views read every row: what was pending is told.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { DropChangedRows(); });
    // The pending changes are kept as positions, which would name other rows once the rows have
    // moved.
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { DropChangedRows(); });
}

TListModel::~TListModel() {
    // Item is cleared only if it still points to this row, so an entry that has been given another
    // row keeps it.
    for (auto& row : rows_)
        if (row->Data() && row->Data()->Item == row.get()) row->Data()->Item = nullptr;
}

int TListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows, and no cell has children.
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
    // Batches may nest, and only the outermost one resets the views. Until it ends, the methods
    // that change rows emit no signals of their own.
    if (updateDepth_++ == 0) beginResetModel();
}

void TListModel::EndUpdate() {
    // A call without a matching BeginUpdate is ignored, so the depth cannot go below zero.
    if (updateDepth_ > 0 && --updateDepth_ == 0) endResetModel();
}

TListRow* TListModel::AddRow(TURLInfo* entry) {
    const bool batch = InUpdate();
    if (!batch) beginInsertRows({}, Count(), Count());
    auto row = std::make_unique<TListRow>(this, entry);
    // Taken before the row is added: with 3 rows present the new one gets index 3. The entry's
    // Item is not set here, unlike in SetRows.
    row->Index = Count();
    TListRow* raw = row.get();
    rows_.push_back(std::move(row));
    if (!batch) endInsertRows();
    // Stays valid while the list grows or is sorted, because the vector moves the owning pointers
    // and not the rows.
    return raw;
}

void TListModel::RemoveRows(const std::vector<TListRow*>& rows) {
    std::vector<bool> gone(rows_.size(), false);
    bool any = false;
    // A row counts only if the model holds it at its Index; null, a row of another model and a
    // repeated row do no harm. The pointers must still be alive, as Index is read through them.
    for (TListRow* row : rows)
        if (row && row->Index >= 0 && row->Index < Count() && Row(row->Index) == row)
            any = gone[static_cast<size_t>(row->Index)] = true;
    if (!any) return;
    const bool batch = InUpdate();
    if (!batch) beginResetModel();
    std::vector<std::unique_ptr<TListRow>> kept;
    kept.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        // A row not moved to kept is destroyed when rows_ is replaced below, so its entry must let
        // go of it first.
        if (gone[i]) {
            if (TURLInfo* entry = rows_[i]->Data(); entry && entry->Item == rows_[i].get())
                entry->Item = nullptr;
            continue;
        }
        // The remaining rows close up: when row 1 of 4 goes, the old rows 2 and 3 become 1 and 2.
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
    // Without a change no signal goes out, and the header is not redrawn.
    if (headerImage_[static_cast<size_t>(column)] == image) return;
    headerImage_[static_cast<size_t>(column)] = image;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

unsigned TListModel::SortThreads() {
    // The keys are most of a sort's time, and the collator serves threads at once.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
}

void TListModel::Sort(int tag) {
    std::vector<TSortSource> sources;
    sources.reserve(rows_.size());
    for (const auto& row : rows_) sources.push_back(SortSourceOf(row->Data(), tag));
    // Runs to the end before it returns: the calling thread makes keys too and waits for the
    // helpers.
    Reorder(SortOrder(sources, tag, SortThreads()));
}

void TListModel::Reorder(const std::vector<uint32_t>& order) {
    const size_t n = rows_.size();
    // Leaves the rows alone when the order is from a stopped sort or for another number of rows.
    // An order of the right size must name each position once, or a row would be moved twice and
    // leave a null behind.
    if (order.size() != n) return;
    const bool batch = InUpdate();
    QModelIndexList before;
    if (!batch) {
        // Qt wants this signal before the persistent indexes are read, since views may create some
        // in answer to it.
        emit layoutAboutToBeChanged();
        before = persistentIndexList();
    }
    std::vector<std::unique_ptr<TListRow>> sorted(n);
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = std::move(rows_[order[i]]);
        sorted[i]->Index = static_cast<int>(i);
    }
    std::vector<int> newPos(n);
    // The inverse of order, from old position to new. With order {2, 0, 1} the old row 2 goes to
    // 0, row 0 to 1 and row 1 to 2.
    for (size_t i = 0; i < n; ++i) newPos[order[i]] = static_cast<int>(i);
    rows_ = std::move(sorted);
    if (!batch) {
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& idx : before)
            after.append(idx.isValid() && idx.row() < static_cast<int>(n)
                             ? index(newPos[static_cast<size_t>(idx.row())], idx.column())
                             : QModelIndex());
        // Selection and current row are held as persistent indexes, so they follow their rows to
        // the new places.
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
}

void TListModel::SetRows(std::vector<std::unique_ptr<TListRow>> rows,
                         const std::vector<uint32_t>& order) {
    const bool batch = InUpdate();
    if (!batch) beginResetModel();
    // Done before the new rows go in, because an entry may be in both sets: its Item is cleared
    // here and then set to the new row.
    for (auto& row : rows_)
        if (row->Data() && row->Data()->Item == row.get()) row->Data()->Item = nullptr;
    rows_.clear();
    rows_.reserve(rows.size());
    // An order of another size is ignored and the rows go in as they come.
    const bool ordered = order.size() == rows.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::unique_ptr<TListRow>& row = rows[ordered ? order[i] : i];
        row->Index = static_cast<int>(i);
        if (TURLInfo* entry = row->Data()) entry->Item = row.get();  // its texts come from it
        rows_.push_back(std::move(row));
    }
    if (!batch) endResetModel();
}

void TListModel::RowChanged(const TListRow* row) {
    // During a batch nothing is noted, as the reset at its end makes the views read every row.
    if (InUpdate() || !row || row->Index < 0 || row->Index >= Count()) return;
    const auto at = static_cast<size_t>(row->Index);
    if (isChanged_.size() < rows_.size()) isChanged_.resize(rows_.size(), false);
    if (isChanged_[at]) return;
    isChanged_[at] = true;
    changed_.push_back(row->Index);
    // A running timer is not started again; otherwise a steady stream of changes would keep
    // putting the flush off.
    if (flushTimer_->isActive()) return;
    // With the last flush 20 ms ago the timer waits 30 ms; after 50 ms or more, or before the
    // first flush, it waits 0 and fires in the next turn of the event loop.
    const qint64 since = flushed_.isValid() ? flushed_.elapsed() : RowFlushInterval;
    flushTimer_->start(static_cast<int>(std::max<qint64>(0, RowFlushInterval - since)));
}

void TListModel::FlushChangedRows() {
    flushTimer_->stop();
    flushed_.start();
    if (changed_.empty()) return;
    std::vector<int> rows;
    // The list is emptied and the marks are cleared before any signal goes out, so a row that
    // changes again while the views react is noted anew.
    rows.swap(changed_);
    std::sort(rows.begin(), rows.end());
    for (int row : rows) isChanged_[static_cast<size_t>(row)] = false;
    // Only texts and the picture change: the view need not measure the rows again.
    const int last = columnCount() - 1;
    // Neighbouring rows share one signal: 3, 4, 5 and 9 give one for 3 to 5 and one for 9.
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
    // Lets the view measure one row and use its height for all, instead of asking for each row of
    // a long list.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // Qt's own sorting stays off, since the order comes from the model's Sort by tag; the header
    // is made clickable below so that it still reports clicks.
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    setItemDelegate(new TRowDelegate(this));
    RepaintOnFocusChange(this);
}

void TListView::initViewItemOption(QStyleOptionViewItem* option) const {
    // The base class fills the option first; the focus look then adjusts what it set.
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
    // Ranges come in the order they were selected, not by row, so all are looked at; the top of
    // each is enough.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (best < 0 || range.top() < best) best = range.top();
    return best >= 0 && best < model_->Count() ? model_->Row(best) : nullptr;
}

std::vector<int> TListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    // Ranges may share rows, and a caller must not handle one twice. Ranges 5-6 and 2-3 give 2, 3,
    // 5, 6.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool TListView::IsSelected(int row) const {
    return selectionModel()->isRowSelected(row, QModelIndex());
}

}  // namespace zv
