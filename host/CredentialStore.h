// SPDX-License-Identifier: LGPL-2.1-or-later
// The browser's credential store: one SQLite database with one row per
// (site key, user name), the password encrypted at rest, and the list of
// sites for which the user said never to save.
//
// Layout of the store folder (0700):
//   passwords.sqlite   the database, mode 0600, in WAL mode (plus its
//                      -wal and -shm files, which SQLite gives the same mode)
//   passwords.key      32 random bytes, mode 0600: the key of the
//                      XChaCha20-Poly1305 cipher that seals every password
//
// When a Secret Service runs on the session bus (the user's keyring), the
// key is kept there instead: a store's key file is moved into the keyring
// on the first open for writing, and the file is removed only once the key
// has been read back from the keyring. A store whose key is in the keyring
// fails to open, with a message saying why, when the keyring is locked or
// can't be reached; no new key is ever made for it.
//
// Each password is sealed with a fresh random nonce and with the site key
// and the user name as associated data, so a sealed password copied onto
// another row no longer opens. The database never holds a clear password.
//
// The key is bound to its database by a sealed check value kept in the
// database: a key file that is not the one the database was made with is
// refused before anything is read or written with it. A store is made only
// where neither the database nor the key file exists; one part without the
// other is refused with a message that says which is missing.
//
// Opening for reading never writes to the folder (no folder, file, table or
// mode is made or changed), so a store on a full disk or a read-only file
// system can still be listed and exported (where its WAL holds no changes).
//
// The folder may be reached through symbolic links; the database and the
// key file may not be links. An open that fails removes what it made.
// Deletes leave no trace of the row in the database, its WAL or a journal:
// see remove().
//
// Writes made for a browser go through writer(): a thread of its own with
// its own connection, so that no window ever waits for the database.
#ifndef PWM_HOST_CREDENTIALSTORE_H
#define PWM_HOST_CREDENTIALSTORE_H

#include "host/Export.h"
#include "host/Status.h"
#include "shared/SecureString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace riscos::Vesk::host {

class SqliteDatabase;
class StoreWriter;

// A stored row without its password. Times are microseconds since the
// Unix epoch; lastUsed orders the rows of a site, most recent first.
struct PWM_HOST_EXPORT CredentialInfo {
    std::string site;
    std::string username;
    std::int64_t created = 0;
    std::int64_t lastUsed = 0;
};

struct PWM_HOST_EXPORT Credential {
    CredentialInfo info;
    SecureString password { 0u };
};

// One row for saveAll(): what an import brings in. Times of 0 are "now".
struct PWM_HOST_EXPORT NewCredential {
    std::string site;
    std::string username;
    SecureString password { 0u };
    std::int64_t created = 0;
    std::int64_t lastUsed = 0;
};

// A row whose password can't be opened (or whose fields are not what the
// store writes), named by its row number and its site and user name.
struct PWM_HOST_EXPORT DamagedRow {
    std::int64_t id = 0;
    std::string site;
    std::string username;
    std::string reason;
};

class PWM_HOST_EXPORT CredentialStore {
public:
    // The environment variable that overrides the default folder.
    static constexpr const char* kDirectoryVariable = "VESK_PWMANAGER_STORE";

    // The largest values a row may hold, in bytes. Larger ones are refused
    // by save(), by the message handler and by import: no site or user name
    // comes near them, and a page could otherwise make the browser hold and
    // seal megabytes.
    static constexpr std::size_t kMaxSiteBytes = 2048;
    static constexpr std::size_t kMaxUsernameBytes = 4096;
    static constexpr std::size_t kMaxPasswordBytes = 4096;

    enum class OpenMode {
        Create, // read and write; makes the store where neither part exists
        Write, // read and write an existing store
        Read, // read an existing store, never writing to its folder
    };

    // $VESK_PWMANAGER_STORE when set, else $XDG_DATA_HOME/vesk, else
    // ~/.local/share/vesk.
    static std::string defaultDirectory();

    // How long a lock held by another process is waited for: by default
    // for as long as it is held, so that no save or import gives up while
    // another program writes.
    static constexpr int kWaitWhileBusy = -1;

    // directory empty: defaultDirectory(). Nothing is touched until open().
    // busyTimeoutMs: kWaitWhileBusy, or a time after which a busy database
    // fails the call (Status::busy()).
    explicit CredentialStore(
        std::string directory = std::string(), int busyTimeoutMs = kWaitWhileBusy);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // Checks the folder, the database's integrity and schema and that the key
    // is the database's own; in Create mode makes a store that isn't there.
    // Fails on a locked, damaged, half-present or unreadable store, and on a
    // wrong key, without changing it. A folder or file that others may read
    // is made private again (in Read mode only reported): see warnings().
    Status open(OpenMode mode = OpenMode::Create);
    bool isOpen() const;
    bool isReadOnly() const { return m_readOnly; }
    // Whether open() may use the user's keyring (the default). Off, the
    // key stays in its file, and a store whose key is in the keyring fails.
    void setUseKeyring(bool use) { m_useKeyring = use; }
    // Where the open store's key is: in the keyring, or in keyPath().
    bool keyInKeyring() const { return m_keyInKeyring; }
    // Called about once a second while a call waits for another process's
    // lock, with how long it has waited: for a tool to say why it pauses.
    // Set before open().
    void setBusyProgress(std::function<void(std::int64_t waitedMs)> progress);
    // What open() found and mended or could not mend, for the user to see.
    const std::vector<std::string>& warnings() const { return m_warnings; }

    const std::string& directory() const { return m_directory; }
    std::string databasePath() const;
    std::string keyPath() const;

    // Inserts the row, or replaces the password of an existing one; either
    // way the row becomes the site's most recently used.
    Status save(const std::string& site, const std::string& username, const SecureString& password);
    // Inserts the row only when there is none for the site and user name;
    // `existed` tells whether one was there (and is left as it was).
    Status saveNew(const std::string& site, const std::string& username,
        const SecureString& password, bool& existed);
    // The rows in transactions of at most kImportChunk rows each, so that a
    // long import never holds the write lock for more than a moment;
    // `saved` counts the rows written, also when a later chunk fails.
    static constexpr std::size_t kImportChunk = 200;
    Status saveAll(const std::vector<NewCredential>& rows, std::size_t* saved = nullptr);

    // The most recently used row of a site, with its password; nothing when
    // the site has none. Doesn't change the row.
    Status findMostRecent(const std::string& site, std::optional<Credential>& out);
    // The password of one row; nothing when there is no such row.
    Status password(
        const std::string& site, const std::string& username, std::optional<SecureString>& out);
    // Whether the row exists and holds exactly this password.
    Status matches(const std::string& site, const std::string& username,
        const SecureString& password, bool& same);
    // Makes the row the site's most recently used, as of `when` (0: now).
    Status markUsed(const std::string& site, const std::string& username, std::int64_t when = 0);
    // The same for many rows, in one transaction.
    struct Use {
        std::string site;
        std::string username;
        std::int64_t when = 0;
    };
    Status markUsedAll(const std::vector<Use>& uses);

    // Every row, ordered by site, then user name.
    Status list(std::vector<CredentialInfo>& out);
    // Every row with its password, in the same order; a row that can't be
    // opened is left out and named in `damaged`, and reading goes on.
    Status readAll(std::vector<Credential>& out, std::vector<DamagedRow>& damaged);
    // The database's own integrity check, then every row opened: the rows
    // that can't be are named in `damaged`.
    Status check(std::vector<DamagedRow>& damaged);
    // Deletes rows by their number (from DamagedRow::id).
    // Each delete is followed by a rebuild of the database and a
    // checkpoint, so that no copy of the row's bytes stays in a page.
    Status removeRows(const std::vector<std::int64_t>& ids, std::size_t& removed);
    Status remove(const std::string& site, const std::string& username, bool& removed);

    // The never-save list.
    Status setNeverSave(const std::string& site, bool never);
    Status isNeverSave(const std::string& site, bool& never);
    Status neverSaveList(std::vector<std::string>& out);

    // What removeStore() removed.
    struct Removed {
        std::size_t files = 0; // the database, its WAL, the key file, ...
        std::size_t keyringItems = 0;
        bool folderRemoved = false; // false when other files are in it
    };
    // Removes the store: its files, its key in the keyring, and the keys
    // there of earlier stores in the same folder, then the folder when
    // nothing else is in it. The store is closed first. Fails, removing
    // nothing, when its key is in a keyring that can't be reached.
    Status removeStore(Removed& removed);

    // The writer that browsers use for saves, use times and deletes: made
    // on first use, with its own connection to this store's files. It is
    // finished (everything queued written) before the store closes.
    StoreWriter& writer();

private:
    Status openLocked(OpenMode mode);
    Status setUpDatabase(const std::string& dbPath, OpenMode mode, bool fresh);
    Status checkKey(OpenMode mode, bool& needCheckValue);
    Status writeCheckValue();
    Status readKey(bool& missing);
    Status makeKey();
    Status checkOwnFile(const std::string& path, mode_t privateMode, bool directory);
    Status readMeta(const char* name, std::string& value, bool& found);
    Status writeMeta(const char* name, const std::string& value);
    Status verifyCheckValue(const void* value, std::size_t size);
    Status openKeyringKey(const std::string& storeId);
    void moveKeyToKeyring();
    std::string canonicalDirectory() const;
    Status saveRow(const std::string& site, const std::string& username,
        const SecureString& password, std::int64_t created, std::int64_t used, bool onlyNew,
        bool* existed);
    Status openSealed(const std::string& site, const std::string& username, const void* nonce,
        std::size_t nonceSize, const void* sealed, std::size_t sealedSize,
        std::optional<SecureString>& out);
    Status checkpoint();
    void removeMadeFiles();
    void removeTemporaryKeys();
    std::string halfMade() const;
    std::int64_t nextUseTime(const std::string& site, std::int64_t now);
    Status writable() const;

    std::string m_directory;
    int m_busyTimeoutMs;
    bool m_readOnly = false;
    bool m_useKeyring = true;
    bool m_keyInKeyring = false;
    // What the current open() made, removed again when it fails.
    bool m_madeFolder = false;
    bool m_madeDatabase = false;
    // A delete was committed and the database not rebuilt since.
    bool m_needsRebuild = false;
    bool m_madeKey = false;
    std::vector<std::string> m_warnings;
    // The connection lives behind a pointer, so that a browser including
    // this header needs nothing of SQLite's; m_db names it.
    std::unique_ptr<SqliteDatabase> m_connection;
    SqliteDatabase& m_db;
    struct KeyFree {
        void operator()(unsigned char* key) const;
    };
    // sodium_malloc'd: kept out of swap, wiped when freed.
    std::unique_ptr<unsigned char, KeyFree> m_key;
    std::mutex m_writerLock;
    // Declared last: finished before the connection above closes.
    std::unique_ptr<StoreWriter> m_writer;
};

} // namespace riscos::Vesk::host

#endif
