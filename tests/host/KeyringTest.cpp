// SPDX-License-Identifier: LGPL-2.1-or-later
// The store's key in a real keyring: gnome-keyring-daemon on the private
// session bus of dbus-run-session (CTest runs this program under it), with
// its keyrings in a temporary folder, started and stopped by the suite.
#include "host/CredentialStore.h"
#include "host/StoreWriter.h"
#include "tests/host/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <csignal>
#include <cstring>

using namespace riscos::Vesk::host;
using hosttest::TempDir;
using riscos::SecureString;

namespace {

template <typename T>
using GRefPtr = riscos::GRefPtr<T>;
using riscos::adoptGRef;
using riscos::GUniqueOutPtr;

// The lengths are compared first, so memcmp() never reads past the shorter of the two, and the
// SecureString needs no terminating null.
bool samePassword(const SecureString& a, const char* b)
{
    return a.length() == std::strlen(b) && std::memcmp(a.data(), b, a.length()) == 0;
}

bool exists(const std::string& path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// One daemon and its home folder serve the whole suite through the static members, while m_dir is
// new for each test. Keys left in the keyring by one test therefore stay there for the next, and
// the tests are kept apart by the folders of their stores.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Each early return leaves s_ready false, and SetUp() then skips the tests instead of
        // failing them. Only the first 8 characters are compared, so an address such as
        // "disabled:" counts as no bus.
        const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        riscos::GUniquePtr<char> daemon(g_find_program_in_path("gnome-keyring-daemon"));
        if (!bus || !std::strncmp(bus, "disabled", 8) || !daemon)
            return;
        s_home = new TempDir;
        // Set before the daemon is started, because a child process gets a copy of the environment
        // as it is at that moment.
        g_setenv("XDG_DATA_HOME", s_home->path().c_str(), TRUE);
        g_setenv("XDG_RUNTIME_DIR", s_home->path().c_str(), TRUE);
        GUniqueOutPtr<GError> error;
        // Staying in the foreground keeps the daemon a direct child, so the signal and the wait in
        // TearDownTestSuite() reach the right process. The pipe is for the password below.
        s_daemon = g_subprocess_new(G_SUBPROCESS_FLAGS_STDIN_PIPE, error.outPtr(),
            "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr);
        if (!s_daemon)
            return;
        // --unlock reads the login keyring's password from its input.
        GOutputStream* input = g_subprocess_get_stdin_pipe(s_daemon); // transfer none
        // 13 is the 12 characters of the password and the newline. Closing the stream afterwards
        // gives the daemon the end of its input.
        g_output_stream_write_all(input, "keyring-test\n", 13, nullptr, nullptr, nullptr);
        g_output_stream_close(input, nullptr, nullptr);
        // Ready once the service has a default collection to store into.
        for (int i = 0; i < 100 && !s_ready; ++i) {
            // At most 100 rounds of 50 ms, so about 5 seconds of sleep besides the time the calls
            // take. A round that finds no service is simply tried again.
            g_usleep(50000);
            GUniqueOutPtr<GError> e;
            GRefPtr<SecretService> service = adoptGRef(
                secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, e.outPtr()));
            if (!service)
                continue;
            GRefPtr<SecretCollection> collection
                = adoptGRef(secret_collection_for_alias_sync(service.get(),
                    SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
            // The alias gives null as long as there is no default collection, and the loop goes on
            // until there is one.
            s_ready = static_cast<bool>(collection);
        }
    }

    static void TearDownTestSuite()
    {
        // The daemon is ended and waited for before its home folder is deleted, so it can't be
        // writing there meanwhile. When the suite was skipped both pointers may be null, and
        // deleting a null pointer does nothing.
        if (s_daemon) {
            g_subprocess_send_signal(s_daemon, SIGTERM);
            g_subprocess_wait(s_daemon, nullptr, nullptr);
            g_object_unref(s_daemon);
            s_daemon = nullptr;
        }
        delete s_home;
        s_home = nullptr;
    }

    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test's body from running.
        if (!s_ready)
            GTEST_SKIP() << "no gnome-keyring-daemon on a private session bus";
    }

    // Runs the store tool with the given session bus address.
    int runTool(const std::vector<std::string>& args, const char* bus, std::string& err)
    {
        // Returns the tool's exit status, or -1 when it couldn't be started. Its error output goes
        // to err and its standard output is discarded.
        const std::string folder = m_dir.file("store");
        // The vector only borrows its strings, from folder and args, which both outlive the spawn.
        // The null added at the end marks where the arguments stop.
        std::vector<const char*> argv { PWM_STORE_TOOL, "--store", folder.c_str() };
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GRefPtr<GSubprocessLauncher> launcher
            = adoptGRef(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
                G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
        // Changes the address for the child alone. This process keeps its connection, so a test
        // can cut the tool off from the keyring and still look into the keyring itself.
        g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", bus, TRUE);
        GUniqueOutPtr<GError> error;
        GRefPtr<GSubprocess> process = adoptGRef(g_subprocess_launcher_spawnv(
            launcher.get(), const_cast<const char* const*>(argv.data()), error.outPtr()));
        if (!process)
            return -1;
        char* text = nullptr;
        // Reads the error output to its end and waits for the tool to finish, which has to come
        // before its exit status is asked for.
        g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, nullptr, &text, nullptr);
        riscos::GUniquePtr<char> owned(text);
        // The text stays null when the communication fails, and a std::string can't be made from a
        // null pointer.
        err = text ? text : "";
        return g_subprocess_get_exit_status(process.get());
    }

    static GSubprocess* s_daemon;
    static TempDir* s_home;
    // True only once the daemon has answered with a default collection. It is the one condition
    // SetUp() looks at.
    static bool s_ready;
    TempDir m_dir;
};

GSubprocess* KeyringTest::s_daemon = nullptr;
TempDir* KeyringTest::s_home = nullptr;
bool KeyringTest::s_ready = false;

TEST_F(KeyringTest, NewStoreKeepsItsKeyInTheKeyringOnly)
{
    {
        // The block closes this store before the next ones open, so they have to get the key from
        // the keyring and not from an object still in memory.
        CredentialStore store(m_dir.file("store"));
        Status s = store.open();
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(store.keyInKeyring());
        EXPECT_FALSE(exists(store.keyPath())) << "a key file remains after first use";
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw-a")).ok);
    }
    // Both modes must find the key in the keyring, and neither may leave a key file behind.
    for (auto mode : { CredentialStore::OpenMode::Read, CredentialStore::OpenMode::Write }) {
        CredentialStore again(m_dir.file("store"));
        Status s = again.open(mode);
        ASSERT_TRUE(s.ok) << s.message;
        std::optional<SecureString> p;
        ASSERT_TRUE(again.password("https://a.example", "alice", p).ok);
        ASSERT_TRUE(p);
        EXPECT_TRUE(samePassword(*p, "pw-a"));
        EXPECT_FALSE(exists(again.keyPath()));
    }
}

TEST_F(KeyringTest, KeyFileIsMovedIntoTheKeyringAndRemovedAfterReadBack)
{
    const std::string folder = m_dir.file("store");
    std::string fileKey;
    {
        CredentialStore store(folder);
        // Comes before open(), which is where the key's place is decided. This makes a store with
        // a key file even though a keyring is available.
        store.setUseKeyring(false);
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw-a")).ok);
        fileKey = hosttest::readFile(store.keyPath());
        ASSERT_EQ(fileKey.size(), 32u);
    }
    {
        // Reading moves nothing.
        CredentialStore reader(folder);
        ASSERT_TRUE(reader.open(CredentialStore::OpenMode::Read).ok);
        EXPECT_FALSE(reader.keyInKeyring());
        EXPECT_TRUE(exists(reader.keyPath()));
    }
    CredentialStore store(folder);
    // The same folder, now opened for writing with the keyring allowed: this is the open that
    // moves the key and deletes the file.
    Status s = store.open();
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(store.keyInKeyring());
    EXPECT_FALSE(exists(store.keyPath()));
    std::optional<SecureString> p;
    // Reading a password saved before the move shows that the keyring got the same key, as a fresh
    // one couldn't decrypt it.
    ASSERT_TRUE(store.password("https://a.example", "alice", p).ok);
    ASSERT_TRUE(p);
    EXPECT_TRUE(samePassword(*p, "pw-a"));

    // The store's folder can move: the keyring's item is found by the
    // store, not by its folder.
    const std::string moved = m_dir.file("moved");
    ASSERT_EQ(g_rename(folder.c_str(), moved.c_str()), 0);
    CredentialStore elsewhere(moved);
    s = elsewhere.open();
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(elsewhere.password("https://a.example", "alice", p).ok && p);
}

TEST_F(KeyringTest, WriterKeepsTheKeyWhereItsStoreDoes)
{
    // A browser that keeps its key in the file: the writer thread's own
    // connection must not move it into the keyring behind the browser's back.
    CredentialStore store(m_dir.file("store"));
    store.setUseKeyring(false);
    ASSERT_TRUE(store.open().ok);
    store.writer().save("https://a.example", "alice", SecureString("pw-a"));
    // The save is done on the writer's thread, so the test waits for it here before it looks at
    // the key file and reads the password back.
    ASSERT_TRUE(store.writer().flush());
    EXPECT_TRUE(exists(store.keyPath()));
    std::optional<SecureString> p;
    ASSERT_TRUE(store.password("https://a.example", "alice", p).ok);
    EXPECT_TRUE(p && samePassword(*p, "pw-a"));
}

TEST_F(KeyringTest, StoreWhoseKeyIsInAnUnreachableKeyringFailsAndMakesNoKey)
{
    {
        CredentialStore store(m_dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.keyInKeyring());
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw-a")).ok);
    }
    std::string err;
    // One command that reads and one that writes. Neither may fall back to making a key, since a
    // new key couldn't read what is already in the database.
    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "list" }, std::vector<std::string> { "import", "-" } }) {
        SCOPED_TRACE(args[0]);
        // "disabled:" names no transport that GLib knows, so the connection fails at once and the
        // tool sees no keyring at all.
        EXPECT_EQ(runTool(args, "disabled:", err), 1);
        EXPECT_NE(err.find("is in the keyring, which can't be reached"), std::string::npos) << err;
        EXPECT_FALSE(exists(m_dir.file("store/passwords.key"))) << "a new key was made";
    }
    // Here the keyring is running but the store is told not to use it. The outcome must be the
    // same: an error that says where the key is, and no key file.
    CredentialStore noKeyring(m_dir.file("store"));
    noKeyring.setUseKeyring(false);
    Status s = noKeyring.open();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("is in the keyring"), std::string::npos) << s.message;
    EXPECT_FALSE(exists(m_dir.file("store/passwords.key")));
    // With the keyring, the tool works.
    EXPECT_EQ(runTool({ "list" }, g_getenv("DBUS_SESSION_BUS_ADDRESS"), err), 0) << err;
}

TEST_F(KeyringTest, DatabaseMissingBesideAKeyInTheKeyringIsRefused)
{
    {
        CredentialStore store(m_dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.keyInKeyring());
    }
    // Only the database goes and the folder stays. Opening must then fail rather than start an
    // empty database, unlike the case below where the whole folder was deleted.
    ASSERT_EQ(g_unlink(m_dir.file("store/passwords.sqlite").c_str()), 0);
    CredentialStore store(m_dir.file("store"));
    Status s = store.open();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(
        s.message.find("the keyring holds the key of a store in this folder"), std::string::npos)
        << s.message;
    EXPECT_FALSE(exists(m_dir.file("store/passwords.sqlite")));
}

// The store keys the keyring holds for a folder.
std::size_t keysForFolder(const std::string& folder)
{
    // Names only the folder attribute, so an item matches whatever other attributes it has, and
    // several keys for one folder are all counted. The entry with the null name ends the list.
    static const SecretSchema kAnySchema = {
        "org.vesk.PasswordManager.StoreKey",
        SECRET_SCHEMA_NONE,
        { { "folder", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    // Resolves links so that the text equals the path stored with the key. realpath() gives null
    // for a folder that no longer exists, as after remove-store, and the path is then used as it
    // was passed in.
    riscos::GUniquePtr<char> real(realpath(folder.c_str(), nullptr));
    GUniqueOutPtr<GError> error;
    // The service's own search: secret_password_search_sync() leaks here.
    GRefPtr<SecretService> service
        = adoptGRef(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.outPtr()));
    if (!service)
        return 0;
    // Made without functions to free keys or values, because the table only borrows its strings.
    // They have to live until the search is done.
    GRefPtr<GHashTable> attributes
        = adoptGRef(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr));
    g_hash_table_insert(attributes.get(), const_cast<char*>("folder"),
        const_cast<char*>(real ? real.get() : folder.c_str()));
    // Without SECRET_SEARCH_ALL the search would stop at one match, and the test that expects 2
    // keys couldn't tell them from 1.
    GList* items = secret_service_search_sync(
        service.get(), &kAnySchema, attributes.get(), SECRET_SEARCH_ALL, nullptr, error.outPtr());
    const std::size_t count = g_list_length(items);
    // The caller owns both the list and a reference to each item. With no match the list is null,
    // which counts as 0 and is fine to free.
    g_list_free_full(items, g_object_unref);
    return count;
}

TEST_F(KeyringTest, FolderDeletedWithItsKeyInTheKeyringIsMadeAgainAndRemovedWithTheTool)
{
    // Before, a store folder deleted while its key was in the keyring could
    // not be made again, and nothing removed the keyring's item.
    const std::string folder = m_dir.file("store");
    {
        CredentialStore store(folder);
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.keyInKeyring());
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw-a")).ok);
    }
    ASSERT_EQ(keysForFolder(folder), 1u);
    // Deletes the folder behind the keyring's back: the item counted just above stays there
    // without its database.
    hosttest::removeTree(folder);
    {
        CredentialStore store(folder);
        Status s = store.open();
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(store.keyInKeyring());
        // The open succeeds, yet it must mention the leftover key, and do so exactly once.
        ASSERT_EQ(store.warnings().size(), 1u);
        EXPECT_NE(
            store.warnings()[0].find("still holds the key of an earlier store"), std::string::npos)
            << store.warnings()[0];
        ASSERT_TRUE(store.save("https://b.example", "bob", SecureString("pw-b")).ok);
    }
    // The old key is kept (a backup of that database needs it) beside the new.
    EXPECT_EQ(keysForFolder(folder), 2u);

    std::string err;
    const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // One run removes both keys, the old store's and the new one's, together with the folder.
    EXPECT_EQ(runTool({ "remove-store", "--yes" }, bus, err), 0) << err;
    EXPECT_NE(err.find("2 keys from the keyring"), std::string::npos) << err;
    EXPECT_EQ(keysForFolder(folder), 0u);
    EXPECT_FALSE(exists(folder));
    // And a store is made there again as new, with no warning.
    CredentialStore store(folder);
    ASSERT_TRUE(store.open().ok);
    EXPECT_TRUE(store.warnings().empty());
}

TEST_F(KeyringTest, StoreWhoseKeyIsInAnUnreachableKeyringIsNotRemoved)
{
    {
        CredentialStore store(m_dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.keyInKeyring());
    }
    std::string err;
    // The confirmation is given, so the refusal can only come from the keyring being out of reach.
    // Deleting the database alone would leave its key behind in the keyring.
    EXPECT_EQ(runTool({ "remove-store", "--yes" }, "disabled:", err), 1);
    EXPECT_NE(err.find("nothing was removed"), std::string::npos) << err;
    EXPECT_TRUE(exists(m_dir.file("store/passwords.sqlite")));
    // Counted over this process's own connection, which still reaches the keyring that the tool
    // couldn't.
    EXPECT_EQ(keysForFolder(m_dir.file("store")), 1u);
}

// Last: the keyring stays locked afterwards (unlocking asks the user).
TEST_F(KeyringTest, LockedKeyringIsAClearErrorNeverANewKey)
{
    {
        CredentialStore store(m_dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        ASSERT_TRUE(store.keyInKeyring());
        ASSERT_TRUE(store.save("https://a.example", "alice", SecureString("pw-a")).ok);
    }
    GUniqueOutPtr<GError> error;
    GRefPtr<SecretService> service
        = adoptGRef(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.outPtr()));
    ASSERT_TRUE(service);
    GRefPtr<SecretCollection> collection = adoptGRef(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
    ASSERT_TRUE(collection);
    // A list of one node on the stack: the data, then no next and no previous. It holds no
    // reference of its own, so there is nothing to free.
    GList objects = { collection.get(), nullptr, nullptr };
    // The call returns how many objects were locked. Anything but 1 means the keyring is still
    // open, and the checks below would prove nothing.
    ASSERT_EQ(
        secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, error.outPtr()), 1)
        << (error ? error->message : "");

    CredentialStore store(m_dir.file("store"));
    Status s = store.open();
    EXPECT_FALSE(s.ok);
    // A locked keyring can be reached but won't give up the key, so its message differs from the
    // one for a keyring that can't be reached.
    EXPECT_NE(s.message.find("is locked"), std::string::npos) << s.message;
    EXPECT_FALSE(exists(m_dir.file("store/passwords.key"))) << "a new key was made";
}

} // namespace
