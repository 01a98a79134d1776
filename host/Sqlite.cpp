// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/Sqlite.h"

#include "shared/GRefPtr.h"

#include <glib.h>

#include <algorithm>
#include <sys/stat.h>

namespace riscos::Vesk::host {

bool SqliteStatement::bindText(int index, const std::string& value)
{
    // The 64-bit length: a text of 2 GiB or more is refused as too big
    // instead of being cut at a wrapped int length.
    return sqlite3_bind_text64(
               m_statement.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
        == SQLITE_OK;
}

bool SqliteStatement::bindBlob(int index, const void* data, std::size_t size)
{
    // A zero-length blob still needs a non-null pointer to be a blob rather than NULL.
    static const char empty = 0;
    return sqlite3_bind_blob64(
               m_statement.get(), index, size ? data : &empty, size, SQLITE_TRANSIENT)
        == SQLITE_OK;
}

bool SqliteStatement::bindInt64(int index, std::int64_t value)
{
    return sqlite3_bind_int64(m_statement.get(), index, value) == SQLITE_OK;
}

int SqliteStatement::step()
{
    return sqlite3_step(m_statement.get());
}

Status SqliteStatement::run(const char* what)
{
    int rc = step();
    if (rc == SQLITE_DONE)
        return Status::success();
    return Status::failure(std::string(what) + ": " + sqlite3_errmsg(m_db), rc & 0xff);
}

std::string SqliteStatement::columnText(int column) const
{
    const unsigned char* text = sqlite3_column_text(m_statement.get(), column);
    int size = sqlite3_column_bytes(m_statement.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::int64_t SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

const void* SqliteStatement::columnBlob(int column) const
{
    return sqlite3_column_blob(m_statement.get(), column);
}

std::size_t SqliteStatement::columnBytes(int column) const
{
    return static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column));
}

Status SqliteDatabase::open(const std::string& path, int busyTimeoutMs, bool readOnly)
{
    Status s = openAs(path, path, busyTimeoutMs, readOnly, false);
    if (!s || !readOnly)
        return s;
    // A WAL database is read with its -wal and -shm files. Where they can't
    // be made or grown (a read-only file system, a full disk), nobody can
    // write the database either, so it is read as the unchanging file it
    // is: only while the WAL holds nothing, as it then does not hold a
    // change the database file lacks.
    if (sqlite3_exec(m_db.get(), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr)
        == SQLITE_OK)
        return s;
    const int code = sqlite3_errcode(m_db.get()) & 0xff;
    if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY && code != SQLITE_IOERR
        && code != SQLITE_FULL)
        return s;
    struct stat wal;
    if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0)
        return Status::failure("cannot read " + path
                + ": its WAL holds changes, and the folder can't be written (a read-only file "
                  "system or a full disk) to read them with it",
            code);
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return s;
    return openAs(path, std::string(uri.get()) + "?immutable=1", busyTimeoutMs, true, true);
}

Status SqliteDatabase::openAs(
    const std::string& path, const std::string& name, int busyTimeoutMs, bool readOnly, bool uri)
{
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db,
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW
            | SQLITE_OPEN_FULLMUTEX | (uri ? SQLITE_OPEN_URI : 0),
        nullptr);
    m_db.reset(db);
    if (rc != SQLITE_OK) {
        std::string message
            = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        m_db.reset();
        return Status::failure(message, rc & 0xff);
    }
    sqlite3_extended_result_codes(db, 1);
    m_busy.timeoutMs = busyTimeoutMs;
    sqlite3_busy_handler(db, waitWhileBusy, &m_busy);
    return Status::success();
}

int SqliteDatabase::waitWhileBusy(void* data, int count)
{
    // SQLite's own timeout gives up after a fixed time; a password manager's
    // save or import must not, when another program (a browser that keeps
    // saving, a long import) holds the lock for longer.
    auto* busy = static_cast<Busy*>(data);
    const std::int64_t now = g_get_monotonic_time();
    if (count == 0) {
        busy->since = now;
        busy->reported = 0;
    }
    const std::int64_t waitedMs = (now - busy->since) / 1000;
    if (busy->timeoutMs >= 0 && waitedMs >= busy->timeoutMs)
        return 0;
    if (busy->progress && waitedMs / 1000 > busy->reported) {
        busy->reported = waitedMs / 1000;
        busy->progress(waitedMs);
    }
    // Short pauses at first, as most locks are held for a moment.
    std::int64_t pauseMs = count < 10 ? 1 + count : 50;
    if (busy->timeoutMs >= 0)
        pauseMs = std::min<std::int64_t>(pauseMs, busy->timeoutMs - waitedMs);
    g_usleep(static_cast<gulong>(pauseMs * 1000));
    return 1;
}

Status SqliteDatabase::execute(const char* sql, const char* what)
{
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(what);
    return Status::success();
}

Status SqliteDatabase::prepare(const char* sql, SqliteStatement& statement, const char* what)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return failure(what);
    }
    statement.m_statement.reset(s);
    statement.m_db = m_db.get();
    return Status::success();
}

Status SqliteDatabase::prepareKept(const char* sql, SqliteStatement& statement, const char* what)
{
    if (!m_db)
        return failure(what);
    Kept& kept = m_kept[sql];
    if (kept.leased)
        return prepare(sql, statement, what);
    if (!kept.statement) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(s);
            m_kept.erase(sql);
            return failure(what);
        }
        kept.statement.reset(s);
    }
    kept.leased = true;
    statement.m_statement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>(
        kept.statement.get(), SqliteFinalizer { &kept.leased });
    statement.m_db = m_db.get();
    return Status::success();
}

void SqliteDatabase::close()
{
    m_kept.clear();
    m_db.reset();
}

Status SqliteDatabase::failure(const char* what) const
{
    return Status::failure(error(what), m_db ? (sqlite3_errcode(m_db.get()) & 0xff) : 0);
}

std::string SqliteDatabase::error(const char* what) const
{
    return std::string(what) + ": " + (m_db ? sqlite3_errmsg(m_db.get()) : "database not open");
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db)
    : m_db(db)
{
    m_status = m_db.execute("BEGIN IMMEDIATE", "cannot start a write");
    m_active = m_status.ok;
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_active)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status SqliteTransaction::commit()
{
    if (!m_active)
        return m_status;
    Status s = m_db.execute("COMMIT", "cannot commit");
    if (s)
        m_active = false;
    return s;
}

} // namespace riscos::Vesk::host
