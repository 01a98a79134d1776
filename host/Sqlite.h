// SPDX-License-Identifier: LGPL-2.1-or-later
// A small owner-based wrapper over SQLite: a connection, prepared statements
// and a transaction guard. Every call that can fail returns a Status whose
// message carries SQLite's own text, so a locked or damaged database says so.
#ifndef PWM_HOST_SQLITE_H
#define PWM_HOST_SQLITE_H

#include "host/Status.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace riscos::Vesk::host {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// Finalizes a statement, or, for one the connection keeps (leased set),
// resets it and clears its bindings so that it holds no read open and no
// copy of a bound value between calls, and hands it back.
struct SqliteFinalizer {
    bool* leased = nullptr;
    void operator()(sqlite3_stmt* s) const
    {
        if (!leased) {
            sqlite3_finalize(s);
            return;
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        *leased = false;
    }
};

class SqliteDatabase;

// A prepared statement. Values are bound as parameters, never spliced into
// the SQL text. Blob and text bindings are copied by SQLite (SQLITE_TRANSIENT)
// unless the caller keeps the memory alive until the statement is reset.
class SqliteStatement {
public:
    SqliteStatement() = default;

    bool bindText(int index, const std::string& value);
    bool bindBlob(int index, const void* data, std::size_t size);
    bool bindInt64(int index, std::int64_t value);

    // One step: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Runs the statement to its end; fails unless it finishes with SQLITE_DONE.
    Status run(const char* what);

    std::string columnText(int column) const;
    std::int64_t columnInt64(int column) const;
    const void* columnBlob(int column) const;
    std::size_t columnBytes(int column) const;

    explicit operator bool() const { return m_statement != nullptr; }

private:
    friend class SqliteDatabase;
    std::unique_ptr<sqlite3_stmt, SqliteFinalizer> m_statement;
    sqlite3* m_db = nullptr;
};

class SqliteDatabase {
public:
    // A busy timeout that never runs out: a lock held by another process is
    // waited for as long as it is held.
    static constexpr int kWaitWhileBusy = -1;
    // Told, about once a second, how long a lock has been waited for.
    using BusyProgress = std::function<void(std::int64_t waitedMs)>;

    SqliteDatabase() = default;
    // The busy handler points at this object.
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens an existing file for reading and writing, or only reading (it is
    // never created here, so the caller decides its mode), with a busy
    // timeout so a lock held by another process is waited for: for
    // busyTimeoutMs, or with kWaitWhileBusy until it goes.
    Status open(const std::string& path, int busyTimeoutMs, bool readOnly = false);
    // Set before open().
    void setBusyProgress(BusyProgress progress) { m_busy.progress = std::move(progress); }
    // The busy timeout of the open connection, as given to open().
    int busyTimeout() const { return m_busy.timeoutMs; }
    void setBusyTimeout(int busyTimeoutMs) { m_busy.timeoutMs = busyTimeoutMs; }
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Runs SQL without parameters (schema, pragmas, transaction control).
    Status execute(const char* sql, const char* what);
    Status prepare(const char* sql, SqliteStatement& statement, const char* what);
    // The same, for a statement run often: it is prepared once for this
    // connection and kept; the SqliteStatement given out is a lease on it
    // that resets it when it goes. Should the kept one be out already (a
    // call inside another), a statement of its own is prepared instead.
    Status prepareKept(const char* sql, SqliteStatement& statement, const char* what);

    // "<what>: <SQLite's message>" for the latest failure on this connection.
    std::string error(const char* what) const;
    // The same as a failed Status that carries SQLite's result code.
    Status failure(const char* what) const;
    sqlite3* handle() const { return m_db.get(); }
    int changes() const { return sqlite3_changes(m_db.get()); }

private:
    Status openAs(const std::string& path, const std::string& name, int busyTimeoutMs,
        bool readOnly, bool uri);
    static int waitWhileBusy(void* data, int count);
    struct Busy {
        int timeoutMs = 0;
        std::int64_t since = 0; // monotonic, µs
        std::int64_t reported = 0; // whole seconds told to progress
        BusyProgress progress;
    };
    Busy m_busy;
    std::unique_ptr<sqlite3, SqliteCloser> m_db;
    struct Kept {
        std::unique_ptr<sqlite3_stmt, SqliteFinalizer> statement;
        bool leased = false;
    };
    // After m_db, so that the statements are finalized before it closes. A
    // lease must go before the connection is closed or opened again.
    std::unordered_map<std::string, Kept> m_kept;
};

// BEGIN IMMEDIATE on construction (taking the write lock up front, so a
// busy database fails before anything is changed); rolled back on
// destruction unless commit() succeeded.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    const Status& status() const { return m_status; }
    Status commit();

private:
    SqliteDatabase& m_db;
    Status m_status;
    bool m_active = false;
};

} // namespace riscos::Vesk::host

#endif
