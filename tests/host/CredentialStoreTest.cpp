// SPDX-License-Identifier: LGPL-2.1-or-later
// The credential store against real files in a temporary folder.
#include "host/CredentialStore.h"
#include "host/MessageHandler.h"
#include "host/StoreWriter.h"
#include "tests/host/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace riscos::Vesk::host;
using hosttest::readFile;
using hosttest::TempDir;
using riscos::SecureString;

namespace {

// Compares without printing either side: test output never shows a password.
bool samePassword(const SecureString& a, const char* b)
{
    return a.length() == std::strlen(b) && std::memcmp(a.data(), b, a.length()) == 0;
}

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        m_store = std::make_unique<CredentialStore>(m_dir.file("store"), 50);
        Status s = m_store->open();
        ASSERT_TRUE(s.ok) << s.message;
    }

    void save(const char* site, const char* user, const char* password)
    {
        Status s = m_store->save(site, user, SecureString(password));
        ASSERT_TRUE(s.ok) << s.message;
    }

    std::string mostRecentUser(const char* site)
    {
        std::optional<Credential> c;
        Status s = m_store->findMostRecent(site, c);
        EXPECT_TRUE(s.ok) << s.message;
        return c ? c->info.username : std::string("(none)");
    }

    TempDir m_dir;
    std::unique_ptr<CredentialStore> m_store;
};

TEST_F(CredentialStoreTest, PasswordsComeBackAsSaved)
{
    // Bytes of 0x80 and above, and a long value, as well as plain text.
    const struct {
        const char* site;
        const char* user;
        const char* password;
    } kCases[] = {
        { "https://a.example", "alice", "correct horse" },
        { "https://b.example", "", "empty user name is kept" },
        { "http://127.0.0.1:8080", "b\xc3\xb6rje", "p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac" },
        { "https://c.example", "carol",
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "x" },
    };
    for (const auto& c : kCases)
        save(c.site, c.user, c.password);
    // Read back from a second connection, so nothing comes from memory.
    CredentialStore again(m_dir.file("store"));
    ASSERT_TRUE(again.open().ok);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.site);
        std::optional<Credential> found;
        ASSERT_TRUE(again.findMostRecent(c.site, found).ok);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->info.username, c.user);
        EXPECT_TRUE(samePassword(found->password, c.password));
    }
    std::optional<Credential> none;
    ASSERT_TRUE(again.findMostRecent("https://unknown.example", none).ok);
    EXPECT_FALSE(none);
}

TEST_F(CredentialStoreTest, SavingAgainUpdatesOnlyThatUser)
{
    save("https://a.example", "alice", "first");
    save("https://a.example", "bob", "bobs");
    std::vector<CredentialInfo> before;
    ASSERT_TRUE(m_store->list(before).ok);
    save("https://a.example", "alice", "second");

    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store->list(rows).ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].username, "alice");
    EXPECT_EQ(rows[0].created, before[0].created) << "an update keeps the creation time";
    EXPECT_GT(rows[0].lastUsed, before[0].lastUsed);

    std::optional<SecureString> alice, bob;
    ASSERT_TRUE(m_store->password("https://a.example", "alice", alice).ok);
    ASSERT_TRUE(m_store->password("https://a.example", "bob", bob).ok);
    ASSERT_TRUE(alice && bob);
    EXPECT_TRUE(samePassword(*alice, "second"));
    EXPECT_TRUE(samePassword(*bob, "bobs"));
    EXPECT_EQ(mostRecentUser("https://a.example"), "alice");
}

TEST_F(CredentialStoreTest, MostRecentlyUsedRowOfTheSiteWins)
{
    // Saves and uses in quick succession: the order must not depend on the
    // clock moving between them.
    save("https://a.example", "alice", "1");
    save("https://a.example", "bob", "2");
    EXPECT_EQ(mostRecentUser("https://a.example"), "bob");
    ASSERT_TRUE(m_store->markUsed("https://a.example", "alice").ok);
    EXPECT_EQ(mostRecentUser("https://a.example"), "alice");
    save("https://other.example", "zed", "3");
    EXPECT_EQ(mostRecentUser("https://a.example"), "alice") << "another site's use changes nothing";
    ASSERT_TRUE(m_store->markUsed("https://a.example", "bob").ok);
    EXPECT_EQ(mostRecentUser("https://a.example"), "bob");
    // Keys are compared exactly: scheme, port and case make other sites.
    EXPECT_EQ(mostRecentUser("http://a.example"), "(none)");
    EXPECT_EQ(mostRecentUser("https://A.example"), "(none)");
    EXPECT_EQ(mostRecentUser("https://a.example:443"), "(none)");
}

TEST_F(CredentialStoreTest, UseTimeAtTheEndOfTheRangeIsNotSteppedPast)
{
    // A row whose last use is the largest time there is, as a damaged or
    // hand-edited database may hold: a later save still comes out on top.
    save("https://a.example", "alice", "1");
    auto raw = hosttest::openDatabase(m_store->databasePath());
    ASSERT_TRUE(raw);
    ASSERT_EQ(sqlite3_exec(raw.get(), "UPDATE credentials SET last_used = 9223372036854775807",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    raw.reset();
    save("https://a.example", "bob", "2");
    EXPECT_EQ(mostRecentUser("https://a.example"), "bob");
    EXPECT_TRUE(m_store->markUsed("https://a.example", "bob").ok);
}

TEST_F(CredentialStoreTest, DeleteRemovesOneRow)
{
    save("https://a.example", "alice", "1");
    save("https://a.example", "bob", "2");
    bool removed = false;
    ASSERT_TRUE(m_store->remove("https://a.example", "bob", removed).ok);
    EXPECT_TRUE(removed);
    ASSERT_TRUE(m_store->remove("https://a.example", "bob", removed).ok);
    EXPECT_FALSE(removed);
    EXPECT_EQ(mostRecentUser("https://a.example"), "alice");
}

TEST_F(CredentialStoreTest, NeverSaveListIsKeptInTheStore)
{
    bool never = true;
    ASSERT_TRUE(m_store->isNeverSave("https://a.example", never).ok);
    EXPECT_FALSE(never);
    ASSERT_TRUE(m_store->setNeverSave("https://a.example", true).ok);
    ASSERT_TRUE(m_store->setNeverSave("https://a.example", true).ok) << "adding twice is harmless";
    ASSERT_TRUE(m_store->setNeverSave("https://b.example", true).ok);

    CredentialStore again(m_dir.file("store"));
    ASSERT_TRUE(again.open().ok);
    std::vector<std::string> sites;
    ASSERT_TRUE(again.neverSaveList(sites).ok);
    EXPECT_EQ(sites, (std::vector<std::string> { "https://a.example", "https://b.example" }));
    ASSERT_TRUE(again.setNeverSave("https://a.example", false).ok);
    ASSERT_TRUE(again.isNeverSave("https://a.example", never).ok);
    EXPECT_FALSE(never);
    ASSERT_TRUE(again.isNeverSave("https://b.example", never).ok);
    EXPECT_TRUE(never);
}

TEST_F(CredentialStoreTest, FilesAreOnlyForTheirOwner)
{
    save("https://a.example", "alice", "1"); // leaves a -wal file while open
    const struct {
        std::string path;
        mode_t mode;
    } kCases[] = {
        { m_store->directory(), 0700 },
        { m_store->databasePath(), 0600 },
        { m_store->databasePath() + "-wal", 0600 },
        { m_store->keyPath(), 0600 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    struct stat key;
    ASSERT_EQ(stat(m_store->keyPath().c_str(), &key), 0);
    EXPECT_EQ(key.st_size, 32);
}

TEST_F(CredentialStoreTest, FilesNeverHoldAPasswordInClear)
{
    // Distinctive texts; the update leaves the old value in the WAL's history
    // if anything were written in clear.
    const char* kFirst = "Zebra-Quartz-7781-first";
    const char* kSecond = "Zebra-Quartz-7781-second";
    bool removed = false;
    save("https://b.example", "bob", kFirst);
    ASSERT_TRUE(m_store->remove("https://b.example", "bob", removed).ok);
    save("https://a.example", "alice-the-user", kFirst);
    save("https://a.example", "alice-the-user", kSecond);

    const std::string db = readFile(m_store->databasePath());
    const std::string wal = readFile(m_store->databasePath() + "-wal");
    const std::string shm = readFile(m_store->databasePath() + "-shm");
    const std::string all = db + wal + shm + readFile(m_store->keyPath());
    ASSERT_FALSE(wal.empty()) << "the test needs writes still in the WAL";
    // The user name is there in clear, so the search does look at the data.
    EXPECT_NE(all.find("alice-the-user"), std::string::npos);
    EXPECT_EQ(all.find("Zebra-Quartz"), std::string::npos) << "a password is stored in clear";
}

TEST_F(CredentialStoreTest, SealedPasswordDoesNotOpenUnderAnotherRow)
{
    save("https://a.example", "alice", "alice secret");
    save("https://b.example", "mallory", "mallory secret");
    // Copy alice's sealed password onto mallory's row behind the store's back.
    auto raw = hosttest::openDatabase(m_store->databasePath());
    ASSERT_TRUE(raw);
    ASSERT_EQ(sqlite3_exec(raw.get(),
                  "UPDATE credentials SET nonce = (SELECT nonce FROM credentials WHERE username = "
                  "'alice'),"
                  " sealed = (SELECT sealed FROM credentials WHERE username = 'alice') WHERE "
                  "username = 'mallory'",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    raw.reset();

    std::optional<SecureString> got;
    Status s = m_store->password("https://b.example", "mallory", got);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(got);
    EXPECT_NE(s.message.find("can't be opened"), std::string::npos) << s.message;
}

TEST_F(CredentialStoreTest, LockedDatabaseFailsClearlyAndLosesNothing)
{
    save("https://a.example", "alice", "1");

    auto other = hosttest::openDatabase(m_store->databasePath());
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Status s = m_store->save("https://a.example", "bob", SecureString("2"));
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("database is locked"), std::string::npos) << s.message;
    s = m_store->setNeverSave("https://a.example", true);
    EXPECT_FALSE(s.ok);
    // Opening and reading take no write lock, so they go on meanwhile.
    CredentialStore second(m_dir.file("store"), 50);
    s = second.open();
    EXPECT_TRUE(s.ok) << s.message;
    std::vector<CredentialInfo> meanwhile;
    EXPECT_TRUE(second.list(meanwhile).ok);
    EXPECT_EQ(meanwhile.size(), 1u);

    ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    other.reset();

    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store->list(rows).ok);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].username, "alice");
    save("https://a.example", "bob", "2");
    ASSERT_TRUE(second.open().ok);
    ASSERT_TRUE(second.list(rows).ok);
    EXPECT_EQ(rows.size(), 2u);
}

// The writer's lookup, waited for on the main context as a browser's window
// gets it; the user name found, "(none)" or "(failed)".
std::string lookUp(StoreWriter& writer, const char* site)
{
    std::optional<std::string> user;
    writer.findMostRecent(site, [&](StoreWriter::Found& found) {
        user = !found.status ? "(failed)"
            : found.credential ? found.credential->info.username
                               : "(none)";
    });
    while (!user)
        g_main_context_iteration(nullptr, TRUE);
    return *user;
}

TEST_F(CredentialStoreTest, WritersLookupSeesEveryWriteQueuedBeforeIt)
{
    // Each save is still queued when the lookup behind it is asked for; a
    // read of the database at that moment would find the row before.
    const char* kUsers[] = { "alice", "bob", "carol", "dave", "erin" };
    for (const char* user : kUsers) {
        m_store->writer().save("https://a.example", user, SecureString("pw"));
        EXPECT_EQ(lookUp(m_store->writer(), "https://a.example"), user);
    }
    m_store->writer().markUsedNow("https://a.example", "alice");
    EXPECT_EQ(lookUp(m_store->writer(), "https://a.example"), "alice");
    m_store->writer().remove("https://a.example", "alice");
    EXPECT_EQ(lookUp(m_store->writer(), "https://a.example"), "erin");
    EXPECT_EQ(lookUp(m_store->writer(), "https://unknown.example"), "(none)");
}

TEST_F(CredentialStoreTest, WritersOutcomesComeOnTheThreadThatIteratesTheContext)
{
    // A program that polls the main context (as the CLI does) leaves it
    // unowned between two iterations; the outcomes must still wait for the
    // next iteration, not run on the writer's thread meanwhile.
    const GThread* self = g_thread_self();
    std::vector<bool> onThisThread;
    const auto record = [&](const StoreWriter::Result&) {
        onThisThread.push_back(g_thread_self() == self);
    };
    m_store->writer().save("https://a.example", "alice", SecureString("pw"), record);
    m_store->writer().markUsedNow("https://a.example", "alice", record);
    m_store->writer().setNeverSave("https://b.example", true, record);
    m_store->writer().remove("https://a.example", "alice", record);
    ASSERT_TRUE(m_store->writer().flush());
    EXPECT_TRUE(onThisThread.empty()) << "ran before the context was iterated";
    while (onThisThread.size() < 4 && g_main_context_iteration(nullptr, TRUE)) {
    }
    EXPECT_EQ(onThisThread, std::vector<bool>(4, true));
}

TEST_F(CredentialStoreTest, WritersLookupIsAnsweredWhileAWriteWaitsForAnothersLock)
{
    // Another program holds the write lock while a save waits in the
    // writer: a page's lookup doesn't wait for it, and finds what is
    // committed, as a read of the database then would.
    save("https://a.example", "alice", "pw-a");
    auto other = hosttest::openDatabase(m_store->databasePath());
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    m_store->writer().save("https://a.example", "bob", SecureString("pw-b"));
    EXPECT_FALSE(m_store->writer().flush(100)) << "written through another's lock";
    EXPECT_EQ(lookUp(m_store->writer(), "https://a.example"), "alice");
    ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    other.reset();
    ASSERT_TRUE(m_store->writer().flush());
    EXPECT_EQ(lookUp(m_store->writer(), "https://a.example"), "bob");
}

TEST_F(CredentialStoreTest, SaveRequestOnALockedStoreIsWrittenOnceTheLockGoes)
{
    // The user's choice on a save prompt meets a store locked by another
    // program: the writer keeps the choice and carries it out when it can,
    // and the choice itself returns at once.
    const struct {
        const char* what;
        Status (SaveRequest::*choice)();
    } kCases[] = {
        { "Save", &SaveRequest::save },
        { "Never for this site", &SaveRequest::neverForSite },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SaveRequest request(*m_store, "https://a.example", "alice", SecureString("pw-1"));
        auto other = hosttest::openDatabase(m_store->databasePath());
        ASSERT_TRUE(other);
        ASSERT_EQ(
            sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        Status s = (request.*c.choice)();
        EXPECT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(request.decided());
        EXPECT_FALSE(m_store->writer().flush(300)) << "written through another's lock";
        ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        other.reset();
        EXPECT_TRUE(m_store->writer().flush());
        EXPECT_GT(m_store->writer().retries(), 0u);
        EXPECT_FALSE((request.*c.choice)().ok) << "a decided request is not carried out twice";
    }
    std::optional<SecureString> p;
    ASSERT_TRUE(m_store->password("https://a.example", "alice", p).ok);
    ASSERT_TRUE(p);
    EXPECT_TRUE(samePassword(*p, "pw-1"));
    bool never = false;
    ASSERT_TRUE(m_store->isNeverSave("https://a.example", never).ok);
    EXPECT_TRUE(never);
}

TEST_F(CredentialStoreTest, MissingKeyIsNotReplacedWhileRowsNeedIt)
{
    save("https://a.example", "alice", "1");
    m_store.reset();
    ASSERT_EQ(g_unlink((m_dir.file("store") + "/passwords.key").c_str()), 0);

    CredentialStore again(m_dir.file("store"));
    Status s = again.open();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("is missing"), std::string::npos) << s.message;
    EXPECT_FALSE(g_file_test(again.keyPath().c_str(), G_FILE_TEST_EXISTS)) << "no new key was made";
}

TEST_F(CredentialStoreTest, WrongKeyIsRefusedBeforeAnythingIsWritten)
{
    // Another 32-byte key in place of the store's own: before, the store
    // opened and sealed new rows with it, which the right key then could
    // not open. Now the check value sealed at creation refuses it, for a
    // store with rows and for an empty one.
    const struct {
        const char* what;
        bool withRows;
    } kCases[] = { { "with rows", true }, { "empty", false } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.file("store");
        {
            CredentialStore store(folder);
            ASSERT_TRUE(store.open().ok);
            if (c.withRows) {
                ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("1")).ok);
            }
        }
        const std::string rightKey = readFile(folder + "/passwords.key");
        hosttest::writeFile(folder + "/passwords.key", std::string(32, 'k'));
        const std::string db = readFile(folder + "/passwords.sqlite");
        for (auto mode : { CredentialStore::OpenMode::Create, CredentialStore::OpenMode::Read }) {
            CredentialStore again(folder);
            Status s = again.open(mode);
            EXPECT_FALSE(s.ok);
            EXPECT_FALSE(again.isOpen());
            EXPECT_NE(s.message.find("is not the key of"), std::string::npos) << s.message;
        }
        EXPECT_EQ(readFile(folder + "/passwords.sqlite"), db);
        hosttest::writeFile(folder + "/passwords.key", rightKey);
        CredentialStore right(folder);
        ASSERT_TRUE(right.open().ok);
    }
}

TEST_F(CredentialStoreTest, StoreMadeBeforeCheckValuesIsBoundToTheKeyThatOpensIt)
{
    // A store written before the check value existed: the key is bound
    // to it once it has opened a row; another key is refused.
    save("https://a.example", "alice", "1");
    m_store.reset();
    auto raw = hosttest::openDatabase(m_dir.file("store/passwords.sqlite"));
    ASSERT_EQ(sqlite3_exec(
                  raw.get(), "DROP TABLE meta; PRAGMA user_version=1", nullptr, nullptr, nullptr),
        SQLITE_OK);
    raw.reset();
    const std::string rightKey = readFile(m_dir.file("store/passwords.key"));
    hosttest::writeFile(m_dir.file("store/passwords.key"), std::string(32, 'k'));
    CredentialStore wrong(m_dir.file("store"));
    Status s = wrong.open();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("is not the key of"), std::string::npos) << s.message;

    hosttest::writeFile(m_dir.file("store/passwords.key"), rightKey);
    {
        CredentialStore right(m_dir.file("store"));
        ASSERT_TRUE(right.open().ok);
    }
    hosttest::writeFile(m_dir.file("store/passwords.key"), std::string(32, 'k'));
    CredentialStore bound(m_dir.file("store"));
    EXPECT_FALSE(bound.open().ok);
}

TEST(CredentialStoreFiles, DamagedStoreFailsClearlyAndIsLeftAsItWas)
{
    // What SQLite says in each case is part of the expected message.
    const struct {
        const char* name;
        bool startFromRealStore;
        std::size_t offset; // bytes from here on are overwritten
        const char* expected;
    } kCases[] = {
        { "text file", false, 0, "file is not a database" },
        { "header overwritten", true, 0, "file is not a database" },
        { "pages overwritten", true, 100, "malformed" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.file("store");
        std::string bytes;
        if (c.startFromRealStore) {
            CredentialStore store(folder);
            ASSERT_TRUE(store.open().ok);
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(
                    store.save("https://a.example", "user" + std::to_string(i), SecureString("pw"))
                        .ok);
        } else {
            ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
            hosttest::writeFile(folder + "/passwords.sqlite", "");
        }
        bytes = readFile(folder + "/passwords.sqlite");
        std::string damage(bytes.size() > c.offset ? bytes.size() - c.offset : 0, '\x5a');
        if (!c.startFromRealStore)
            damage = std::string(8192, 'x');
        bytes.replace(c.offset, std::string::npos, damage);
        hosttest::writeFile(folder + "/passwords.sqlite", bytes);

        CredentialStore store(folder);
        Status s = store.open();
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("passwords.sqlite"), std::string::npos) << s.message;
        EXPECT_FALSE(store.isOpen());
        std::optional<Credential> found;
        EXPECT_FALSE(store.findMostRecent("https://a.example", found).ok);
        EXPECT_EQ(readFile(folder + "/passwords.sqlite"), bytes) << "the damaged file was changed";
    }
}

TEST(CredentialStoreFiles, UnusablePlacesFailClearly)
{
    TempDir dir;
    hosttest::writeFile(dir.file("plain-file"), "x");
    ASSERT_EQ(g_mkdir_with_parents(dir.file("db-is-folder/passwords.sqlite").c_str(), 0700), 0);
    {
        CredentialStore made(dir.file("short-key"));
        ASSERT_TRUE(made.open().ok);
    }
    hosttest::writeFile(dir.file("short-key/passwords.key"), "too short");
    // Symbolic links in place of the files are not followed: the link
    // targets (a good key, a database yet to be made) stay as they are.
    ASSERT_EQ(g_mkdir_with_parents(dir.file("key-link").c_str(), 0700), 0);
    hosttest::writeFile(dir.file("elsewhere.key"), std::string(32, 'k'));
    ASSERT_EQ(
        symlink(dir.file("elsewhere.key").c_str(), dir.file("key-link/passwords.key").c_str()), 0);
    ASSERT_EQ(g_mkdir_with_parents(dir.file("db-link").c_str(), 0700), 0);
    ASSERT_EQ(
        symlink(dir.file("elsewhere.sqlite").c_str(), dir.file("db-link/passwords.sqlite").c_str()),
        0);
    const struct {
        std::string folder;
        const char* expected;
    } kCases[] = {
        { dir.file("plain-file"), "is not a folder" },
        { dir.file("plain-file/below"), "Not a directory" },
        { dir.file("db-is-folder"), "passwords.sqlite" },
        { dir.file("short-key"), "is not a key file of 32 bytes" },
        { dir.file("key-link"), "passwords.key" },
        { dir.file("db-link"), "passwords.sqlite" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.folder);
        CredentialStore store(c.folder);
        Status s = store.open();
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
    }
    EXPECT_EQ(readFile(dir.file("elsewhere.key")), std::string(32, 'k'));
    EXPECT_FALSE(g_file_test(dir.file("elsewhere.sqlite").c_str(), G_FILE_TEST_EXISTS));
}

TEST(CredentialStoreFiles, FolderComesFromTheSettingOrTheDataFolder)
{
    const char* saved = g_getenv(CredentialStore::kDirectoryVariable);
    std::string restore = saved ? saved : "";
    g_setenv(CredentialStore::kDirectoryVariable, "/somewhere/else", TRUE);
    EXPECT_EQ(CredentialStore::defaultDirectory(), "/somewhere/else");
    EXPECT_EQ(CredentialStore().directory(), "/somewhere/else");
    EXPECT_EQ(CredentialStore("/given").directory(), "/given");
    g_unsetenv(CredentialStore::kDirectoryVariable);
    EXPECT_EQ(CredentialStore::defaultDirectory(), std::string(g_get_user_data_dir()) + "/vesk");
    if (saved)
        g_setenv(CredentialStore::kDirectoryVariable, restore.c_str(), TRUE);
}

} // namespace

namespace {

// The names in a folder with a digest of each file's bytes (a failure
// prints digests, never the store's bytes). SQLite's -wal and -shm files
// are left out: a reader has them made to share its locks, and they hold
// nothing of the store until something is written.
std::map<std::string, std::string> folderContents(const std::string& folder)
{
    std::map<std::string, std::string> out;
    riscos::GUniquePtr<GDir> dir(g_dir_open(folder.c_str(), 0, nullptr));
    if (!dir)
        return out;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_suffix(name, "-wal") || g_str_has_suffix(name, "-shm"))
            continue;
        const std::string bytes = readFile(folder + "/" + name);
        riscos::GUniquePtr<char> digest(g_compute_checksum_for_data(
            G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
        out[name] = digest.get();
    }
    return out;
}

TEST(CredentialStoreParts, OneMissingPartIsRefusedAndNothingIsMade)
{
    // Before, a key without its database (or with an empty one) made a new,
    // empty database beside it, and later saves went there; the old
    // passwords were lost from view.
    struct Case {
        const char* what;
        bool keepKey;
        const char* database; // "keep", "missing" or "empty"
        const char* expected;
    };
    const Case kCases[] = {
        { "key without database", true, "missing", "is missing but the key file is there" },
        { "key with an empty database", true, "empty", "is empty but the key file is there" },
        { "database with rows without key", false, "keep", "passwords.key is missing" },
    };
    using Mode = CredentialStore::OpenMode;
    for (const Case& c : kCases) {
        for (Mode mode : { Mode::Create, Mode::Write, Mode::Read }) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            TempDir dir;
            const std::string folder = dir.file("store");
            {
                CredentialStore store(folder);
                ASSERT_TRUE(store.open().ok);
                ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("1")).ok);
            }
            if (!c.keepKey)
                g_unlink((folder + "/passwords.key").c_str());
            if (!std::strcmp(c.database, "missing"))
                g_unlink((folder + "/passwords.sqlite").c_str());
            if (!std::strcmp(c.database, "empty"))
                hosttest::writeFile(folder + "/passwords.sqlite", "");
            const auto before = folderContents(folder);

            CredentialStore store(folder);
            Status s = store.open(mode);
            EXPECT_FALSE(s.ok);
            EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
            EXPECT_EQ(folderContents(folder), before) << "the store's folder was changed";
        }
    }
}

TEST(CredentialStoreParts, OnlyCreateMakesAStoreAndOnlyWhereNeitherPartIs)
{
    TempDir dir;
    using Mode = CredentialStore::OpenMode;
    for (Mode mode : { Mode::Write, Mode::Read }) {
        CredentialStore store(dir.file("store"));
        Status s = store.open(mode);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find("there is no store"), std::string::npos) << s.message;
        EXPECT_FALSE(g_file_test(dir.file("store").c_str(), G_FILE_TEST_EXISTS));
    }
    {
        CredentialStore store(dir.file("store"));
        ASSERT_TRUE(store.open(Mode::Create).ok);
    }
    // Creation that stopped between the database and the key (a crash) is
    // finished: the database holds no row and no check value yet.
    g_unlink(dir.file("store/passwords.key").c_str());
    auto raw = hosttest::openDatabase(dir.file("store/passwords.sqlite"));
    ASSERT_EQ(sqlite3_exec(raw.get(), "DELETE FROM meta", nullptr, nullptr, nullptr), SQLITE_OK);
    raw.reset();
    CredentialStore store(dir.file("store"));
    Status s = store.open(Mode::Create);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(store.save("https://a.example", "alice", SecureString("1")).ok);
}

TEST(CredentialStoreParts, StoresOpenedAtOnceByManyAllAgree)
{
    // The first open of a fresh store by several processes at once used to
    // fail now and then ("cannot switch to WAL mode"). Each open here has a
    // connection and a folder lock of its own, as a process would.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string folder = dir.file("store");
        constexpr int kOpeners = 6;
        std::vector<Status> results(kOpeners);
        std::vector<std::thread> threads;
        for (int i = 0; i < kOpeners; ++i) {
            threads.emplace_back([&, i] {
                CredentialStore store(folder, 2000);
                results[i] = store.open();
                if (results[i])
                    results[i] = store.save(
                        "https://a.example", "user" + std::to_string(i), SecureString("pw"));
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (const Status& s : results)
            EXPECT_TRUE(s.ok) << s.message;
        CredentialStore store(folder);
        ASSERT_TRUE(store.open(CredentialStore::OpenMode::Read).ok);
        std::vector<Credential> rows;
        std::vector<DamagedRow> damaged;
        ASSERT_TRUE(store.readAll(rows, damaged).ok);
        EXPECT_EQ(rows.size(), std::size_t(kOpeners));
        EXPECT_TRUE(damaged.empty()) << "a row was sealed with another key";
    }
}

TEST(CredentialStoreParts, OpeningForReadingChangesNoFile)
{
    // Every open used to write (the WAL switch, the schema, its version),
    // so nothing could be listed or exported from a full disk or a
    // read-only file system.
    TempDir dir;
    const std::string folder = dir.file("store");
    {
        CredentialStore store(folder);
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("1")).ok);
        ASSERT_TRUE(store.setNeverSave("https://b.example", true).ok);
    }
    const auto before = folderContents(folder);
    ASSERT_EQ(before.size(), 2u) << "the closed store is its database and its key";
    struct stat folderBefore;
    ASSERT_EQ(stat(folder.c_str(), &folderBefore), 0);
    {
        CredentialStore store(folder);
        Status s = store.open(CredentialStore::OpenMode::Read);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(store.isReadOnly());
        std::vector<Credential> rows;
        std::vector<DamagedRow> damaged;
        EXPECT_TRUE(store.readAll(rows, damaged).ok);
        EXPECT_EQ(rows.size(), 1u);
        std::vector<std::string> never;
        EXPECT_TRUE(store.neverSaveList(never).ok);
        EXPECT_EQ(never.size(), 1u);
        EXPECT_TRUE(store.check(damaged).ok);
        // And writes are refused, not tried.
        EXPECT_FALSE(store.save("https://a.example", "bob", SecureString("2")).ok);
    }
    EXPECT_EQ(folderContents(folder), before);
}

TEST(CredentialStoreParts, DamagedRowsAreSkippedNamedAndCanBeDropped)
{
    // One row that can't be opened used to stop every export at that row.
    TempDir dir;
    CredentialStore store(dir.file("store"));
    ASSERT_TRUE(store.open().ok);
    for (const char* user : { "alice", "bob", "carol", "dave" })
        ASSERT_TRUE(store.save("https://a.example", user, SecureString("pw")).ok);
    auto raw = hosttest::openDatabase(store.databasePath());
    // Two kinds of damage: a flipped sealed byte, and a nonce cut short.
    ASSERT_EQ(sqlite3_exec(raw.get(),
                  "UPDATE credentials SET sealed = zeroblob(length(sealed)) WHERE username = 'bob';"
                  "UPDATE credentials SET nonce = x'00' WHERE username = 'dave'",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    raw.reset();

    std::vector<Credential> rows;
    std::vector<DamagedRow> damaged;
    ASSERT_TRUE(store.readAll(rows, damaged).ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].info.username, "alice");
    EXPECT_EQ(rows[1].info.username, "carol");
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[0].username, "bob");
    EXPECT_EQ(damaged[1].username, "dave");
    EXPECT_EQ(damaged[0].site, "https://a.example");

    std::vector<DamagedRow> checked;
    ASSERT_TRUE(store.check(checked).ok);
    ASSERT_EQ(checked.size(), 2u);
    std::size_t removed = 0;
    ASSERT_TRUE(store.removeRows({ checked[0].id, checked[1].id }, removed).ok);
    EXPECT_EQ(removed, 2u);
    ASSERT_TRUE(store.check(checked).ok);
    EXPECT_TRUE(checked.empty());
    std::vector<CredentialInfo> left;
    ASSERT_TRUE(store.list(left).ok);
    EXPECT_EQ(left.size(), 2u);
}

TEST(CredentialStoreParts, DeletedRowsLeaveNoRecordInAnyFile)
{
    // Before, complete sealed records of deleted rows stayed in the database
    // file and its WAL. The search covers the database, the WAL and any
    // rollback journal, with the store still open (a WAL in use) and after.
    TempDir dir;
    CredentialStore store(dir.file("store"));
    ASSERT_TRUE(store.open().ok);
    std::vector<std::string> sealedBlobs;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(
            store
                .save("https://site" + std::to_string(i % 4) + ".example",
                    "deleted-user-" + std::to_string(i), SecureString("pw-that-is-long-enough"))
                .ok);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(
            store
                .save("https://site" + std::to_string(i % 4) + ".example",
                    "deleted-user-" + std::to_string(i), SecureString("second-password-value"))
                .ok);
    {
        auto raw = hosttest::openDatabase(store.databasePath());
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.get(), "SELECT sealed FROM credentials", -1, &q, nullptr),
            SQLITE_OK);
        while (sqlite3_step(q) == SQLITE_ROW)
            sealedBlobs.emplace_back(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(q, 0)));
        sqlite3_finalize(q);
    }
    ASSERT_EQ(sealedBlobs.size(), 40u);
    ASSERT_TRUE(store.save("https://kept.example", "kept-user", SecureString("kept")).ok);
    for (int i = 0; i < 40; ++i) {
        bool removed = false;
        ASSERT_TRUE(store
                        .remove("https://site" + std::to_string(i % 4) + ".example",
                            "deleted-user-" + std::to_string(i), removed)
                        .ok);
        ASSERT_TRUE(removed);
    }
    auto search = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::string path = store.databasePath();
        const std::string bytes
            = readFile(path) + readFile(path + "-wal") + readFile(path + "-journal");
        EXPECT_NE(bytes.find("kept-user"), std::string::npos) << "the search sees the data";
        EXPECT_EQ(bytes.find("deleted-user-"), std::string::npos) << "a deleted user name is left";
        std::size_t found = 0;
        for (const std::string& blob : sealedBlobs)
            found += bytes.find(blob.substr(0, 24)) != std::string::npos;
        EXPECT_EQ(found, 0u) << "sealed passwords of deleted rows are left";
    };
    search("while open");
    CredentialStore reader(dir.file("store"));
    ASSERT_TRUE(reader.open(CredentialStore::OpenMode::Read).ok);
    search("with a reader open");
}

TEST(CredentialStoreParts, LooseModesAreMadePrivateAndSaid)
{
    // A key file others could read and a folder others could enter used to
    // open without a word. The files are the user's own, so the store makes
    // them private again and says so; opened for reading it only says so.
    struct Case {
        const char* what;
        const char* file; // relative to the store folder; "" for the folder
        mode_t loose;
        mode_t fixed;
    };
    const Case kCases[] = {
        { "key file 0644", "passwords.key", 0644, 0600 },
        { "folder 0755", "", 0755, 0700 },
        { "database 0664", "passwords.sqlite", 0664, 0600 },
    };
    using Mode = CredentialStore::OpenMode;
    for (const Case& c : kCases) {
        for (Mode mode : { Mode::Read, Mode::Create }) {
            SCOPED_TRACE(std::string(c.what) + (mode == Mode::Read ? ", read" : ", write"));
            TempDir dir;
            const std::string folder = dir.file("store");
            {
                CredentialStore store(folder);
                ASSERT_TRUE(store.open().ok);
            }
            const std::string path = *c.file ? folder + "/" + c.file : folder;
            ASSERT_EQ(chmod(path.c_str(), c.loose), 0);
            CredentialStore store(folder);
            Status s = store.open(mode);
            ASSERT_TRUE(s.ok) << s.message;
            ASSERT_EQ(store.warnings().size(), 1u);
            EXPECT_NE(store.warnings()[0].find(path), std::string::npos) << store.warnings()[0];
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode == Mode::Read ? c.loose : c.fixed);
        }
    }
}

TEST(CredentialStoreParts, OversizedValuesAreRefused)
{
    TempDir dir;
    CredentialStore store(dir.file("store"));
    ASSERT_TRUE(store.open().ok);
    const std::string site = "https://a.example";
    struct Case {
        const char* what;
        std::string site;
        std::string user;
        std::size_t passwordSize;
        bool kept;
    };
    const Case kCases[] = {
        { "at every limit", "https://" + std::string(CredentialStore::kMaxSiteBytes - 8, 'h'),
            std::string(CredentialStore::kMaxUsernameBytes, 'u'),
            CredentialStore::kMaxPasswordBytes, true },
        { "site too long", "https://" + std::string(CredentialStore::kMaxSiteBytes, 'h'), "u", 8,
            false },
        { "user name too long", site, std::string(CredentialStore::kMaxUsernameBytes + 1, 'u'), 8,
            false },
        { "password too long", site, "u", CredentialStore::kMaxPasswordBytes + 1, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SecureString password(static_cast<unsigned int>(c.passwordSize));
        std::memset(password.data(), 'p', c.passwordSize);
        EXPECT_EQ(store.save(c.site, c.user, password).ok, c.kept);
    }
}

} // namespace

namespace {

// The bytes of the database, its WAL and any rollback journal.
std::string storeBytes(const CredentialStore& store)
{
    const std::string path = store.databasePath();
    return readFile(path) + readFile(path + "-wal") + readFile(path + "-journal");
}

} // namespace

TEST(CredentialStoreParts, DeletedRowsLeaveNoRecordWhateverTheOrderOfWrites)
{
    // Before, whole records of deleted rows stayed in live pages of the
    // database in about a quarter of the runs of an import, updates and
    // deletes: rows moving between pages left their old bytes in the unused
    // part of a page, where secure_delete does not reach. Each round, on a
    // store of its own, imports rows, updates some with passwords of other
    // lengths and deletes others, in an order of its own, and the files are
    // searched for the deleted user names.
    // PWM_DELETE_ROUNDS and PWM_DELETE_ROWS make it a longer run (20 rounds
    // of 200 rows, say); the default reproduced the fault in its first round.
    auto setting = [](const char* name, int fallback) {
        const char* value = g_getenv(name);
        return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
    };
    const int rounds = setting("PWM_DELETE_ROUNDS", 4);
    const int kRows = setting("PWM_DELETE_ROWS", 60);
    int leaking = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        CredentialStore store(dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        std::mt19937 random(static_cast<unsigned>(round));
        auto name = [](int i) { return "user-" + std::to_string(i) + "@mail.example;"; };
        auto site = [](int i) { return "https://site" + std::to_string(i % 23) + ".example"; };
        std::vector<NewCredential> rows;
        for (int i = 0; i < kRows; ++i) {
            NewCredential row;
            row.site = site(i);
            row.username = name(i);
            row.password = SecureString(std::string(8 + random() % 40, 'p').c_str());
            rows.push_back(std::move(row));
        }
        ASSERT_TRUE(store.saveAll(rows).ok);
        std::vector<int> order(kRows);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (int k = 0; k < kRows / 4; ++k)
            ASSERT_TRUE(store
                            .save(site(order[k]), name(order[k]),
                                SecureString(std::string(8 + random() % 80, 'u').c_str()))
                            .ok);
        std::shuffle(order.begin(), order.end(), random);
        for (int k = 0; k < kRows / 2; ++k) {
            bool removed = false;
            ASSERT_TRUE(store.remove(site(order[k]), name(order[k]), removed).ok);
            ASSERT_TRUE(removed);
        }
        const std::string bytes = storeBytes(store);
        ASSERT_NE(bytes.find(name(order[kRows / 2])), std::string::npos)
            << "the search sees the data";
        std::size_t left = 0;
        for (int k = 0; k < kRows / 2; ++k)
            left += bytes.find(name(order[k])) != std::string::npos;
        EXPECT_EQ(left, 0u) << "deleted user names are left in the store's files";
        leaking += left > 0;
    }
    RecordProperty("rounds_leaking", leaking);
}

TEST(CredentialStoreFiles, LinksInThePathToTheFolderAreFollowed)
{
    // Before, a link anywhere in the path (a home folder that is itself a
    // link, as /home -> /var/home) made the store unusable, and the failed
    // open left an empty database behind.
    TempDir dir;
    ASSERT_EQ(g_mkdir_with_parents(dir.file("var/home/user").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("var/home").c_str(), dir.file("home").c_str()), 0);
    const std::string folder = dir.file("home/user/.local/share/vesk");
    {
        CredentialStore store(folder);
        Status s = store.open();
        ASSERT_TRUE(s.ok) << s.message;
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw")).ok);
        // The writer opens the store by the same path.
        std::optional<StoreWriter::Result> result;
        store.writer().save("https://b.example", "bob", SecureString("pw2"),
            [&](const StoreWriter::Result& r) { result = r; });
        ASSERT_TRUE(store.writer().flush());
        while (!result)
            g_main_context_iteration(nullptr, TRUE);
        EXPECT_TRUE(result->status.ok) << result->status.message;
    }
    CredentialStore reader(folder);
    Status s = reader.open(CredentialStore::OpenMode::Read);
    ASSERT_TRUE(s.ok) << s.message;
    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(reader.list(rows).ok);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(g_file_test(dir.file("var/home/user/.local/share/vesk/passwords.sqlite").c_str(),
        G_FILE_TEST_IS_REGULAR));
}

TEST(CredentialStoreFiles, FailedOpenLeavesNoFileBehind)
{
    // A WAL that can't be made (here a folder in its place) fails the open
    // after the database file was made; the folder is left as it was.
    TempDir dir;
    const std::string folder = dir.file("store");
    ASSERT_EQ(g_mkdir_with_parents((folder + "/passwords.sqlite-wal").c_str(), 0700), 0);
    CredentialStore store(folder);
    Status s = store.open();
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(g_file_test((folder + "/passwords.sqlite").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((folder + "/passwords.key").c_str(), G_FILE_TEST_EXISTS));
}

TEST(CredentialStoreParts, HalfMadeStoreIsNamedAndFinishedByAWrite)
{
    // A store whose making was stopped after its tables and before its key:
    // before, reading it said "put the key file back", and a temporary key
    // file could stay in the folder for good.
    TempDir dir;
    const std::string folder = dir.file("store");
    {
        CredentialStore store(folder);
        ASSERT_TRUE(store.open().ok);
    }
    {
        auto raw = hosttest::openDatabase(folder + "/passwords.sqlite");
        ASSERT_EQ(
            sqlite3_exec(raw.get(), "DELETE FROM meta", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_EQ(g_unlink((folder + "/passwords.key").c_str()), 0);
    hosttest::writeFile(folder + "/passwords.key.new-0123456789abcdef", std::string(32, 'k'));

    using Mode = CredentialStore::OpenMode;
    {
        CredentialStore store(folder);
        Status s = store.open(Mode::Read);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find("was not finished when it was made"), std::string::npos)
            << s.message;
    }
    CredentialStore store(folder);
    Status s = store.open(Mode::Write);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(store.save("https://a.example", "alice", SecureString("pw")).ok);
    EXPECT_FALSE(
        g_file_test((folder + "/passwords.key.new-0123456789abcdef").c_str(), G_FILE_TEST_EXISTS));
    CredentialStore reader(folder);
    EXPECT_TRUE(reader.open(Mode::Read).ok);

    // An empty database file without a key: what a make leaves when it is
    // stopped at once.
    TempDir other;
    ASSERT_EQ(g_mkdir_with_parents(other.file("store").c_str(), 0700), 0);
    hosttest::writeFile(other.file("store/passwords.sqlite"), "");
    ASSERT_EQ(g_chmod(other.file("store/passwords.sqlite").c_str(), 0600), 0);
    for (Mode mode : { Mode::Read, Mode::Write }) {
        CredentialStore empty(other.file("store"));
        Status opened = empty.open(mode);
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.message.find("was not finished when it was made"), std::string::npos)
            << opened.message;
    }
    CredentialStore finished(other.file("store"));
    EXPECT_TRUE(finished.open(Mode::Create).ok);
}

TEST(CredentialStoreBusy, SavesWaitOutALockHeldLongerThanTheOldTimeout)
{
    // Before, a save gave up after 2 s with "database is locked" while
    // another program held the lock. Now it waits for as long as the lock
    // is held, and says so about once a second.
    TempDir dir;
    CredentialStore store(dir.file("store"));
    std::vector<std::int64_t> waits;
    store.setBusyProgress([&](std::int64_t waitedMs) { waits.push_back(waitedMs); });
    ASSERT_TRUE(store.open().ok);
    hosttest::LockHolder holder(store.databasePath(), 2500);
    ASSERT_TRUE(holder.started());
    Status s = store.save("https://a.example", "alice", SecureString("pw"));
    EXPECT_TRUE(s.ok) << s.message;
    ASSERT_FALSE(waits.empty());
    EXPECT_GE(waits.back(), 2000);
    std::optional<SecureString> back;
    ASSERT_TRUE(store.password("https://a.example", "alice", back).ok);
    EXPECT_TRUE(back && samePassword(*back, "pw"));
}

TEST(SqliteKeptStatement, EachLeaseStartsAfreshAndANestedOneStandsAlone)
{
    // A kept statement left stepped would keep its old snapshot and hold a
    // read open, so that another connection's change went unseen and a
    // checkpoint waited; left bound, it would carry the last value over.
    TempDir dir;
    const std::string path = dir.file("kept.db");
    auto other = hosttest::openDatabase(path);
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_exec(other.get(),
                  "PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    SqliteDatabase db;
    ASSERT_TRUE(db.open(path, 0).ok);
    const char* sql = "SELECT COUNT(*) FROM t WHERE x >= ?1";
    auto count = [&](SqliteStatement& q) { return q.step() == SQLITE_ROW ? q.columnInt64(0) : -1; };
    {
        SqliteStatement outer;
        ASSERT_TRUE(db.prepareKept(sql, outer, "outer").ok);
        ASSERT_TRUE(outer.bindInt64(1, 0));
        ASSERT_EQ(outer.step(), SQLITE_ROW);
        SqliteStatement inner;
        ASSERT_TRUE(db.prepareKept(sql, inner, "inner").ok);
        ASSERT_TRUE(inner.bindInt64(1, 2));
        EXPECT_EQ(count(inner), 0);
        EXPECT_EQ(outer.columnInt64(0), 1);
    }
    ASSERT_EQ(sqlite3_exec(other.get(), "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(
                  other.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
        SQLITE_OK);
    SqliteStatement again;
    ASSERT_TRUE(db.prepareKept(sql, again, "again").ok);
    EXPECT_EQ(count(again), 0) << "the binding of the last lease was kept"; // x >= NULL
    again = SqliteStatement();
    ASSERT_TRUE(db.prepareKept(sql, again, "again").ok);
    ASSERT_TRUE(again.bindInt64(1, 0));
    EXPECT_EQ(count(again), 2) << "the change of another connection was not seen";
}
