// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/CredentialStore.h"

#include "host/FileIO.h"
#include "host/Keyring.h"
#include "host/Sqlite.h"
#include "host/StoreWriter.h"

#include "shared/GRefPtr.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace riscos::Vesk::host {

namespace {

// Keeps site passwords in an SQLite database, each sealed with one XChaCha20-Poly1305 key that
// lives in a file beside the database or in the keyring. open() locks the folder, then
// openLocked() settles which files exist, sets up the schema, loads the key and proves it against
// a check value before a row is used. Reads go from a query through openSealed(); writes go
// through writable(), a transaction and saveRow(), with nextUseTime() ordering the uses of a site.
// Deletes end in checkpoint(), which rebuilds the file so that old bytes don't linger. The methods
// share m_db, m_key and the m_made flags, which let a failed open undo its own files.
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Must equal the user_version set at the end of kSchema. With a higher number here, each writable
// open would run the schema again; with a lower one, the next open would refuse the store as
// written by a newer version.
constexpr int kSchemaVersion = 2;
// The longest a delete waits, in milliseconds, for readers to let the WAL be cut; checkpoint()
// applies it in place of a longer busy timeout.
constexpr int kCheckpointWaitMs = 2000;

// Version 1 had the first three tables; version 2 adds the key's check value.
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
      "  added INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS meta ("
      "  name TEXT PRIMARY KEY,"
      "  value BLOB NOT NULL);"
      "PRAGMA user_version=2;";

// The check value: this text sealed with the key under its own associated
// data, which no row's can equal.
const char kCheckText[] = "vesk-pwmanager key check";
// Bound into the check value when it is sealed and again when it is opened, so changing a byte
// here makes the check values of existing stores fail to open.
const char kCheckData[] = "vesk-pwmanager-key-check";

// Takes the error number as an argument rather than reading errno, because callers that clean up
// first (close, unlink) must save it before those calls overwrite it.
std::string errnoText(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + g_strerror(error);
}

// Closes the descriptor at the end of the scope, on each early return too. For the store folder
// this also drops the flock, so the closer's lifetime is the lock's. A negative fd is ignored,
// which removeStore() uses when there is no folder; a copied closer would close the descriptor
// twice.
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
    // Best effort: a folder that can't be opened or synced isn't reported, since the file
    // operation before it has already succeeded.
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
    // For site "a.com" and user "bob" the result is "vesk-pwmanager-15:a.com3:bob". The lengths
    // keep ("ab", "c") and ("a", "bc") apart, as "2:ab1:c" and "1:a2:bc", so a sealed password
    // copied into another row doesn't open there. Rows already stored depend on this exact format.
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
        return db.failure(what);
    out = query.columnInt64(0);
    return Status::success();
}

// Whether a file exists (not following a final symbolic link), and its size.
enum class Presence { Missing, Empty, Present, Error };
// Uses lstat() so that a link in place of the database or key is seen as a link, not as its
// target. Anything but a regular file gives Error with ELOOP. On Empty and Present, error keeps
// its earlier value.
Presence presence(const std::string& path, int& error)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return errno == ENOENT ? Presence::Missing : Presence::Error;
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
        error = ELOOP;
        return Presence::Error;
    }
    return st.st_size == 0 ? Presence::Empty : Presence::Present;
}

std::string modeText(mode_t mode)
{
    // The mask leaves at most four octal digits, so eight bytes are enough: a file of mode 0644
    // gives "0644", the type bits in st_mode being dropped.
    char text[8];
    g_snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::string CredentialStore::defaultDirectory()
{
    // A variable that is set but empty counts as unset; otherwise the store's paths would be built
    // on an empty folder name.
    const char* overridden = g_getenv(kDirectoryVariable);
    if (overridden && *overridden)
        return overridden;
    // g_get_user_data_dir() is $XDG_DATA_HOME, or ~/.local/share without it.
    GUniquePtr<char> path(g_build_filename(g_get_user_data_dir(), "vesk", nullptr));
    return path.get();
}

// Touches no file; that waits for open(). m_db is a reference into m_connection, so the class must
// declare m_connection first, as members are initialised in the order of declaration and not in
// the order of this list.
CredentialStore::CredentialStore(std::string directory, int busyTimeoutMs)
    : m_directory(directory.empty() ? defaultDirectory() : std::move(directory))
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_connection(std::make_unique<SqliteDatabase>())
    , m_db(*m_connection)
{
}

// Ends the writer before the other members are destroyed, whatever order the class declares them
// in.
CredentialStore::~CredentialStore()
{
    m_writer.reset();
}

// Pairs with sodium_malloc(), which supplies the memory for each key here; plain free() or delete
// would be wrong for it. sodium_free() also wipes the bytes before it gives the memory back.
void CredentialStore::KeyFree::operator()(unsigned char* key) const
{
    sodium_free(key);
}

void CredentialStore::setBusyProgress(std::function<void(std::int64_t waitedMs)> progress)
{
    m_db.setBusyProgress(std::move(progress));
}

// Needs both the connection and the key: while openLocked() runs, the database is open for a time
// before checkKey() has loaded a key, and the store isn't usable then.
bool CredentialStore::isOpen() const
{
    return m_db.isOpen() && m_key;
}

// The first step of each method that changes rows, so that a store opened for reading fails with a
// clear message instead of an SQLite error halfway through.
Status CredentialStore::writable() const
{
    if (!isOpen())
        return Status::failure("the store is not open");
    if (m_readOnly)
        return Status::failure("the store is open for reading only");
    return Status::success();
}

// Built on the folder as it was given, which keeps messages in the user's terms. The connection
// itself is opened through canonicalDirectory().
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

// Makes the writer on first use, under the lock so that two threads don't make two. The reference
// is good until open(), removeStore() or the destructor resets m_writer, so don't keep it across
// those.
StoreWriter& CredentialStore::writer()
{
    std::lock_guard<std::mutex> lock(m_writerLock);
    if (!m_writer)
        m_writer = std::make_unique<StoreWriter>(m_directory, m_useKeyring);
    return *m_writer;
}

// Checks type, then owner, then mode, and repairs only the mode. stat() follows links, so a store
// folder reached through a link is accepted; the database and key have been through presence()
// first, which refuses links.
Status CredentialStore::checkOwnFile(const std::string& path, mode_t privateMode, bool directory)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return Status::failure(errnoText("cannot read the mode of", path, errno));
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Status::failure(path + (directory ? " is not a folder" : " is not a file"));
    // Another user could have read the key, or put one of their own in place.
    if (st.st_uid != ::geteuid())
        return Status::failure(path + " belongs to another user; the store is not used");
    // Picks out the group and other bits: 0644 leaves 044 and is tightened, while 0600 or 0400
    // leaves 0 and is accepted as it is.
    const mode_t loose = st.st_mode & 077;
    if (!loose)
        return Status::success();
    // An open for reading changes nothing on disk, so the loose mode becomes a warning and the
    // open goes on.
    if (m_readOnly) {
        m_warnings.push_back(path + " has mode " + modeText(st.st_mode)
            + ", so other users may read it; it should be " + modeText(privateMode));
        return Status::success();
    }
    if (::chmod(path.c_str(), privateMode) != 0)
        return Status::failure(errnoText("cannot make private", path, errno));
    m_warnings.push_back(path + " had mode " + modeText(st.st_mode) + "; it is now "
        + modeText(privateMode) + ". Other users may have read it before.");
    return Status::success();
}

// Can be called again on the same object: it first drops the writer, connection, key and warnings
// of the last open. The folder lock covers only the opening; it goes when this method returns, and
// later access is coordinated by SQLite.
Status CredentialStore::open(OpenMode mode)
{
    // Must come before the first sodium_malloc() or randombytes_buf(). It returns 1 when the
    // library was already started, so only a negative result is an error.
    if (sodium_init() < 0)
        return Status::failure("cannot start libsodium");
    m_writer.reset();
    m_db.close();
    m_key.reset();
    m_warnings.clear();
    m_keyInKeyring = false;
    // Set before checkOwnFile() and openLocked(), which read it to decide whether they may change
    // files.
    m_readOnly = mode == OpenMode::Read;
    m_madeFolder = false;
    // These flags must start out false on each open. One left true by an earlier successful open
    // would make a later failed one delete that store's files in removeMadeFiles().
    m_madeDatabase = false;
    m_needsRebuild = false;
    m_madeKey = false;

    struct stat st;
    if (::stat(m_directory.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Status::failure(errnoText("cannot open the store folder", m_directory, errno));
        if (mode != OpenMode::Create)
            return Status::failure(
                "there is no store in " + m_directory + " (nothing was created)");
        if (g_mkdir_with_parents(m_directory.c_str(), 0700) != 0)
            return Status::failure(errnoText("cannot create the store folder", m_directory, errno));
        // Remembered for openLocked(): a key in the keyring for a folder that had to be made just
        // now means the earlier folder was deleted whole, which is treated differently from a lost
        // database.
        m_madeFolder = true;
    }
    Status s = checkOwnFile(m_directory, 0700, true);
    if (!s)
        return s;

    // Two processes that open the store at once take turns, so that neither
    // sees the other's store half made (or half switched to WAL mode). The
    // lock is held on the folder itself, which every reader can open.
    int fd = retryOpen(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errnoText("cannot open the store folder", m_directory, errno));
    FdCloser closer { fd };
    // Readers share the lock and can open together; an open that may write takes it alone. A
    // signal can interrupt the wait, so EINTR tries again.
    int locked;
    do
        locked = ::flock(fd, m_readOnly ? LOCK_SH : LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return Status::failure(errnoText("cannot lock the store folder", m_directory, errno));

    s = openLocked(mode);
    // The undo runs while the folder is still locked, as closer is in scope until the return, so
    // another process can't open the half-made files in between. The connection is closed before
    // its files are unlinked.
    if (!s) {
        m_db.close();
        m_key.reset();
        removeMadeFiles();
    }
    return s;
}

// Works without a prior open() and on a store that is damaged in part. Everything that could
// forbid the removal is checked before the first unlink: the folder's owner, the lock, the
// database's own record of its key and whether the keyring can be reached.
Status CredentialStore::removeStore(Removed& removed)
{
    removed = Removed();
    m_writer.reset();
    m_db.close();
    m_key.reset();
    m_warnings.clear();
    // Resolved while the folder still exists, because keyring items are looked up by this name
    // after the folder is gone.
    const std::string folder = canonicalDirectory();
    struct stat st;
    const bool hasFolder = ::stat(m_directory.c_str(), &st) == 0;
    if (!hasFolder && errno != ENOENT)
        return Status::failure(errnoText("cannot open the store folder", m_directory, errno));
    if (hasFolder && !S_ISDIR(st.st_mode))
        return Status::failure(m_directory + " is not a folder");
    if (hasFolder && st.st_uid != ::geteuid())
        return Status::failure(m_directory + " belongs to another user; the store is not used");

    int fd = -1;
    if (hasFolder) {
        // No other program opens the store while it goes.
        fd = retryOpen(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Status::failure(errnoText("cannot open the store folder", m_directory, errno));
    }
    FdCloser closer { fd };
    int locked = 0;
    // Without a folder fd is -1, the loop body is never entered and locked stays 0, so the removal
    // goes on to whatever the keyring still holds.
    while (fd >= 0 && (locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) { }
    if (locked != 0)
        return Status::failure(errnoText("cannot lock the store folder", m_directory, errno));

    // Where the key is, from the database when there is one.
    std::string storeId, place;
    const std::string dbPath = databasePath();
    int error = 0;
    // An empty database file holds no meta table to read, so it is skipped here and simply
    // unlinked below.
    if (hasFolder && presence(dbPath, error) == Presence::Present) {
        GUniquePtr<char> realDbPath(g_build_filename(folder.c_str(), "passwords.sqlite", nullptr));
        bool found = false;
        Status s = m_db.open(realDbPath.get(), m_busyTimeoutMs, true);
        if (s)
            s = readMeta("store-id", storeId, found);
        if (s)
            s = readMeta("key-place", place, found);
        m_db.close();
        // Stops when the record can't be read: going on could delete the database and leave a key
        // in the keyring that no one knows about.
        if (!s)
            return Status::failure(s.message + "; nothing was removed");
    }
    std::string why;
    const bool reachable = m_useKeyring && keyring::available(why);
    // The database is the only place that says its key is in the keyring. If it were deleted while
    // the keyring is out of reach, that key would be left behind.
    if (place == "keyring" && !reachable)
        return Status::failure("the key of the store in " + m_directory
            + " is in the keyring, which can't be reached ("
            + (m_useKeyring ? why : std::string("this program does not use it"))
            + "); nothing was removed");
    // The database goes first and the key file last, so a failure on the way doesn't leave a
    // database whose key file has been deleted. Files that aren't there are passed over, which
    // lets an interrupted removal be run again.
    for (const std::string& path :
        { dbPath, dbPath + "-wal", dbPath + "-shm", dbPath + "-journal", keyPath() }) {
        if (::unlink(path.c_str()) == 0)
            ++removed.files;
        else if (errno != ENOENT)
            return Status::failure(errnoText("cannot remove", path, errno));
    }
    GUniquePtr<GDir> dir(hasFolder ? g_dir_open(m_directory.c_str(), 0, nullptr) : nullptr);
    while (const char* name = dir ? g_dir_read_name(dir.get()) : nullptr) {
        if (g_str_has_prefix(name, "passwords.key.new-")) {
            GUniquePtr<char> path(g_build_filename(m_directory.c_str(), name, nullptr));
            removed.files += ::unlink(path.get()) == 0;
        }
    }
    dir.reset();
    // rmdir() succeeds only on an empty folder, so a folder with other files in it stays and is
    // reported as not removed, without an error.
    removed.folderRemoved = hasFolder && ::rmdir(m_directory.c_str()) == 0;
    // The key goes last: a database left without its key would be lost.
    if (reachable) {
        Status s;
        if (!storeId.empty() && !(s = keyring::remove(storeId)))
            return s;
        // The item with the store's id is already gone at this point, so this finds other keys
        // filed under the same folder, such as one kept from an earlier store. The total adds 1
        // for the store's own key when the database placed it in the keyring.
        std::size_t items = 0;
        s = keyring::removeForFolder(folder, items);
        removed.keyringItems = items + (place == "keyring" ? 1 : 0);
        if (!s)
            return s;
    }
    return Status::success();
}

// Called by open() after a failure, with the folder locked and the connection closed. It deletes
// only what the flags say this open made, so files that were there before are left alone.
void CredentialStore::removeMadeFiles()
{
    // An open that fails leaves the folder as it found it: a store half
    // made here would only be in the way of the next try.
    if (m_madeDatabase) {
        const std::string dbPath = databasePath();
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            ::unlink((dbPath + suffix).c_str());
    }
    if (m_madeKey)
        ::unlink(keyPath().c_str());
    if (m_madeDatabase || m_madeKey)
        syncDirectory(m_directory);
    m_madeDatabase = m_madeKey = false;
}

void CredentialStore::removeTemporaryKeys()
{
    // A key file is written under a temporary name and then linked into
    // place; one left by a make that was stopped is of no use to anyone.
    // Called with the folder locked for writing, so no make is under way.
    GUniquePtr<GDir> dir(g_dir_open(m_directory.c_str(), 0, nullptr));
    if (!dir)
        return;
    bool removed = false;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_prefix(name, "passwords.key.new-")) {
            GUniquePtr<char> path(g_build_filename(m_directory.c_str(), name, nullptr));
            // unlink() stands on the left of the || on purpose: with removed first, the short
            // circuit would skip the deletion of each file after the first.
            removed = ::unlink(path.get()) == 0 || removed;
        }
    }
    if (removed)
        syncDirectory(m_directory);
}

// Decides from which files exist whether to open, finish, create or refuse a store. It then goes
// in a fixed order: the schema first, as checkKey() queries its tables; then the key; then the
// check value, which needs the key; and last the move to the keyring.
Status CredentialStore::openLocked(OpenMode mode)
{
    // Readers hold only a shared lock, and aren't to change the folder.
    if (!m_readOnly)
        removeTemporaryKeys();
    const std::string dbPath = databasePath();
    const std::string key = keyPath();
    int error = 0;
    const Presence db = presence(dbPath, error);
    if (db == Presence::Error)
        return Status::failure(errnoText("cannot use", dbPath, error));
    const Presence keyFile = presence(key, error);
    if (keyFile == Presence::Error)
        return Status::failure(errnoText("cannot use", key, error));

    // An empty database file counts as no database: it is what remains when a make stops between
    // creating the file and writing the tables.
    const bool hasDb = db == Presence::Present;
    // An empty key file, unlike an empty database, counts as present. It is then refused as
    // damaged rather than quietly replaced by a new key.
    const bool hasKey = keyFile != Presence::Missing;
    // A key without its database points to a lost or misplaced database. Making a new one here
    // would tie the old key to an empty store and hide the loss.
    if (!hasDb && hasKey) {
        return Status::failure("the store in " + m_directory + " is incomplete: " + dbPath
            + (db == Presence::Empty ? " is empty" : " is missing")
            + " but the key file is there. Put the database back, or move the key file "
              "away to start a new, empty store.");
    }
    std::string why;
    // The same test as above for a key that is kept in the keyring, where no key file would show
    // that a store once existed in this folder.
    if (!hasDb && m_useKeyring && keyring::available(why)) {
        bool held = false;
        Status s = keyring::holdsKeyForFolder(canonicalDirectory(), held);
        if (!s)
            return s;
        // A folder deleted whole while its key was in the keyring: the
        // user let that store go, and a new one is made. The old key stays,
        // as it is the only way into a copy of that database (a backup).
        if (held && m_madeFolder && mode == OpenMode::Create)
            m_warnings.push_back("the keyring still holds the key of an earlier store in "
                + m_directory
                + ", whose folder was deleted; it is kept for a copy of that store's database. "
                  "\"pwmanager-store remove-store\" removes it with the store.");
        else if (held)
            return Status::failure("the store in " + m_directory + " is incomplete: " + dbPath
                + (db == Presence::Empty ? " is empty" : " is missing")
                + " but the keyring holds the key of a store in this folder. Put the database "
                  "back, or remove the store and that key (\"pwmanager-store remove-store\") to "
                  "start a new, empty store.");
    }
    // Only Create may start a store. An empty file gets the message about an unfinished store, a
    // missing one the message that nothing is there.
    if (!hasDb && mode != OpenMode::Create) {
        if (db == Presence::Empty)
            return Status::failure(halfMade());
        return Status::failure("there is no store in " + m_directory + " (nothing was created)");
    }

    bool fresh = false;
    // No O_EXCL, since an empty file left by a stopped make is taken over. The fchmod() gives the
    // mode 0600 to such a file too, as the mode passed to open applies only to a file it creates.
    if (!hasDb) {
        // SQLite would create the file with the umask's mode; make it 0600 first.
        int fd = retryOpen(dbPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Status::failure(errnoText("cannot create", dbPath, errno));
        ::fchmod(fd, 0600);
        ::fsync(fd);
        ::close(fd);
        syncDirectory(m_directory);
        fresh = true;
        // An empty file that was found here wasn't made by this open, so removeMadeFiles() must
        // not delete it.
        m_madeDatabase = db == Presence::Missing;
    } else {
        Status s = checkOwnFile(dbPath, 0600, false);
        if (!s)
            return s;
    }
    if (hasKey) {
        Status s = checkOwnFile(key, 0600, false);
        if (!s)
            return s;
    }

    // SQLite is given the folder with its links resolved: told not to
    // follow links, it would refuse one anywhere in the path (a home folder
    // that is itself a link, say), and the final parts were checked above.
    GUniquePtr<char> realDbPath(
        g_build_filename(canonicalDirectory().c_str(), "passwords.sqlite", nullptr));
    Status s = m_db.open(realDbPath.get(), m_busyTimeoutMs, m_readOnly);
    if (!s)
        return s;
    if (!(s = setUpDatabase(dbPath, mode, fresh)))
        return s;
    bool needCheckValue = false;
    if (!(s = checkKey(mode, needCheckValue)))
        return s;
    // Skipped for a reader, which can't write. The check value is then added by the next open that
    // may write.
    if (needCheckValue && !m_readOnly && !(s = writeCheckValue()))
        return s;
    // Comes after the check value is stored, because checkKey() refuses a store whose key is in
    // the keyring but which has no check value. A failed move only adds a warning, as the key file
    // still works.
    if (!m_readOnly && !m_keyInKeyring && m_useKeyring)
        moveKeyToKeyring();
    return Status::success();
}

// Gives one spelling of the folder for SQLite and for the keyring's items, whichever links the
// path went through. If /link points to /data, then /link/vesk gives /data/vesk both while the
// folder exists and after it is deleted, so its keyring item can still be matched. If the parent
// is gone too, the name is returned as given.
std::string CredentialStore::canonicalDirectory() const
{
    GUniquePtr<char> path(realpath(m_directory.c_str(), nullptr));
    if (path)
        return path.get();
    // A folder that is gone: its name in the resolved parent, as it was.
    GUniquePtr<char> parentName(g_path_get_dirname(m_directory.c_str()));
    GUniquePtr<char> base(g_path_get_basename(m_directory.c_str()));
    GUniquePtr<char> parent(realpath(parentName.get(), nullptr));
    if (!parent)
        return m_directory;
    GUniquePtr<char> joined(g_build_filename(parent.get(), base.get(), nullptr));
    return joined.get();
}

// Three outcomes: a failure, success with found false, and success with a value. Callers must test
// found, since an absent name isn't an error.
Status CredentialStore::readMeta(const char* name, std::string& value, bool& found)
{
    found = false;
    value.clear();
    std::int64_t tables = 0;
    Status s = queryNumber(m_db,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'",
        "cannot read the schema", tables);
    // A version 1 database opened for reading has no meta table. That is reported as "not found";
    // preparing the query below would fail instead.
    if (!s || !tables)
        return s;
    SqliteStatement query;
    if (!(s = m_db.prepare(
              "SELECT value FROM meta WHERE name = ?1", query, "cannot read the store's settings")))
        return s;
    if (!query.bindText(1, name))
        return m_db.failure("cannot read the store's settings");
    int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return m_db.failure("cannot read the store's settings");
    if (rc == SQLITE_ROW) {
        found = true;
        const auto* bytes = static_cast<const char*>(query.columnBlob(0));
        // SQLite returns a null pointer for an empty blob, and a std::string can't be assigned
        // from null even with length 0.
        value.assign(bytes ? bytes : "", query.columnBytes(0));
    }
    return Status::success();
}

// Commits on its own, which moveKeyToKeyring() relies on: the store's id is on disk before the
// keyring is given a key under that id.
Status CredentialStore::writeMeta(const char* name, const std::string& value)
{
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    SqliteStatement insert;
    Status s = m_db.prepare("INSERT OR REPLACE INTO meta (name, value) VALUES (?1, ?2)", insert,
        "cannot write the store's settings");
    if (!s)
        return s;
    if (!insert.bindText(1, name) || !insert.bindBlob(2, value.data(), value.size()))
        return m_db.failure("cannot write the store's settings");
    if (!(s = insert.run("cannot write the store's settings")))
        return s;
    return transaction.commit();
}

// Reached only when the database says its key is in the keyring. Each failure is therefore final
// for this open: a new key couldn't read the stored rows. m_key is set only after the key was
// found.
Status CredentialStore::openKeyringKey(const std::string& storeId)
{
    std::string why;
    if (!m_useKeyring)
        return Status::failure("the key of the store in " + m_directory
            + " is in the keyring, which this program does not use");
    if (!keyring::available(why))
        return Status::failure("the key of the store in " + m_directory
            + " is in the keyring, which can't be reached (" + why
            + "); start the keyring and try again (no new key is made)");
    std::unique_ptr<unsigned char, KeyFree> key(
        static_cast<unsigned char*>(sodium_malloc(kKeySize)));
    if (!key)
        return Status::failure("cannot allocate memory for the key");
    bool found = false;
    Status s = keyring::lookup(storeId, key.get(), found);
    if (!s)
        return s;
    if (!found)
        return Status::failure("the keyring holds no key for the store in " + m_directory
            + " (store " + storeId + "); the stored passwords can't be read");
    m_key = std::move(key);
    // Makes openLocked() skip the move to the keyring and makes verifyCheckValue() name the
    // keyring rather than the key file in its message.
    m_keyInKeyring = true;
    return Status::success();
}

// Moves the key in steps that can stop anywhere without losing it: commit an id, store the key
// under it, commit the key's place, and only then delete the file. Until the place is committed,
// the next open still reads the file and tries the move again with the same id.
void CredentialStore::moveKeyToKeyring()
{
    std::string why;
    if (!keyring::available(why))
        return;
    std::string storeId;
    bool found = false;
    Status s = readMeta("store-id", storeId, found);
    // A new id is made only when the read worked and found none. After a failed read, a new id
    // could replace the one an existing keyring item is filed under.
    if (s && !found) {
        // The id names the keyring's item, so the store can move folders.
        unsigned char raw[16];
        randombytes_buf(raw, sizeof raw);
        char hex[33];
        // Two hex digits a byte: 0x0a 0xff gives "0aff". The 16 bytes make 32 digits, and the last
        // call writes its digits at 30 and 31 and its terminator at 32, the end of the buffer.
        for (int i = 0; i < 16; ++i)
            g_snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        storeId = hex;
        s = writeMeta("store-id", storeId);
    }
    if (s)
        s = keyring::store(storeId, canonicalDirectory(), m_key.get());
    if (s)
        s = writeMeta("key-place", "keyring");
    // Not an error for open(): the key is loaded and its file is still in place, so the store
    // works as before.
    if (!s) {
        m_warnings.push_back("the key stays in " + keyPath() + ": " + s.message);
        return;
    }
    m_keyInKeyring = true;
    // Only now, with the key read back from the keyring and the database
    // saying where it is, does the file go.
    if (::unlink(keyPath().c_str()) != 0 && errno != ENOENT)
        m_warnings.push_back(
            errnoText("the key is in the keyring now, but cannot remove", keyPath(), errno));
    syncDirectory(m_directory);
}

// Brings the file to WAL mode and the current schema, or refuses it. The version decides: 0 is a
// new file and gets the tables, 1 gains the meta table, 2 is done, and 3 or more is refused before
// the tables are touched.
Status CredentialStore::setUpDatabase(const std::string& dbPath, OpenMode mode, bool fresh)
{
    Status s;
    std::string journalMode;
    {
        // The first read of the file tells whether it is a database at all.
        SqliteStatement journal;
        if (!(s = m_db.prepare("PRAGMA journal_mode", journal, ("cannot read " + dbPath).c_str())))
            return s;
        if (journal.step() != SQLITE_ROW)
            return m_db.failure(("cannot read " + dbPath).c_str());
        // Copied out so that the statement can end with its block. SQLite won't change to WAL mode
        // while another statement on the connection is still reading.
        journalMode = journal.columnText(0);
    }
    {
        // The WAL setting is kept in the database file, so the switch is needed once in a store's
        // life. A connection for reading can't make it and uses the mode it finds.
        if (journalMode != "wal" && mode != OpenMode::Read) {
            SqliteStatement wal;
            if (!(s = m_db.prepare(
                      "PRAGMA journal_mode=WAL", wal, ("cannot read " + dbPath).c_str())))
                return s;
            if (wal.step() != SQLITE_ROW || wal.columnText(0) != "wal")
                return m_db.failure(("cannot switch " + dbPath + " to WAL mode").c_str());
        }
    }
    // A file made a moment ago has no content to check. For others quick_check gives the single
    // row "ok", or else a description of the first problem.
    if (!fresh) {
        SqliteStatement check;
        if (!(s = m_db.prepare("PRAGMA quick_check", check, ("cannot check " + dbPath).c_str())))
            return s;
        if (check.step() != SQLITE_ROW)
            return m_db.failure(("cannot check " + dbPath).c_str());
        if (check.columnText(0) != "ok")
            return Status::failure(dbPath + " is damaged: " + check.columnText(0));
    }

    // Durable writes; deleted rows leave no old values in free pages or in
    // the journal, which is cut back to nothing after each checkpoint.
    if (!(s = m_db.execute("PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; "
                           "PRAGMA foreign_keys=ON; PRAGMA journal_size_limit=0; "
                           "PRAGMA temp_store=MEMORY",
              "cannot set up the database")))
        return s;

    std::int64_t found = 0;
    if (!(s = queryNumber(m_db, "PRAGMA user_version", "cannot read the schema version", found)))
        return s;
    if (found > kSchemaVersion)
        return Status::failure(
            dbPath + " was written by a newer version (schema " + std::to_string(found) + ")");
    if (found == kSchemaVersion)
        return Status::success();
    // A reader can't upgrade the schema, so version 1 is used without its meta table, which
    // readMeta() and checkKey() allow for. Version 0 means the tables were never made.
    if (mode == OpenMode::Read) {
        // An older schema is read as it is; only version 1's tables exist.
        if (found < 1)
            return Status::failure(dbPath + " holds no store (it has no tables)");
        return Status::success();
    }
    // The tables and the new version number are committed together, so a stop in between can't
    // leave a file marked as version 2 with a table missing. The IF NOT EXISTS clauses keep the
    // tables and rows of a version 1 store.
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    if (!(s = m_db.execute(kSchema, "cannot create the tables")))
        return s;
    return transaction.commit();
}

// Loads the key file into m_key. A missing file is a failure with missing set to true, so that
// checkKey() can tell a store that needs its first key from one whose key can't be read.
Status CredentialStore::readKey(bool& missing)
{
    missing = false;
    const std::string path = keyPath();
    std::unique_ptr<unsigned char, KeyFree> key(
        static_cast<unsigned char*>(sodium_malloc(kKeySize)));
    if (!key)
        return Status::failure("cannot allocate memory for the key");
    int fd = retryOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        return Status::failure(errnoText("cannot open", path, errno));
    }
    FdCloser closer { fd };
    struct stat st;
    // The size is checked on the open descriptor, not by name, so it belongs to the same file that
    // is read below. A shorter or longer file isn't cut or padded to fit.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize))
        return Status::failure(
            path + " is not a key file of " + std::to_string(kKeySize) + " bytes");
    std::size_t got = 0;
    // read() may return fewer bytes than asked for or be interrupted, so it is repeated until the
    // key is complete.
    while (got < kKeySize) {
        ssize_t n = ::read(fd, key.get() + got, kKeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // An end of file sets no errno, so a file that shrank after the size check is reported
            // as EIO.
            int error = n < 0 ? errno : EIO;
            return Status::failure(errnoText("cannot read", path, error));
        }
        got += static_cast<std::size_t>(n);
    }
    m_key = std::move(key);
    return Status::success();
}

std::string CredentialStore::halfMade() const
{
    return "the store in " + m_directory
        + " was not finished when it was made (it holds no entries and has no key yet); a "
          "command that writes, such as an import, finishes it";
}

// Makes the first key of a store. Only checkKey() calls it, after finding that no row, check value
// or recorded key place exists; a new key for a store with rows would leave them unreadable.
Status CredentialStore::makeKey()
{
    const std::string path = keyPath();
    std::unique_ptr<unsigned char, KeyFree> key(
        static_cast<unsigned char*>(sodium_malloc(kKeySize)));
    if (!key)
        return Status::failure("cannot allocate memory for the key");
    // Written whole under a temporary name, then linked into place, so that
    // no reader ever sees a partial key.
    randombytes_buf(key.get(), kKeySize);
    // Eight random bytes as 16 hex digits and a terminator.
    char suffix[17];
    unsigned char raw[8];
    randombytes_buf(raw, sizeof raw);
    for (int i = 0; i < 8; ++i)
        g_snprintf(suffix + 2 * i, 3, "%02x", raw[i]);
    // Gives names such as passwords.key.new-0123456789abcdef. The part up to the last hyphen must
    // match the prefix that removeTemporaryKeys() and removeStore() search for, or leftovers would
    // stay.
    std::string temporary = path + ".new-" + suffix;
    int out
        = retryOpen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return Status::failure(errnoText("cannot create", temporary, errno));
    // The bytes are synced before the file gets its final name, so a crash can't leave
    // passwords.key in place without its content.
    bool written = writeAll(out, key.get(), kKeySize) && ::fsync(out) == 0;
    // Saved at once, since close() and unlink() may change errno before the message is built. The
    // same is done after link() below.
    int error = errno;
    ::close(out);
    if (!written) {
        ::unlink(temporary.c_str());
        return Status::failure(errnoText("cannot write", temporary, error));
    }
    // link() fails if the name exists, where rename() would replace it, so a key that is already
    // there can't be overwritten. The temporary name is removed whether or not the link worked.
    int linked = ::link(temporary.c_str(), path.c_str());
    error = errno;
    ::unlink(temporary.c_str());
    syncDirectory(m_directory);
    if (linked != 0)
        return Status::failure(errnoText("cannot create", path, error));
    // From here on a failed open deletes the new key file, for instance when the check value can't
    // be written.
    m_madeKey = true;
    m_key = std::move(key);
    return Status::success();
}

// Loads the key from the place the database names and proves that it belongs to this database.
// needCheckValue is set only when the key is accepted and no check value is stored yet: after a
// new key was made, or for a store from before check values.
Status CredentialStore::checkKey(OpenMode mode, bool& needCheckValue)
{
    needCheckValue = false;
    Status s;
    std::int64_t rows = 0;
    if (!(s = queryNumber(m_db, "SELECT COUNT(*) FROM credentials", "cannot count the rows", rows)))
        return s;
    std::int64_t tables = 0;
    if (!(s = queryNumber(m_db,
              "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'",
              "cannot read the schema", tables)))
        return s;
    // Declared outside the block because its row is read much later, once the key is loaded; the
    // blob pointer is valid only while the statement stays on that row.
    SqliteStatement checkQuery;
    bool hasCheck = false;
    if (tables) {
        if (!(s = m_db.prepare("SELECT value FROM meta WHERE name = 'key-check'", checkQuery,
                  "cannot read the key's check value")))
            return s;
        int rc = checkQuery.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return m_db.failure("cannot read the key's check value");
        hasCheck = rc == SQLITE_ROW;
    }

    std::string place, storeId;
    bool placed = false, identified = false;
    if (!(s = readMeta("key-place", place, placed))
        || !(s = readMeta("store-id", storeId, identified)))
        return s;
    // The recorded place decides, not the files found: with the key in the keyring, a key file is
    // never read. The check value must pass before a leftover key file is deleted, as that file
    // might be the only good copy.
    if (placed && place == "keyring") {
        if (!(s = openKeyringKey(storeId)))
            return s;
        if (!hasCheck)
            return Status::failure(
                "the store in " + m_directory + " has lost its key's check value");
        if (!(s = verifyCheckValue(checkQuery.columnBlob(0), checkQuery.columnBytes(0))))
            return s;
        // A key file left by a move that stopped before removing it.
        if (!m_readOnly && g_file_test(keyPath().c_str(), G_FILE_TEST_EXISTS))
            ::unlink(keyPath().c_str());
        return Status::success();
    }

    bool missing = false;
    s = readKey(missing);
    // A key file that exists but can't be read, or has the wrong size, ends the open. Only a file
    // that isn't there may lead to a new key.
    if (!s && !missing)
        return s;
    if (missing) {
        // A database with no row and no check value is one whose making
        // stopped before its key was written: finish it.
        if (rows == 0 && !hasCheck && !placed) {
            // Making the key writes to the folder, so a reader reports the unfinished store
            // instead.
            if (mode == OpenMode::Read)
                return Status::failure(halfMade());
            if (!(s = makeKey()))
                return s;
            needCheckValue = true;
            return Status::success();
        }
        return Status::failure(keyPath()
            + " is missing, so the stored passwords can't be read; put the key file back "
              "(no new key is made for an existing store)");
    }

    const std::string wrong = keyPath() + " is not the key of " + databasePath()
        + "; the store is not used. Put the store's own key file back.";
    if (hasCheck)
        return verifyCheckValue(checkQuery.columnBlob(0), checkQuery.columnBytes(0));
    // A store made before check values: the key must open a row before it
    // is bound to the database.
    if (rows) {
        SqliteStatement first;
        // One row is enough as proof: its tag matches only under the key it was sealed with. In a
        // store without rows there is nothing sealed yet, so the key found there is taken as it
        // is.
        if (!(s = m_db.prepare("SELECT site, username, nonce, sealed FROM credentials "
                               "ORDER BY rowid LIMIT 1",
                  first, "cannot read a row")))
            return s;
        if (first.step() != SQLITE_ROW)
            return m_db.failure("cannot read a row");
        std::optional<SecureString> opened;
        if (!openSealed(first.columnText(0), first.columnText(1), first.columnBlob(2),
                first.columnBytes(2), first.columnBlob(3), first.columnBytes(3), opened))
            return Status::failure(wrong);
    }
    needCheckValue = true;
    return Status::success();
}

// The value is laid out as nonce, sealed text and tag: 24 + 24 + 16 = 64 bytes. Opening it with
// another key fails on the tag, so a wrong key is noticed before a password is read or saved.
Status CredentialStore::verifyCheckValue(const void* data, std::size_t size)
{
    const auto* value = static_cast<const unsigned char*>(data);
    unsigned char clear[sizeof kCheckText];
    unsigned long long clearSize = 0;
    // The order of these tests matters: the exact size is confirmed before the value is split,
    // which keeps the subtraction from wrapping and the opened text within clear.
    if (!value || size != kNonceSize + sizeof kCheckText - 1 + kTagSize
        || crypto_aead_xchacha20poly1305_ietf_decrypt(clear, &clearSize, nullptr,
               value + kNonceSize, size - kNonceSize,
               reinterpret_cast<const unsigned char*>(kCheckData), sizeof kCheckData - 1, value,
               m_key.get())
            != 0
        || clearSize != sizeof kCheckText - 1 || std::memcmp(clear, kCheckText, clearSize))
        return Status::failure((m_keyInKeyring ? std::string("the keyring's key") : keyPath())
            + " is not the key of " + databasePath()
            + "; the store is not used. Put the store's own key back.");
    return Status::success();
}

// Writes the layout that verifyCheckValue() expects, with the nonce first and the text without its
// terminating zero. Needs m_key, so it runs after checkKey(). A later write replaces the earlier
// value.
Status CredentialStore::writeCheckValue()
{
    unsigned char value[kNonceSize + sizeof kCheckText - 1 + kTagSize];
    randombytes_buf(value, kNonceSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(value + kNonceSize, &sealedSize,
        reinterpret_cast<const unsigned char*>(kCheckText), sizeof kCheckText - 1,
        reinterpret_cast<const unsigned char*>(kCheckData), sizeof kCheckData - 1, nullptr, value,
        m_key.get());
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    SqliteStatement insert;
    Status s = m_db.prepare("INSERT OR REPLACE INTO meta (name, value) VALUES ('key-check', ?1)",
        insert, "cannot write the key's check value");
    if (!s)
        return s;
    if (!insert.bindBlob(1, value, sizeof value))
        return m_db.failure("cannot write the key's check value");
    if (!(s = insert.run("cannot write the key's check value")))
        return s;
    return transaction.commit();
}

// With a last use of 1000, a clock at 1005 gives 1005, while a clock at 1000, or set back to 900,
// gives 1001. The callers have a transaction open, so this read and the write that follows belong
// together.
std::int64_t CredentialStore::nextUseTime(const std::string& site, std::int64_t now)
{
    // Strictly later than every earlier use of the site, so "most recent"
    // never depends on two uses falling in different clock ticks.
    SqliteStatement latest;
    // For a site without rows MAX gives one row holding NULL, which reads as 0, so now is used. If
    // the query fails, now is used too: a less exact order is better than a refused save.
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

// Seals and writes one row within the caller's transaction; it doesn't commit. An update keeps the
// row's created time, and the created argument counts only for a new row.
Status CredentialStore::saveRow(const std::string& site, const std::string& username,
    const SecureString& password, std::int64_t created, std::int64_t used, bool onlyNew,
    bool* existed)
{
    if (site.size() > kMaxSiteBytes || username.size() > kMaxUsernameBytes
        || password.length() > kMaxPasswordBytes)
        return Status::failure("the site, user name or password is longer than the store keeps");
    // A fresh nonce for each save, even of the same password, because using a nonce twice with one
    // key would break the cipher's protection. At 24 bytes it can be random without a counter.
    unsigned char nonce[kNonceSize];
    randombytes_buf(nonce, sizeof nonce);
    const std::string ad = associatedData(site, username);
    // The tag follows the sealed text, so a password of 8 bytes takes 24. An empty password still
    // has its 16 bytes.
    std::vector<unsigned char> sealed(static_cast<std::size_t>(password.length()) + kTagSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealedSize,
        reinterpret_cast<const unsigned char*>(password.data()), password.length(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, m_key.get());

    SqliteStatement upsert;
    // Whether a row exists is left to the database's conflict rule, so there is no gap between a
    // test and the insert.
    Status s = m_db.prepare(onlyNew
            ? "INSERT INTO credentials (site, username, nonce, sealed, created, last_used) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (site, username) DO NOTHING"
            : "INSERT INTO credentials (site, username, nonce, sealed, created, last_used) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
              "ON CONFLICT (site, username) DO UPDATE SET "
              "nonce = excluded.nonce, sealed = excluded.sealed, last_used = excluded.last_used",
        upsert, "cannot save");
    if (!s)
        return s;
    if (!upsert.bindText(1, site) || !upsert.bindText(2, username)
        || !upsert.bindBlob(3, nonce, sizeof nonce)
        || !upsert.bindBlob(4, sealed.data(), static_cast<std::size_t>(sealedSize))
        || !upsert.bindInt64(5, created) || !upsert.bindInt64(6, used))
        return m_db.failure("cannot save");
    if (!(s = upsert.run("cannot save")))
        return s;
    // Zero changes means "already there" only with DO NOTHING. The updating form changes a row
    // either way, so callers that use it pass null.
    if (existed)
        *existed = m_db.changes() == 0;
    return Status::success();
}

// Adds the row or replaces the password of an existing one, and makes it the site's most recent
// use.
Status CredentialStore::save(
    const std::string& site, const std::string& username, const SecureString& password)
{
    Status s = writable();
    if (!s)
        return s;
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    // Microseconds since 1970; the created and last_used columns share this unit, so other times
    // passed in must use it too.
    const std::int64_t now = g_get_real_time();
    if (!(s = saveRow(site, username, password, now, nextUseTime(site, now), false, nullptr)))
        return s;
    return transaction.commit();
}

// Leaves an existing row untouched and returns success with existed set to true, so the caller
// must look at existed to know whether the password was stored.
Status CredentialStore::saveNew(const std::string& site, const std::string& username,
    const SecureString& password, bool& existed)
{
    existed = false;
    Status s = writable();
    if (!s)
        return s;
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    const std::int64_t now = g_get_real_time();
    if (!(s = saveRow(site, username, password, now, nextUseTime(site, now), true, &existed)))
        return s;
    return transaction.commit();
}

// Commits in chunks, so a failure loses only the chunk under way; earlier chunks stay saved. If
// the chunk size were 500, then 1200 rows would be committed up to 500, 1000 and 1200, and a
// failure in the last would leave *saved at 1000.
Status CredentialStore::saveAll(const std::vector<NewCredential>& rows, std::size_t* saved)
{
    if (saved)
        *saved = 0;
    Status s = writable();
    if (!s)
        return s;
    const std::int64_t now = g_get_real_time();
    for (std::size_t start = 0; start < rows.size(); start += kImportChunk) {
        SqliteTransaction transaction(m_db);
        if (!transaction.status())
            return transaction.status();
        const std::size_t end = std::min(rows.size(), start + kImportChunk);
        for (std::size_t k = start; k < end; ++k) {
            const NewCredential& row = rows[k];
            const std::int64_t created = row.created ? row.created : now;
            // A time that came with the row is stored as it is. Rows without one go through
            // nextUseTime(), so two new rows of one site in the same import get now and now + 1,
            // and the later row counts as more recent.
            const std::int64_t used = row.lastUsed ? row.lastUsed : nextUseTime(row.site, now);
            if (!(s = saveRow(row.site, row.username, row.password, created, used, false, nullptr)))
                return s;
        }
        if (!(s = transaction.commit()))
            return s;
        if (saved)
            *saved = end;
    }
    return Status::success();
}

// The reverse of the sealing in saveRow(): site and username must be exactly those the row was
// saved under, since they are part of what the tag covers. out is filled only on success.
Status CredentialStore::openSealed(const std::string& site, const std::string& username,
    const void* nonce, std::size_t nonceSize, const void* sealed, std::size_t sealedSize,
    std::optional<SecureString>& out)
{
    // The lower bound keeps the subtraction from wrapping around; the upper one is there because
    // SecureString takes its length as an unsigned int.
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
        return Status::failure("a stored password can't be opened (the row is damaged)");
    out.emplace(std::move(clear));
    return Status::success();
}

// A site without rows is a success with out left empty. If the most recent row can't be opened the
// call fails; it doesn't fall back to an older one.
Status CredentialStore::findMostRecent(const std::string& site, std::optional<Credential>& out)
{
    out.reset();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    // The rowid settles equal times in favour of the row inserted later. The (site, last_used)
    // index serves both the filter and the main order.
    Status s = m_db.prepareKept("SELECT username, nonce, sealed, created, last_used FROM credentials "
                            "WHERE site = ?1 ORDER BY last_used DESC, rowid DESC LIMIT 1",
        query, "cannot look up the site");
    if (!s)
        return s;
    if (!query.bindText(1, site))
        return m_db.failure("cannot look up the site");
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return Status::success();
    if (rc != SQLITE_ROW)
        return m_db.failure("cannot look up the site");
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

// As in findMostRecent(), no matching row is a success with out left empty, so callers test both
// the status and out.
Status CredentialStore::password(
    const std::string& site, const std::string& username, std::optional<SecureString>& out)
{
    out.reset();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s
        = m_db.prepareKept("SELECT nonce, sealed FROM credentials WHERE site = ?1 AND username = ?2",
            query, "cannot look up the row");
    if (!s)
        return s;
    if (!query.bindText(1, site) || !query.bindText(2, username))
        return m_db.failure("cannot look up the row");
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return Status::success();
    if (rc != SQLITE_ROW)
        return m_db.failure("cannot look up the row");
    // The blob pointers belong to the statement and are good only until it is stepped or ended, so
    // the password is opened here while query is still on its row.
    return openSealed(site, username, query.columnBlob(0), query.columnBytes(0),
        query.columnBlob(1), query.columnBytes(1), out);
}

Status CredentialStore::matches(
    const std::string& site, const std::string& username, const SecureString& password, bool& same)
{
    same = false;
    std::optional<SecureString> stored;
    // The this-> is needed: the parameter named password hides the method.
    Status s = this->password(site, username, stored);
    if (!s)
        return s;
    // The lengths are compared first, so that sodium_memcmp() doesn't read past the shorter
    // buffer. It takes the same time wherever the first difference is. With no stored row, same
    // stays false.
    same = stored && stored->length() == password.length()
        && sodium_memcmp(stored->data(), password.data(), password.length()) == 0;
    return Status::success();
}

Status CredentialStore::markUsed(
    const std::string& site, const std::string& username, std::int64_t when)
{
    return markUsedAll({ Use { site, username, when } });
}

// Marks all the uses in one transaction, so either all are recorded or none. A use whose row has
// since been deleted updates nothing and isn't an error.
Status CredentialStore::markUsedAll(const std::vector<Use>& uses)
{
    Status s = writable();
    if (!s)
        return s;
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    for (const Use& use : uses) {
        // A time of 0 stands for the present. A time in the past is raised above the site's latest
        // use: with 1000 stored, a use at 800 is recorded as 1001. Uses of one site therefore
        // count in the order of the vector.
        std::int64_t used = nextUseTime(use.site, use.when ? use.when : g_get_real_time());
        SqliteStatement update;
        if (!(s = m_db.prepare(
                  "UPDATE credentials SET last_used = ?3 WHERE site = ?1 AND username = ?2", update,
                  "cannot mark the row used")))
            return s;
        if (!update.bindText(1, use.site) || !update.bindText(2, use.username)
            || !update.bindInt64(3, used))
            return m_db.failure("cannot mark the row used");
        if (!(s = update.run("cannot mark the row used")))
            return s;
    }
    return transaction.commit();
}

// Reads only the plain columns and opens no password, so rows with a damaged password are listed
// too.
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
    // A failure partway clears the list, so a caller can't take part of the rows for the whole.
    if (rc != SQLITE_DONE) {
        out.clear();
        return m_db.failure("cannot list the rows");
    }
    return Status::success();
}

// Unlike findMostRecent(), it doesn't stop at a password that won't open: such a row goes into
// damaged with its rowid and reason, and the rest are still read. Success therefore doesn't mean
// that each row was readable.
Status CredentialStore::readAll(std::vector<Credential>& out, std::vector<DamagedRow>& damaged)
{
    out.clear();
    damaged.clear();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepare("SELECT rowid, site, username, nonce, sealed, created, last_used "
                            "FROM credentials ORDER BY site, username",
        query, "cannot list the rows");
    if (!s)
        return s;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        std::string site = query.columnText(1);
        std::string username = query.columnText(2);
        std::optional<SecureString> password;
        Status opened = openSealed(site, username, query.columnBlob(3), query.columnBytes(3),
            query.columnBlob(4), query.columnBytes(4), password);
        if (!opened) {
            damaged.push_back(DamagedRow {
                query.columnInt64(0), std::move(site), std::move(username), opened.message });
            continue;
        }
        Credential credential;
        credential.info = CredentialInfo { std::move(site), std::move(username),
            query.columnInt64(5), query.columnInt64(6) };
        credential.password = std::move(*password);
        out.push_back(std::move(credential));
    }
    if (rc != SQLITE_DONE) {
        out.clear();
        return m_db.failure("cannot list the rows");
    }
    return Status::success();
}

// Checks on two levels: SQLite's own structures first, then the seal of each row by opening it.
// Bytes altered inside a sealed value can pass the first and show up only in the second.
Status CredentialStore::check(std::vector<DamagedRow>& damaged)
{
    damaged.clear();
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement integrity;
    // Slower than the quick_check made on opening, as it also compares the indexes with the
    // tables.
    Status s = m_db.prepare("PRAGMA integrity_check", integrity, "cannot check the database");
    if (!s)
        return s;
    if (integrity.step() != SQLITE_ROW)
        return m_db.failure("cannot check the database");
    if (integrity.columnText(0) != "ok")
        return Status::failure(databasePath() + " is damaged: " + integrity.columnText(0));
    std::vector<Credential> rows;
    return readAll(rows, damaged);
}

// The ids are rowids as given by readAll() or check(). The table has no INTEGER PRIMARY KEY, so
// the VACUUM after a delete may renumber them: read the rows again before a second call.
Status CredentialStore::removeRows(const std::vector<std::int64_t>& ids, std::size_t& removed)
{
    removed = 0;
    Status s = writable();
    if (!s)
        return s;
    {
        // The inner block ends the transaction before checkpoint() is called, because VACUUM can't
        // run inside one.
        SqliteTransaction transaction(m_db);
        if (!transaction.status())
            return transaction.status();
        for (std::int64_t id : ids) {
            SqliteStatement del;
            if (!(s = m_db.prepare(
                      "DELETE FROM credentials WHERE rowid = ?1", del, "cannot delete")))
                return s;
            if (!del.bindInt64(1, id))
                return m_db.failure("cannot delete");
            if (!(s = del.run("cannot delete")))
                return s;
            // An id without a row adds 0, so the total counts rows that were really deleted.
            removed += static_cast<std::size_t>(m_db.changes());
        }
        if (!(s = transaction.commit())) {
            removed = 0;
            return s;
        }
    }
    // Kept in the object, not just for this call: if the rebuild fails, the next delete sees the
    // flag and tries it again.
    m_needsRebuild = m_needsRebuild || removed;
    return checkpoint();
}

Status CredentialStore::remove(const std::string& site, const std::string& username, bool& removed)
{
    removed = false;
    Status s = writable();
    if (!s)
        return s;
    {
        SqliteTransaction transaction(m_db);
        if (!transaction.status())
            return transaction.status();
        SqliteStatement del;
        if (!(s = m_db.prepare("DELETE FROM credentials WHERE site = ?1 AND username = ?2", del,
                  "cannot delete")))
            return s;
        if (!del.bindText(1, site) || !del.bindText(2, username))
            return m_db.failure("cannot delete");
        if (!(s = del.run("cannot delete")))
            return s;
        // Finding no such row isn't an error; removed tells the caller. It is set back to false if
        // the commit fails, as the row is then still there.
        removed = m_db.changes() > 0;
        if (!(s = transaction.commit())) {
            removed = false;
            return s;
        }
    }
    // Until the rebuild below is done, a later delete (a retry of this one
    // that finds nothing to delete, say) does it.
    m_needsRebuild = m_needsRebuild || removed;
    return removed || m_needsRebuild ? checkpoint() : Status::success();
}

// Needs to be outside a transaction, after the delete is committed. An error from here therefore
// doesn't mean the rows are back, only that traces of them may still be in the files.
Status CredentialStore::checkpoint()
{
    // secure_delete zeroes the freed cells, but not every copy: when rows
    // move between pages, a record's old bytes can stay in the unused part
    // of a live page. The database is therefore rebuilt (in memory, see
    // temp_store) with only its live rows, and the pages as they were
    // before, which are then in the WAL, are written back and the WAL cut:
    // a deleted row's user name and sealed password are in no file. A
    // reader in another process can keep part of the WAL alive; its frames
    // are overwritten and the file cut at the next checkpoint.
    Status s = m_db.execute("VACUUM", "deleted, but cannot rebuild the database after it");
    if (!s)
        return s;
    // Cleared after the rebuild and before the WAL is cut. An earlier return leaves it set, so
    // that the next delete repeats the VACUUM.
    m_needsRebuild = false;
    SqliteStatement checkpoint;
    s = m_db.prepare("PRAGMA wal_checkpoint(TRUNCATE)", checkpoint, "cannot checkpoint");
    if (!s)
        return s;
    // The checkpoint waits for readers too; one that reads for long (a
    // program that keeps a transaction open) must not hold the delete up.
    const int busyTimeout = m_db.busyTimeout();
    // Only a longer or negative timeout is changed: 30000 becomes 2000, while 500 stays 500.
    if (busyTimeout < 0 || busyTimeout > kCheckpointWaitMs)
        m_db.setBusyTimeout(kCheckpointWaitMs);
    int rc = checkpoint.step();
    // Put back before the result is looked at, so that an error return doesn't leave the shorter
    // wait on the connection.
    m_db.setBusyTimeout(busyTimeout);
    // Being held up by a reader isn't a failure: the rows are already deleted, and a later
    // checkpoint can cut the WAL.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_BUSY)
        return m_db.failure("cannot checkpoint");
    return Status::success();
}

// Can be repeated without harm: adding a site twice keeps its first added time, and removing one
// that isn't listed changes nothing. Passwords already saved for the site aren't touched.
Status CredentialStore::setNeverSave(const std::string& site, bool never)
{
    Status s = writable();
    if (!s)
        return s;
    if (site.size() > kMaxSiteBytes)
        return Status::failure("the site is longer than the store keeps");
    SqliteTransaction transaction(m_db);
    if (!transaction.status())
        return transaction.status();
    SqliteStatement statement;
    s = never ? m_db.prepare("INSERT OR IGNORE INTO never_save (site, added) VALUES (?1, ?2)",
            statement, "cannot add to the never-save list")
              : m_db.prepare("DELETE FROM never_save WHERE site = ?1", statement,
                  "cannot remove from the never-save list");
    if (!s)
        return s;
    // The second value is bound only for the insert; the DELETE has no ?2, and binding it would
    // fail.
    if (!statement.bindText(1, site) || (never && !statement.bindInt64(2, g_get_real_time())))
        return m_db.failure("cannot change the never-save list");
    if (!(s = statement.run("cannot change the never-save list")))
        return s;
    return transaction.commit();
}

// never is false on failure too, so a caller must check the status before it takes false to mean
// that the site isn't listed.
Status CredentialStore::isNeverSave(const std::string& site, bool& never)
{
    never = false;
    if (!isOpen())
        return Status::failure("the store is not open");
    SqliteStatement query;
    Status s = m_db.prepareKept(
        "SELECT 1 FROM never_save WHERE site = ?1", query, "cannot read the never-save list");
    if (!s)
        return s;
    if (!query.bindText(1, site))
        return m_db.failure("cannot read the never-save list");
    int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return m_db.failure("cannot read the never-save list");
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
    // As in list(), an interrupted read clears the result instead of returning a shortened list
    // that would make some sites look unlisted.
    if (rc != SQLITE_DONE) {
        out.clear();
        return m_db.failure("cannot read the never-save list");
    }
    return Status::success();
}

} // namespace riscos::Vesk::host
