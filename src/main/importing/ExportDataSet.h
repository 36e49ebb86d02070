#pragma once
// The rows of the books of a catalogue or bucket tree as the export queue
// writer takes them: the columns of the default storage's catalogue, in its
// order, then "BasePath"; dates, times and floats as ISO texts, so that the
// XML list says the same in every locale.
//
// Runs in any thread: the nodes are copies, and every catalogue is opened
// here on a connection of this call's own.

#include "main/catalogue/TBookNode.h"
#include "shared/catalogue/BookRecordset.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

inline const QString ExportBasePathColumn = QStringLiteral("BasePath");

// How far a build has come, read by the window while it runs; Cancelled is
// set by the window to stop it.
struct ExportProgress {
    std::atomic<int> Done{0};
    std::atomic<bool> Cancelled{false};
};

// One record per node, in the nodes' order, read from the node's storage by
// its ID (nodes are not filtered: a book listed twice is exported twice).
// Columns that only the node's storage has are left out. A row that is no
// longer there gives a record with only "ID" and "BasePath" (the queue
// writer then names the book's missing playlist). Nothing when Cancelled
// was set; database errors pass to the caller.
std::optional<BookRecordset> BuildExportDataSet(const std::vector<TBookNode>& nodes, const QString& defaultStorage,
                                                ExportProgress* progress = nullptr);
