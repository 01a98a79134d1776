#include "host/CredentialStore.h"

#include "host/FileIO.h"
#include "host/Sqlite.h"

#include "shared/GRefPtr.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace riscos::Vesk::host {

namespace {

constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kSchemaVersion = 1;

const char kSchema[]
    = "CREATE TABLE IF NOT EXISTS credentials ("
      "  site TEXT NOT NULL,"
      "  username TEXT NOT NULL,"
      "  nonce BLOB NOT NULL,"
      "  sealed BLOB NOT NULL,"
      "  created INTEGER NOT NULL,"
      "  last_used INTEGER NOT NULL,"
      "  PRIMARY KEY (site, username));"
      "CREATE INDEX IF NOT EXISTS credentials_by_use ON credentials (site, last_used);"
      "CREATE TABLE IF NOT EXISTS never_save ("
      "  site TEXT PRIMARY KEY,"
      "  added INTEGER NOT NULL);";

std::string errnoText(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + g_strerror(error);
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Makes the directory entries of a new file durable too.
void syncDirectory(const std::string& directory)
{
    int fd = retryOpen(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The associated data of a sealed password: the row's identity, with a
// separator that can't occur in either part's length-prefixed form.
std::string associatedData(const std::string& site, const std::string& username)
{
    std::string ad = "vesk-pwmanager-1";
    ad += std::to_string(site.size());
    ad += ':';
    ad += site;
    ad += std::to_string(username.size());
    ad += ':';
    ad += username;
    return ad;
}

// The first column of a query that gives one row, read as a number.
Status queryNumber(SqliteDatabase& db, const char* sql, const char* what, std::int64_t& out)
{
    SqliteStatement query;
    Status s = db.prepare(sql, query, what);
    if (!s)
        return s;
    if (query.step() != SQLITE_ROW)
        return Status::failure(db.error(what));
    out = query.columnInt64(0);
    return Status::success();
}

} // namespace

std::string CredentialStore::defaultDirectory()
{
    const char* overridden = g_getenv(kDirectoryVariable);
    if (overridden && *overridden)
        return overridden;
    // g_get_user_data_dir() is $XDG_DATA_HOME, or ~/.local/share without it.
    GUniquePtr<char> path(g_build_filename(g_get_user_data_dir(), "vesk", nullptr));
    return path.get();
}

CredentialStore::CredentialStore(std::string directory, int busyTimeoutMs)
    : m_directory(directory.empty() ? defaultDirectory() : std::move(directory))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_connection(std::make_unique<SqliteDatabase>())
    , m_db(*m_connection)
{
}

CredentialStore::~CredentialStore() = default;

void CredentialStore::KeyFree::operator()(unsigned char* key) const
{
    sodium_free(key);
}

bool CredentialStore::isOpen() const
{
    return m_db.isOpen() && m_key;
}

std::string CredentialStore::databasePath() const
{
    GUniquePtr<char> path(g_build_filename(m_directory.c_str(), "passwords.sqlite", nullptr));
    return path.get();
}

std::string CredentialStore::keyPath() const
{
    GUniquePtr<char> path(g_build_filename(m_directory.c_str(), "passwords.key", nullptr));
    return path.get();
}

Status CredentialStore::open()
{
    if (sodium_init() < 0)
        return Status::failure("cannot start libsodium");
    m_db.close();

    if (g_mkdir_with_parents(m_directory.c_str(), 0700) != 0)
        return Status::failure(errnoText("cannot create the store folder", m_directory, errno));

    // SQLite would create the file with the umask's mode; make it 0600 first.
    const std::string dbPath = databasePath();
    int fd = retryOpen(dbPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
        syncDirectory(m_directory);
    } else if (errno != EEXIST) {
        return Status::failure(errnoText("cannot create", dbPath, errno));
    }

    Status s = m_db.open(dbPath, m_busyTimeoutMs);
    if (!s)
        return s;
    // A database that fails a check, or whose key can't be had, is left
    // closed.
    if (!(s = setUpDatabase(dbPath)))
        m_db.close();
    return s;
}

Status CredentialStore::setUpDatabase(const std::string& dbPath)
{
    Status s;
    {
        // The first read of the file tells whether it is a database at all.
        SqliteStatement mode;
        if (!(s = m_db.prepare("PRAGMA journal_mode=WAL", mode, ("cannot read " + dbPath).c_str())))
            return s;
        if (mode.step() != SQLITE_ROW || mode.columnText(0) != "wal")
            return Status::failure(
                m_db.error(("cannot switch " + dbPath + " to WAL mode").c_str()));
    }
    {
        SqliteStatement check;
        if (!(s = m_db.prepare("PRAGMA quick_check", check, ("cannot check " + dbPath).c_str())))
            return s;
        if (check.step() != SQLITE_ROW)
            return Status::failure(m_db.error(("cannot check " + dbPath).c_str()));
        if (check.columnText(0) != "ok")
            return Status::failure(dbPath + " is damaged: " + check.columnText(0));
    }

    // Durable writes; deleted rows leave no old user names in free pages.
    if (!(s = m_db.execute(
              "PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; PRAGMA foreign_keys=ON",
              "cannot set up the database")))
        return s;

    {
        SqliteTransaction transaction(m_db);
        if (!transaction.status())
            return transaction.status();
        std::int64_t found = 0;
        if (!(s = queryNumber(
                  m_db, "PRAGMA user_version", "cannot read the schema version", found)))
            return s;
        if (found > kSchemaVersion)
            return Status::failure(
                dbPath + " was written by a newer version (schema " + std::to_string(found) + ")");
        if (!(s = m_db.execute(kSchema, "cannot create the tables"))
            || !(s = m_db.execute("PRAGMA user_version=1", "cannot set the schema version"))
            || !(s = transaction.commit()))
            return s;
    }

    // A key may be made only for a store that holds no password yet.
    std::int64_t rows = 0;
    if (!(s = queryNumber(m_db, "SELECT COUNT(*) FROM credentials", "cannot count the rows", rows)))
        return s;
    return openKey(rows == 0);
}

Status CredentialStore::openKey(bool mayCreate)
{
    m_key.reset();
    const std::string path = keyPath();
    std::unique_ptr<unsigned char, KeyFree> key(
        static_cast<unsigned char*>(sodium_malloc(kKeySize)));
    if (!key)
        return Status::failure("cannot allocate memory for the key");

    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = retryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            FdCloser closer { fd };
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
                || st.st_size != static_cast<off_t>(kKeySize)) {
                return Status::failure(
                    path + " is not a key file of " + std::to_string(kKeySize) + " bytes");
            }
            std::size_t got = 0;
            while (got < kKeySize) {
                ssize_t n = ::read(fd, key.get() + got, kKeySize - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    int error = n < 0 ? errno : EIO;
                    return Status::failure(errnoText("cannot read", path, error));
                }
                got += static_cast<std::size_t>(n);
            }
            m_key = std::move(key);
            return Status::success();
        }
        if (errno != ENOENT) {
            int error = errno;
            return Status::failure(errnoText("cannot open", path, error));
        }
        if (!mayCreate) {
            return Status::failure(path
                + " is missing, so the stored passwords can't be read; "
                  "put the key file back (no new key is made for a store that holds passwords)");
        }

        // Written whole under a temporary name, then linked into place, so
        // that no reader ever sees a partial key and two processes starting
        // at once end up with the same one.
        randombytes_buf(key.get(), kKeySize);
        char suffix[17];
        unsigned char raw[8];
        randombytes_buf(raw, sizeof raw);
        for (int i = 0; i < 8; ++i)
            g_snprintf(suffix + 2 * i, 3, "%02x", raw[i]);
        std::string temporary = path + ".new-" + suffix;
        int out = retryOpen(
            temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out < 0) {
            int error = errno;
            return Status::failure(errnoText("cannot create", temporary, error));
        }
        bool written = writeAll(out, key.get(), kKeySize) && ::fsync(out) == 0;
        int error = errno;
        ::close(out);
        if (!written) {
            ::unlink(temporary.c_str());
            return Status::failure(errnoText("cannot write", temporary, error));
        }
        int linked = ::link(temporary.c_str(), path.c_str());
        error = errno;
        ::unlink(temporary.c_str());
        syncDirectory(m_directory);
        if (linked == 0) {
            m_key = std::move(key);
            return Status::success();
        }
        if (error != EEXIST) {
            return Status::failure(errnoText("cannot create", path, error));
        }
        // Another process made the key first: read that one.
    }
    return Status::failure("cannot create " + path);
}

std::int64_t CredentialStore::nextUseTime(const std::string& site, std::int64_t now)
{
    // Strictly later than every earlier use of the site, so "most recent"
    // never depends on two uses falling in different clock ticks.
    SqliteStatement latest;
    if (m_db.prepare("SELECT MAX(last_used) FROM credentials WHERE site = ?1", latest, "").ok
        && latest.bindText(1, site) && latest.step() == SQLITE_ROW) {
        std::int64_t last = latest.columnInt64(0);
        // A time at the very end of the range (a damaged row, say) is not
        // stepped past: it would overflow. The tie goes to the newer row.
        if (last == INT64_MAX)
            return last;
        if (last >= now)
            return last + 1;
    }
    return now;
}

Status CredentialStore::saveRow(const std::string& site, const std::string& username,
    const SecureString& password, std::int64_t now)
{
    unsigned char nonce[kNonceSize];
    randombytes_buf(nonce, sizeof nonce);
    const std::string ad = associatedData(site, username);
    std::vector<unsigned char> sealed(static_cast<std::size_t>(password.length()) + kTagSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealedSize,
        reinterpret_cast<const unsigned char*>(password.data()), password.length(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, m_key.get());

    std::int64_t used = nextUseTime(site, now);
    SqliteStatement upsert;
    Status s = m_db.prepare(
        "INSERT INTO credentials (site, username, nonce, sealed, created, last_used) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (site, username) DO UPDATE SET "
        "nonce = excluded.nonce, sealed = excluded.sealed, last_used = excluded.last_used",
        upsert, "cannot save");
    if (!s)
        return s;
    if (!upsert.bindText(1, site) || !upsert.bindText(2, username)
        || !upsert.bindBlob(3, nonce, sizeof nonce)
        || !upsert.bindBlob(4, sealed.data(), static_cast<std::size_t>(sealedSize))
        || !upsert.bindInt64(5, now) || !upsert.bindInt64(6, used))
        return Status::failure(m_db.error("cannot save"));
    return upsert.run("cannot save");
}

Status CredentialStore::save(
    const std::string& site, const std::string& username, const SecureString& password)
{
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    Status s = saveRow(site, username, password, g_get_real_time());
    if (!s)
        return s;
    return transaction.commit();
}

Status CredentialStore::saveAll(const std::vector<NewCredential>& rows)
{
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    std::int64_t now = g_get_real_time();
    for (const NewCredential& row : rows) {
        Status s = saveRow(row.site, row.username, row.password, now);
        if (!s)
            return s;
    }
    return transaction.commit();
}

Status CredentialStore::openSealed(const std::string& site, const std::string& username,
    const void* nonce, std::size_t nonceSize, const void* sealed, std::size_t sealedSize,
    std::optional<SecureString>& out)
{
    if (nonceSize != kNonceSize || sealedSize < kTagSize || sealedSize - kTagSize > UINT32_MAX)
        return Status::failure("a stored password is damaged");
    SecureString clear(static_cast<unsigned int>(sealedSize - kTagSize));
    unsigned long long clearSize = 0;
    const std::string ad = associatedData(site, username);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(clear.data()),
            &clearSize, nullptr, static_cast<const unsigned char*>(sealed), sealedSize,
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
            static_cast<const unsigned char*>(nonce), m_key.get())
        != 0)
        return Status::failure("a stored password can't be opened with " + keyPath()
            + " (wrong key file, or the row was damaged)");
    out.emplace(std::move(clear));
    return Status::success();
}

Status CredentialStore::findMostRecent(const std::string& site, std::optional<Credential>& out)
{
    out.reset();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepare("SELECT username, nonce, sealed, created, last_used FROM credentials "
                            "WHERE site = ?1 ORDER BY last_used DESC, rowid DESC LIMIT 1",
        query, "cannot look up the site");
    if (!s)
        return s;
    if (!query.bindText(1, site))
        return Status::failure(m_db.error("cannot look up the site"));
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return Status::success();
    if (rc != SQLITE_ROW)
        return Status::failure(m_db.error("cannot look up the site"));
    std::string username = query.columnText(0);
    std::optional<SecureString> password;
    if (!(s = openSealed(site, username, query.columnBlob(1), query.columnBytes(1),
              query.columnBlob(2), query.columnBytes(2), password)))
        return s;
    Credential credential;
    credential.info
        = CredentialInfo { site, std::move(username), query.columnInt64(3), query.columnInt64(4) };
    credential.password = std::move(*password);
    out.emplace(std::move(credential));
    return Status::success();
}

Status CredentialStore::password(
    const std::string& site, const std::string& username, std::optional<SecureString>& out)
{
    out.reset();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s
        = m_db.prepare("SELECT nonce, sealed FROM credentials WHERE site = ?1 AND username = ?2",
            query, "cannot look up the row");
    if (!s)
        return s;
    if (!query.bindText(1, site) || !query.bindText(2, username))
        return Status::failure(m_db.error("cannot look up the row"));
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return Status::success();
    if (rc != SQLITE_ROW)
        return Status::failure(m_db.error("cannot look up the row"));
    return openSealed(site, username, query.columnBlob(0), query.columnBytes(0),
        query.columnBlob(1), query.columnBytes(1), out);
}

Status CredentialStore::matches(
    const std::string& site, const std::string& username, const SecureString& password, bool& same)
{
    same = false;
    std::optional<SecureString> stored;
    Status s = this->password(site, username, stored);
    if (!s)
        return s;
    same = stored && stored->length() == password.length()
        && sodium_memcmp(stored->data(), password.data(), password.length()) == 0;
    return Status::success();
}

Status CredentialStore::markUsed(const std::string& site, const std::string& username)
{
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    std::int64_t used = nextUseTime(site, g_get_real_time());
    SqliteStatement update;
    Status s
        = m_db.prepare("UPDATE credentials SET last_used = ?3 WHERE site = ?1 AND username = ?2",
            update, "cannot mark the row used");
    if (!s)
        return s;
    if (!update.bindText(1, site) || !update.bindText(2, username) || !update.bindInt64(3, used))
        return Status::failure(m_db.error("cannot mark the row used"));
    if (!(s = update.run("cannot mark the row used")))
        return s;
    return transaction.commit();
}

Status CredentialStore::list(std::vector<CredentialInfo>& out)
{
    out.clear();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepare(
        "SELECT site, username, created, last_used FROM credentials ORDER BY site, username", query,
        "cannot list the rows");
    if (!s)
        return s;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        out.push_back(CredentialInfo {
            query.columnText(0), query.columnText(1), query.columnInt64(2), query.columnInt64(3) });
    if (rc != SQLITE_DONE) {
        out.clear();
        return Status::failure(m_db.error("cannot list the rows"));
    }
    return Status::success();
}

Status CredentialStore::remove(const std::string& site, const std::string& username, bool& removed)
{
    removed = false;
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    SqliteStatement del;
    Status s = m_db.prepare(
        "DELETE FROM credentials WHERE site = ?1 AND username = ?2", del, "cannot delete");
    if (!s)
        return s;
    if (!del.bindText(1, site) || !del.bindText(2, username))
        return Status::failure(m_db.error("cannot delete"));
    if (!(s = del.run("cannot delete")))
        return s;
    removed = m_db.changes() > 0;
    if (!(s = transaction.commit()))
        removed = false;
    return s;
}

Status CredentialStore::setNeverSave(const std::string& site, bool never)
{
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    SqliteStatement statement;
    Status s = never
        ? m_db.prepare("INSERT OR IGNORE INTO never_save (site, added) VALUES (?1, ?2)", statement,
            "cannot add to the never-save list")
        : m_db.prepare("DELETE FROM never_save WHERE site = ?1", statement,
            "cannot remove from the never-save list");
    if (!s)
        return s;
    if (!statement.bindText(1, site) || (never && !statement.bindInt64(2, g_get_real_time())))
        return Status::failure(m_db.error("cannot change the never-save list"));
    if (!(s = statement.run("cannot change the never-save list")))
        return s;
    return transaction.commit();
}

Status CredentialStore::isNeverSave(const std::string& site, bool& never)
{
    never = false;
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepare(
        "SELECT 1 FROM never_save WHERE site = ?1", query, "cannot read the never-save list");
    if (!s)
        return s;
    if (!query.bindText(1, site))
        return Status::failure(m_db.error("cannot read the never-save list"));
    int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return Status::failure(m_db.error("cannot read the never-save list"));
    never = rc == SQLITE_ROW;
    return Status::success();
}

Status CredentialStore::neverSaveList(std::vector<std::string>& out)
{
    out.clear();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepare(
        "SELECT site FROM never_save ORDER BY site", query, "cannot read the never-save list");
    if (!s)
        return s;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        out.push_back(query.columnText(0));
    if (rc != SQLITE_DONE) {
        out.clear();
        return Status::failure(m_db.error("cannot read the never-save list"));
    }
    return Status::success();
}

} // namespace riscos::Vesk::host
