#pragma once
// Test seams of the file layer: faults a test asks for, to reach the paths that real
// file systems and kills take only now and then. The program never sets them.

#include <atomic>
#include <cstddef>
#include <string>

namespace zv {

struct TFileFaults {
    // Each read returns at most this many bytes (0: as many as asked), as some file
    // systems do.
    std::atomic<size_t> MaxRead{0};
    // Every replace of a file ends after this many of its steps (0: never), as if the
    // process were killed there: nothing after it runs, no clean-up either. The steps are
    // listed in platform/files.h.
    std::atomic<int> StopAfterStep{0};
    // O_TMPFILE taken as unsupported, so that the named temporary file is used.
    std::atomic<bool> NoUnnamedTemp{false};
    // renameat2(RENAME_EXCHANGE) taken as unsupported, as on file systems without it.
    std::atomic<bool> NoExchange{false};
    // Runs in a ReplaceFileVersion with the target's path, once the new text is ready and
    // just before the last look at the file (before the exchange or rename, before the
    // in-place rewrite opens the file): what another program may do at that moment.
    std::atomic<void (*)(const std::string& path)> BeforeReplace{nullptr};
    // Whether a folder is flushed before an old file that an exchange took out there is
    // freed or written into: as its file system needs (one without a journal), or on every
    // file system, or on none.
    enum class TFolderFlushes { AsNeeded, Always, Never };
    std::atomic<TFolderFlushes> FolderFlushes{TFolderFlushes::AsNeeded};
    // Runs after each such flush of a folder, with its path.
    std::atomic<void (*)(const std::string& dir)> AfterFolderFlush{nullptr};
};

TFileFaults& FileFaults();

// Stale temporary files are looked for once per folder and run; this makes the next
// save into every folder look again.
void ForgetCleanedFolders();

}  // namespace zv
