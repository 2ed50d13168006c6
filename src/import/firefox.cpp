// Firefox's places.sqlite, read from a private copy: the browser may be running, and it
// keeps recent changes in the write-ahead log (places.sqlite-wal) until a checkpoint.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/bookmarks.h"

namespace zv {
namespace {

// What is compared to see whether a file changed between two looks: existence, size and
// modification time to the nanosecond.
struct TFileState {
    bool Exists = false;
    off_t Size = 0;
    struct timespec Modified = {0, 0};
    bool operator==(const TFileState& other) const {
        return Exists == other.Exists && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec;
    }
};

TFileState StateOf(const std::string& path) {
    struct stat st;
    // Any failure of stat counts as "does not exist", so two failed looks compare equal.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_size, st.st_mtim};
}

// A plain byte copy: the original is opened read-only and no SQLite lock is taken on it.
bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL refuses a name that exists, so a new attempt must remove the earlier copy first. Mode
    // 0600 keeps the copy readable by its owner only.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // The message is built before the close below, which could change errno.
        error = "cannot copy " + from + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    static constexpr size_t kChunk = size_t{1} << 20;
    std::vector<char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + from + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        // write may take less than it was given: of 1048576 bytes it may accept 1000000, and the
        // next round sends the other 48576.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                error = "cannot copy " + from + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += put;
        }
        // The break above leaves only the write loop; this one ends the copy.
        if (!ok) break;
    }
    ::close(in);
    // close can report a write error that came late, so its result counts. It runs even after a
    // failure, but then the first error text is kept.
    if (::close(out) != 0 && ok) {
        error = "cannot copy " + from + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

// The private folder (mode 0700 from mkdtemp) and everything SQLite made in it.
struct TScratch {
    // Stays empty until mkdtemp has succeeded; the destructor then has nothing to remove.
    std::string Dir;
    ~TScratch() {
        if (Dir.empty()) return;
        if (DIR* dir = ::opendir(Dir.c_str())) {
            // The names are gathered first and deleted after the folder is closed, because
            // deleting during readdir may make it pass over entries. rmdir succeeds only on an
            // empty folder.
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            ::closedir(dir);
            for (const std::string& name : names) ::unlink((Dir + "/" + name).c_str());
        }
        ::rmdir(Dir.c_str());
    }
    // Makes room for the next attempt. The log must go too: if the browser has removed its own
    // meanwhile, an old log would lie beside a new database.
    void Empty() {
        for (const char* name : {"places.sqlite", "places.sqlite-wal"})
            ::unlink((Dir + "/" + name).c_str());
    }
};

// Copies the database and its log until neither changed during the copy, so that a
// checkpoint of the running browser between the two copies does not give a torn pair.
bool CopyPlaces(const std::string& path, TScratch& scratch, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path. mkdtemp then replaces the X's in this
    // string, which is why it must be writable and afterwards holds the real name.
    std::string pattern =
        (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/zorvane-places-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error =
            "cannot make a temporary folder for the copy of " + path + ": " + std::strerror(errno);
        return false;
    }
    scratch.Dir = pattern;
    const std::string wal = path + "-wal";
    for (int attempt = 0;; ++attempt) {
        // Taken before copying and compared after it, so a change at any point between shows up as
        // a difference.
        const TFileState db0 = StateOf(path), wal0 = StateOf(wal);
        if (!CopyFile(path, scratch.Dir + "/places.sqlite", error)) return false;
        // A log that appears only during the copy is not copied here, but its state then differs
        // from wal0 and leads to another attempt.
        if (wal0.Exists && !CopyFile(wal, scratch.Dir + "/places.sqlite-wal", error)) return false;
        // Up to five attempts (0 to 4), a tenth of a second apart. The fifth copy is used even if
        // the files changed again.
        if ((StateOf(path) == db0 && StateOf(wal) == wal0) || attempt == 4) return true;
        scratch.Empty();
        ::usleep(100000);
    }
}

// One row of moz_bookmarks with its page's URL. Type 1 is a link, 2 a folder; Added is in seconds.
struct TRow {
    int64_t Id = 0, Type = 0, Parent = 0, Added = 0;
    std::string Title, Guid, URL;
};

// NULL becomes "". The length is asked for after the text, so it counts the bytes of the UTF-8
// form, and NUL bytes inside the text are kept.
std::string Column(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The rows as read, linked by parent id. Children holds indexes into Rows, which stay valid while
// Rows grows.
struct TTree {
    std::vector<TRow> Rows;
    std::unordered_map<int64_t, std::vector<size_t>> Children;  // in position order
    // Ids already placed. ReadCopy enters a root's own id before filling it, so a root that turns
    // up below itself is skipped and the recursion ends.
    std::unordered_set<int64_t> Done;
    bool TooDeep = false;

    void Fill(const TRow& row, TBookmark& out, int depth) {
        out.Folder = true;
        out.Title = row.Title;
        out.Added = row.Added;
        // The flag ends the whole walk: each caller checks it after its recursive call and
        // returns, and ReadCopy turns it into the error.
        if (depth > MaxBookmarkDepth) {
            TooDeep = true;
            return;
        }
        const auto found = Children.find(row.Id);
        if (found == Children.end()) return;
        for (const size_t index : found->second) {
            const TRow& child = Rows[index];
            if (!Done.insert(child.Id).second) continue;  // a loop of parents
            if (child.Type == 1) {
                TBookmark link;
                link.Title = child.Title;
                link.URL = child.URL;
                link.Added = child.Added;
                out.Children.push_back(std::move(link));
            } else if (child.Type == 2) {
                TBookmark folder;
                Fill(child, folder, depth + 1);
                if (TooDeep) return;
                out.Children.push_back(std::move(folder));
            }  // 3: a separator
        }
    }
};

bool ReadCopy(const std::string& copy, const std::string& path, TBookmark& root,
              std::string& error) {
    sqlite3* db = nullptr;
    // Holds a reference, so it closes whatever handle the open call stores later, even one from a
    // failed open. It is declared before the finalizer and so runs after it: statement first, then
    // connection.
    struct TClose {
        sqlite3*& Db;
        ~TClose() { sqlite3_close_v2(Db); }
    } closer{db};
    // Returns false so that callers can write "return fail(...)". It names the original path, not
    // the copy's.
    auto fail = [&](const char* what) {
        error = path + ": " + what + (db ? std::string(" (") + sqlite3_errmsg(db) + ")" : "");
        return false;
    };
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail("cannot open the database");
    sqlite3_busy_timeout(db, 2000);

    sqlite3_stmt* statement = nullptr;
    struct TFinal {
        sqlite3_stmt*& Statement;
        ~TFinal() { sqlite3_finalize(Statement); }
    } finalizer{statement};
    // Opening does not read the file yet; a damaged one is noticed only at this first query.
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                           "name IN ('moz_bookmarks', 'moz_places')",
                           -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW)
        return fail("not a readable SQLite database");
    if (sqlite3_column_int(statement, 0) != 2) {
        error = path + ": not Firefox's places database (no moz_bookmarks and moz_places tables)";
        return false;
    }
    sqlite3_finalize(statement);
    // Set to null so that the finalizer cannot free the old statement a second time.
    statement = nullptr;
    // The LEFT JOIN keeps folders and separators, which have no page; their URL reads as "". The
    // order by position within a parent becomes the order of the children, with the id deciding
    // ties.
    if (sqlite3_prepare_v2(db,
                           "SELECT b.id, b.type, b.parent, b.title, b.dateAdded, b.guid, p.url, "
                           "p.title FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk "
                           "ORDER BY b.parent, b.position, b.id",
                           -1, &statement, nullptr) != SQLITE_OK)
        return fail("not Firefox's places database");
    TTree tree;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        TRow row;
        row.Id = sqlite3_column_int64(statement, 0);
        row.Type = sqlite3_column_int64(statement, 1);
        row.Parent = sqlite3_column_int64(statement, 2);
        row.Title = Column(statement, 3);
        const int64_t micro = sqlite3_column_int64(statement, 4);  // since 1970
        // 1700000000123456 becomes 1700000000; NULL reads as 0 and stays unknown.
        row.Added = micro > 0 ? micro / 1000000 : 0;
        row.Guid = Column(statement, 5);
        row.URL = Column(statement, 6);
        // A link without a title of its own takes its page's title.
        if (row.Title.empty() && row.Type == 1) row.Title = Column(statement, 7);
        // The size before the push below is the index this row will have.
        tree.Children[row.Parent].push_back(tree.Rows.size());
        tree.Rows.push_back(std::move(row));
    }
    // The loop ends on errors as well; only SQLITE_DONE means that every row was read.
    if (step != SQLITE_DONE) return fail("the database could not be read to its end");

    // The roots as Firefox shows them; the tags root (its folders are tags) is left out.
    static const char* const kRoots[][2] = {{"menu________", "Bookmarks Menu"},
                                            {"toolbar_____", "Bookmarks Toolbar"},
                                            {"unfiled_____", "Other Bookmarks"},
                                            {"mobile______", "Mobile Bookmarks"}};
    for (const auto& [guid, title] : kRoots) {
        for (const TRow& row : tree.Rows) {
            // The insert stands last so that only the matching root is marked as done, not each
            // row looked at on the way.
            if (row.Guid != guid || row.Type != 2 || !tree.Done.insert(row.Id).second) continue;
            TBookmark folder;
            tree.Fill(row, folder, 1);
            if (tree.TooDeep) {
                root = TBookmark{};
                root.Folder = true;
                error = path + ": folders nested too deeply";
                return false;
            }
            // Set after Fill, which has put in the title stored in the database.
            folder.Title = title;
            if (!folder.Children.empty()) root.Children.push_back(std::move(folder));
            break;
        }
    }
    return true;
}

}  // namespace

bool ReadFirefoxBookmarks(const std::string& path, TBookmark& root, std::string& error) {
    root = TBookmark{};
    root.Folder = true;
    {
        char head[16] = {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        const ssize_t got = ::read(fd, head, sizeof head);
        ::close(fd);
        // The text has 15 characters and its closing NUL is the 16th byte, which belongs to the
        // SQLite header too. Checking here spares copying a file that is no database.
        if (got != 16 || std::memcmp(head, "SQLite format 3", 16) != 0) {
            error =
                path + ": not an SQLite database (Firefox keeps its bookmarks in places.sqlite)";
            return false;
        }
    }
    // Outlives ReadCopy, so the database is closed before the folder and its files are deleted, on
    // failure as well.
    TScratch scratch;
    if (!CopyPlaces(path, scratch, error)) return false;
    return ReadCopy(scratch.Dir + "/places.sqlite", path, root, error);
}

}  // namespace zv
