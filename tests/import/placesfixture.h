/*
 * Builds small bookmark databases for tests by running plain SQL text through SQLite. MakePlaces
 * lays down the schema and the root folders and closes the file again; a test then opens its own
 * connection with OpenPlaces, fills it with AddItem and closes it. AddItem returns the new row's
 * id, which serves as the parent of further items, so a folder has to be added before what it
 * holds. Values are pasted into the statements, with Quoted making text fit for that. A failing
 * statement throws from Sql, which ends the test at that point.
 */
#pragma once
// Firefox's places.sqlite made in a test: its tables as Firefox creates them, with the
// root folders of a new profile.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zv::test {

inline void Sql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite and may be null, so it is copied before it is freed and
        // the copy goes into the exception.
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in " + sql);
    }
}

// One script for a single Sql call. The root rows have fixed ids that must agree with the enum
// below, and the unique index on (url_hash, url) is what AddItem relies on to notice a URL it
// already stored.
inline const char* const kPlacesTables =
    "CREATE TABLE moz_origins ( id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT "
    "NULL, frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency "
    "INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host) );"
    "CREATE TABLE moz_places (   id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
    "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
    "typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date "
    "INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 "
    "NOT NULL , description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER "
    "REFERENCES moz_origins(id), recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency "
    "INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE moz_bookmarks (  id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT "
    "NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, "
    "folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER "
    "NOT NULL DEFAULT 0, syncChangeCounter INTEGER NOT NULL DEFAULT 1);"
    "CREATE INDEX moz_bookmarks_itemindex ON moz_bookmarks (fk, type);"
    "CREATE INDEX moz_bookmarks_parentindex ON moz_bookmarks (parent, position);"
    "CREATE UNIQUE INDEX moz_bookmarks_guid_uniqueindex ON moz_bookmarks (guid);"
    "CREATE UNIQUE INDEX moz_places_url_hashindex ON moz_places (url_hash, url);"
    "CREATE UNIQUE INDEX moz_places_guid_uniqueindex ON moz_places (guid);"
    // The roots of a new profile.
    "INSERT INTO moz_bookmarks (id, type, parent, position, title, dateAdded, lastModified, "
    "guid) VALUES (1, 2, 0, 0, '', 1600000000000000, 1600000000000000, 'root________'),"
    "(2, 2, 1, 0, 'menu', 1600000000000000, 1600000000000000, 'menu________'),"
    "(3, 2, 1, 1, 'toolbar', 1600000000000000, 1600000000000000, 'toolbar_____'),"
    "(4, 2, 1, 2, 'tags', 1600000000000000, 1600000000000000, 'tags________'),"
    "(5, 2, 1, 3, 'unfiled', 1600000000000000, 1600000000000000, 'unfiled_____'),"
    "(6, 2, 1, 4, 'mobile', 1600000000000000, 1600000000000000, 'mobile______');";

// The root folders' ids.
enum : int64_t { kMenu = 2, kToolbar = 3, kTags = 4, kUnfiled = 5, kMobile = 6 };

// The caller owns the connection and must close it. A missing file is created, though not its
// folder, and an empty file counts as a new database.
inline sqlite3* OpenPlaces(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
    return db;
}

// A new places.sqlite at path, in WAL mode as Firefox keeps it, everything checkpointed.
inline void MakePlaces(const std::string& path) {
    sqlite3* db = OpenPlaces(path);
    // WAL mode is recorded in the file itself, so later connections start in it without asking.
    Sql(db, "PRAGMA journal_mode = WAL");
    Sql(db, kPlacesTables);
    // As the last connection closes, SQLite copies the log into the main file and deletes it.
    sqlite3_close(db);
}

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'.
inline std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Adds a bookmark (type 1, with its moz_places row) or folder (type 2, url "") or
// separator (type 3); returns its id. added: microseconds since 1970.
inline int64_t AddItem(sqlite3* db, int type, int64_t parent, int position,
                       const std::string& title, const std::string& url = "", int64_t added = 0) {
    // Folders and separators keep this NULL, and a url passed for them is ignored.
    std::string fk = "NULL";
    if (type == 1) {
        // One place per URL, as Firefox keeps them.
        Sql(db, "INSERT OR IGNORE INTO moz_places (url, title, guid, url_hash) VALUES (" +
                    Quoted(url) + ", 'page title', lower(hex(randomblob(6))), 0)");
        // One changed row means that the place is new and its rowid is the last one inserted. For
        // a known URL the insert is ignored, and the last rowid would still be that of an earlier
        // insert, so a subquery looks the place up. With url_hash 0 in every row, the unique index
        // compares URLs alone.
        fk = sqlite3_changes(db) == 1
                 ? std::to_string(sqlite3_last_insert_rowid(db))
                 : "(SELECT id FROM moz_places WHERE url_hash = 0 AND url = " + Quoted(url) + ")";
    }
    // An empty title is stored as NULL, not as empty text. The random guid keeps the unique index
    // on guid satisfied.
    Sql(db,
        "INSERT INTO moz_bookmarks (type, fk, parent, position, title, dateAdded, lastModified, "
        "guid) VALUES (" +
            std::to_string(type) + ", " + fk + ", " + std::to_string(parent) + ", " +
            std::to_string(position) + ", " + (title.empty() ? "NULL" : Quoted(title)) + ", " +
            std::to_string(added) + ", " + std::to_string(added) + ", lower(hex(randomblob(6))))");
    // The bookmark was inserted last, so this is its id and not that of the place. In a new
    // database the roots take 1 to 6 and the first item gets 7.
    return sqlite3_last_insert_rowid(db);
}

}  // namespace zv::test
