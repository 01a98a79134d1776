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
// Each password is sealed with a fresh random nonce and with the site key
// and the user name as associated data, so a sealed password copied onto
// another row no longer opens. The database never holds a clear password.
// Without the key file the stored passwords can't be read; open() refuses
// to make a new key for a database that already holds passwords.
#ifndef PWM_HOST_CREDENTIALSTORE_H
#define PWM_HOST_CREDENTIALSTORE_H

#include "host/Export.h"
#include "host/Status.h"
#include "shared/SecureString.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace riscos::Vesk::host {

class SqliteDatabase;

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

// One row for saveAll(): what an import brings in.
struct PWM_HOST_EXPORT NewCredential {
    std::string site;
    std::string username;
    SecureString password { 0u };
};

class PWM_HOST_EXPORT CredentialStore {
public:
    // The environment variable that overrides the default folder.
    static constexpr const char* kDirectoryVariable = "VESK_PWMANAGER_STORE";

    // $VESK_PWMANAGER_STORE when set, else $XDG_DATA_HOME/vesk, else
    // ~/.local/share/vesk.
    static std::string defaultDirectory();

    // directory empty: defaultDirectory(). Nothing is touched until open().
    explicit CredentialStore(std::string directory = std::string(), int busyTimeoutMs = 2000);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // Creates the folder, database and key file when they are missing;
    // checks the database's integrity and schema. Fails on a locked,
    // damaged or unreadable store without changing it.
    Status open();
    bool isOpen() const;

    const std::string& directory() const { return m_directory; }
    std::string databasePath() const;
    std::string keyPath() const;

    // Inserts the row, or replaces the password of an existing one; either
    // way the row becomes the site's most recently used.
    Status save(const std::string& site, const std::string& username, const SecureString& password);
    // All rows in one transaction: all are written or none.
    Status saveAll(const std::vector<NewCredential>& rows);

    // The most recently used row of a site, with its password; nothing when
    // the site has none. Doesn't change the row.
    Status findMostRecent(const std::string& site, std::optional<Credential>& out);
    // The password of one row; nothing when there is no such row.
    Status password(
        const std::string& site, const std::string& username, std::optional<SecureString>& out);
    // Whether the row exists and holds exactly this password.
    Status matches(const std::string& site, const std::string& username,
        const SecureString& password, bool& same);
    // Makes the row the site's most recently used.
    Status markUsed(const std::string& site, const std::string& username);

    // Every row, ordered by site, then user name.
    Status list(std::vector<CredentialInfo>& out);
    Status remove(const std::string& site, const std::string& username, bool& removed);

    // The never-save list.
    Status setNeverSave(const std::string& site, bool never);
    Status isNeverSave(const std::string& site, bool& never);
    Status neverSaveList(std::vector<std::string>& out);

private:
    // The checks and set-up that open() makes on a database it has just
    // opened, then the key; on failure open() closes the database again.
    Status setUpDatabase(const std::string& dbPath);
    Status openKey(bool mayCreate);
    Status saveRow(const std::string& site, const std::string& username,
        const SecureString& password, std::int64_t now);
    Status openSealed(const std::string& site, const std::string& username, const void* nonce,
        std::size_t nonceSize, const void* sealed, std::size_t sealedSize,
        std::optional<SecureString>& out);
    std::int64_t nextUseTime(const std::string& site, std::int64_t now);

    std::string m_directory;
    int m_busyTimeoutMs;
    // The connection lives behind a pointer, so that a browser including
    // this header needs nothing of SQLite's; m_db names it.
    std::unique_ptr<SqliteDatabase> m_connection;
    SqliteDatabase& m_db;
    struct KeyFree {
        void operator()(unsigned char* key) const;
    };
    // sodium_malloc'd: kept out of swap, wiped when freed.
    std::unique_ptr<unsigned char, KeyFree> m_key;
};

} // namespace riscos::Vesk::host

#endif
