#pragma once
// The end of a recursive list scanned apart (TFormMain::ScanDone), in turns of the event
// loop, so that no turn holds the window long: the walk takes the scanned entries over
// folder by folder, a slice of at most FillSliceMs (or FillSliceFolders folders) per turn,
// and keeps each row's sort source; the keys and the order are made on threads of their
// own; the rows then go in at once, sorted.

#include <QHeaderView>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "model/favorites.h"
#include "ui/busycursor.h"
#include "ui/listview.h"
#include "ui/mainform.h"

namespace zv {

struct TFormMain::TListFill {
    struct TFrame {
        TTreeItem* Node;
        int Next;  // the child to look at next
    };
    int Generation = 0;
    int Tag = -1;  // the sort the sources are for
    std::vector<TFrame> Stack;
    TWalkPath Walk;
    // The rows to be, in the walk's order: not the model's, nor their entries' Item, yet.
    std::vector<std::unique_ptr<TListRow>> Rows;
    std::vector<TSortSource> Sources;
    std::vector<uint32_t> Order;  // the sorter's
    std::atomic<bool> Stop{false};
    std::thread Sorter;
    std::optional<TBusyCursor> Busy;  // from the scan's end to the rows
    // The tree's column is as wide as its widest name, measured over up to 1,000 rows on
    // every change of the tree: during the fill it keeps its width (a measure per turn cost
    // 15 ms), and is measured once at the end.
    struct TKeepWidth {
        QHeaderView* Header = nullptr;
        ~TKeepWidth() {
            if (Header) Header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        }
    } KeepWidth;

    TListFill() = default;
    TListFill(const TListFill&) = delete;
    TListFill& operator=(const TListFill&) = delete;
    ~TListFill() {
        Stop.store(true);
        if (Sorter.joinable()) Sorter.join();
    }
};

}  // namespace zv
