#pragma once
// The URL list: a table model of our own over a vector of rows (each row an IRow), so that
// filling and sorting 100,000 rows stays fast, and the report view that shows it.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QTreeView>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/urlinfo.h"
#include "settings/option.h"  // TColumnTag

class QTimer;

namespace zv {

class TListModel;

// How often the list tells its views of changed rows at most.
inline constexpr int RowFlushInterval = 50;  // ms

// The list's columns, in order: caption and tag.
struct TListColumn {
    const char* Caption;
    int Tag;
};
inline constexpr std::array<TListColumn, 6> ListColumns{{
    {"タイトル", TagTitle},
    {"ＵＲＬ", TagURL},
    {"サイズ", TagSize},
    {"最終更新日", TagDate},
    {"サーバソフト", TagServer},
    {"状態", TagStat},
}};

// A row keeps no texts: they are computed from the entry whenever they are shown.
class TListRow final : public IRow {
public:
    TListRow(TListModel* model, TURLInfo* entry) : model_(model), entry_(entry) {}

    TURLInfo* Data() const override { return entry_; }
    void Update() override;
    // The text of a column (0, the caption, is the title), as the entry is now.
    std::string Text(int column) const;

    int Index = -1;  // position in the model, kept current by the model

private:
    TListModel* model_;
    TURLInfo* entry_;
};

// A picture of ImageView, made once: each new icon would parse and render its SVG again on
// every redraw.
const QIcon& ViewImage(int index);

// The tooltip of a list cell: the column's whole text (a cut title can be read), the
// verdict, the HTTP status and its text (or why there was no answer), where redirects
// ended, and the shortcut's folder. Result fields are read under the entry's ResultLock.
std::string EntryToolTip(const TURLInfo& entry, int tag);

// What a row's sort key for a tag is made of, read from the entry (results under its
// ResultLock) on the main thread, so that the keys can be made and sorted elsewhere.
struct TSortSource {
    int64_t Number = 0;
    std::string Text;  // the text collated (title, URL, server)
    std::string Path;  // for the default order: the default tag's key and the ties
};
TSortSource SortSourceOf(const TURLInfo* entry, int tag);
// The rows' order by the tag (see CompareListItems), as positions in sources. Reads only
// sources, so any thread may call it; the keys are made on up to `threads` threads. Empty
// when stop was set meanwhile.
std::vector<uint32_t> SortOrder(const std::vector<TSortSource>& sources, int tag, unsigned threads,
                                const std::atomic<bool>* stop = nullptr);

// Image index of ImageView for an entry shown in the list or the tree (root: the root node).
int EntryImageIndex(const TURLInfo& entry, bool root);

class TListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TListModel(QObject* parent = nullptr);
    ~TListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Batch update: the view is reset once at the end instead of once per row.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return updateDepth_ > 0; }

    // Appends a row for the entry.
    TListRow* AddRow(TURLInfo* entry);
    // Removes these rows in one pass; their entries are detached (Item = null).
    void RemoveRows(const std::vector<TListRow*>& rows);
    // Detaches every listed entry (Item = null) and removes all rows.
    void Clear();
    int Count() const { return static_cast<int>(rows_.size()); }
    TListRow* Row(int i) const { return rows_[static_cast<size_t>(i)].get(); }

    int ColumnTag(int column) const { return ListColumns[static_cast<size_t>(column)].Tag; }
    int ColumnIndexOfTag(int tag) const;
    // The header image of a column (6 = sort mark, -1 none).
    void SetHeaderImage(int column, int image);
    int HeaderImage(int column) const { return headerImage_[static_cast<size_t>(column)]; }

    // Sorts the rows by the tag's order; ties keep a fixed order (see CompareListItems).
    void Sort(int tag);
    // Puts the rows in this order (positions now, as SortOrder gives them).
    void Reorder(const std::vector<uint32_t>& order);
    // Replaces every row by these rows (made for this model, not yet shown), in this order
    // (as SortOrder gives it; empty: as they come), in one reset.
    void SetRows(std::vector<std::unique_ptr<TListRow>> rows, const std::vector<uint32_t>& order);
    // The threads a sort makes its keys on.
    static unsigned SortThreads();

    // A row's texts or picture changed. The views hear of it once per event-loop turn
    // (at most every RowFlushInterval), for the runs of changed rows: a check changes
    // hundreds of rows a second, and a signal per row made the view look each one up.
    void RowChanged(const TListRow* row);
    // Tells the views now of the rows changed since the last time.
    void FlushChangedRows();

private:
    // Forgets the changed rows: the rows were reset or reordered, the views read all.
    void DropChangedRows();

    std::vector<std::unique_ptr<TListRow>> rows_;
    std::vector<int> changed_;      // rows changed and not yet told, each once
    std::vector<bool> isChanged_;   // by row, sized on demand
    QTimer* flushTimer_ = nullptr;  // the next FlushChangedRows
    QElapsedTimer flushed_;         // since the last FlushChangedRows
    std::array<int, ListColumns.size()> headerImage_;
    int updateDepth_ = 0;
};

// Negative when row 1 goes before row 2, positive when after, 0 only for rows that no rule
// tells apart (same path). Texts are compared locale-aware and case-sensitive. Rows that
// the tag's rule calls equal (two empty servers, two rows being checked, equal values) are
// ordered by the default order (folder part, then file name part of the path).
int CompareListItems(const IRow* row1, const IRow* row2, int tag);

// The report view of the list: several rows selectable, whole-row selection, no editing.
class TListView final : public QTreeView {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    TListModel* Model() const { return model_; }
    // Whether any row is selected, without listing them (update handlers ask this often).
    bool HasSelection() const;
    int SelCount() const;
    // The selected row with the lowest index, or null.
    TListRow* FirstSelected() const;
    bool IsSelected(int row) const;
    // The selected rows from the first to the last, read from the selection's ranges.
    std::vector<int> SelectedRows() const;

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    TListModel* model_;
};

}  // namespace zv
