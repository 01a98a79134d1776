// SPDX-License-Identifier: LGPL-2.1-or-later
// The pwmanager-store command, run as a separate program on a temporary store.
#include "host/CredentialStore.h"
#include "tests/host/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using hosttest::readFile;
using hosttest::TempDir;
using hosttest::writeFile;
using riscos::Vesk::host::CredentialInfo;
using riscos::Vesk::host::CredentialStore;

namespace {

// The outcome of one run of the tool. A status of -1 means that the tool never started or was
// ended by a signal; as no test expects -1, either one also fails the caller's status check.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Each test gets a fixture, and so a temporary folder, of its own. The "store" folder in it is not
// made here: whether the tool creates it is part of what several tests check. Runs within one test
// share that store, so their order matters.
class StoreToolTest : public ::testing::Test {
protected:
    // maxFileSize: the largest file the tool may write (RLIMIT_FSIZE), so
    // that a write can be made to fail; 0 for no limit.
    ToolRun run(std::vector<std::string> args, const std::string& input = std::string(),
        rlim_t maxFileSize = 0)
    {
        // --store stands before the command and its arguments, so every run works on the test's
        // store and not on the one of the user who runs the tests.
        std::vector<std::string> argv { PWM_STORE_TOOL, "--store", m_dir.file("store") };
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers lead into the strings of argv, so argv must not grow or change between
        // here and the spawn.
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        // The spawn call finds the end of the arguments by this null.
        raw.push_back(nullptr);

        // The input reaches the tool as a file on its standard input. It is therefore never a
        // terminal, which the remove-store test relies on, and a tool that reads it without input
        // given meets the end of the file instead of waiting.
        std::string inputFile = m_dir.file("stdin");
        writeFile(inputFile, input);
        std::string command;
        ToolRun r;
        riscos::GUniqueOutPtr<GError> error;
        // GRefPtr is the alias declared near the end of the class; a member function's body sees
        // the whole class, so the later declaration is enough.
        GRefPtr<GSubprocessLauncher> launcher
            = riscos::adoptGRef(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
                G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
        g_subprocess_launcher_set_stdin_file_path(launcher.get(), inputFile.c_str());
        if (maxFileSize) {
            // The child setup is a plain function pointer, so its lambda can capture nothing and
            // reads the limit from static storage. The value is assigned on a line of its own
            // because a static's initialiser would run for the first call only.
            static rlim_t limit;
            limit = maxFileSize;
            g_subprocess_launcher_set_child_setup(
                launcher.get(),
                [](gpointer) {
                    // A write past the limit then fails with EFBIG instead of a signal.
                    signal(SIGXFSZ, SIG_IGN);
                    // The setup runs in the child between fork and exec, so the test program keeps
                    // its own limits. Both the limit and the ignored signal outlast the exec and
                    // hold for the tool.
                    struct rlimit r = { limit, limit };
                    setrlimit(RLIMIT_FSIZE, &r);
                },
                nullptr, nullptr);
        }
        GRefPtr<GSubprocess> process = riscos::adoptGRef(
            g_subprocess_launcher_spawnv(launcher.get(), raw.data(), error.outPtr()));
        // ADD_FAILURE records the failure without leaving the function, which ASSERT_* can't do in
        // a function that returns a value. The caller then gets the status of -1.
        if (!process) {
            ADD_FAILURE() << error->message;
            return r;
        }
        char* out = nullptr;
        char* err = nullptr;
        // This collects both pipes at once and waits for the tool to end, so a tool that writes
        // much to one of them can't block on a full pipe. Either text may stay null, when the
        // output is not valid UTF-8 for example, and then becomes an empty string below.
        g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, &out, &err, nullptr);
        riscos::GUniquePtr<char> ownOut(out), ownErr(err);
        // The exit status may be asked for only after a normal exit; a tool ended by a signal is
        // reported as -1.
        r.status = g_subprocess_get_if_exited(process.get())
            ? g_subprocess_get_exit_status(process.get())
            : -1;
        r.out = out ? out : "";
        r.err = err ? err : "";
        return r;
    }

    // A row as export writes it, with the times the store holds for it.
    std::string exportedRow(const char* site, const char* user, const char* password)
    {
        // The tool sets the times when it imports, so an expected row can't be a constant. The
        // store is opened here, for reading only, to fetch them; the password comes from the
        // caller. Nothing is quoted, so this works only for fields without commas, quotes or line
        // breaks: bob's "Secret,Beta" would not match its exported form.
        CredentialStore store(m_dir.file("store"));
        std::vector<CredentialInfo> rows;
        // This text and the one at the end can't equal an exported row, so the caller's comparison
        // fails if the store can't be read or has no such entry.
        if (!store.open(CredentialStore::OpenMode::Read).ok || !store.list(rows).ok)
            return "(the store can't be read)";
        // The export's times are the store's divided by 1000 with the remainder dropped: 1234567
        // is written as 1234.
        for (const CredentialInfo& row : rows) {
            if (row.site == site && row.username == user)
                return row.site + "," + row.username + "," + password + ","
                    + std::to_string(row.created / 1000) + "," + std::to_string(row.lastUsed / 1000)
                    + "\r\n";
        }
        return "(no such row)";
    }
    static constexpr const char* kHeader = "url,username,password,timeCreated,timeLastUsed\r\n";

    template <typename T>
    using GRefPtr = riscos::GRefPtr<T>;
    TempDir m_dir;
};

// Two good rows and a bad one. Alice's address has a path, which the store drops; bob's password
// holds a comma and so needs its quotes; carol's row lacks the password field and must be skipped.
const char kCsv[] = "url,username,password\r\n"
                    "https://a.example/login,alice,Secret-Alpha-1\r\n"
                    "https://b.example,bob,\"Secret,Beta\"\r\n"
                    "https://c.example,carol\r\n";

TEST_F(StoreToolTest, ImportListDeleteAndExport)
{
    // "-" reads the CSV from standard input. One skipped row doesn't make the import fail as long
    // as others were taken.
    ToolRun imported = run({ "import", "-" }, kCsv);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("line 4:"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("imported 2 entries, skipped 1 row\n"), std::string::npos)
        << imported.err;

    // Without the flag no password is printed.
    ToolRun listed = run({ "list" });
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("https://a.example\talice\t", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\nhttps://b.example\tbob\t"), std::string::npos) << listed.out;
    EXPECT_TRUE(listed.out.find("Secret") == std::string::npos);
    ToolRun shown = run({ "list", "--show-passwords" });
    EXPECT_EQ(shown.status, 0);
    // The tab before and the line break after show that the password is the last column of its
    // row.
    EXPECT_TRUE(shown.out.find("\tSecret-Alpha-1\n") != std::string::npos);

    ToolRun deleted = run({ "delete", "https://b.example", "bob" });
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    // The same deletion once more proves that the first one removed the entry: there is nothing
    // left to delete, and that is a failure, not a success.
    ToolRun again = run({ "delete", "https://b.example", "bob" });
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("no entry for https://b.example"), std::string::npos) << again.err;

    const std::string file = m_dir.file("export.csv");
    ToolRun exported = run({ "export", file });
    EXPECT_EQ(exported.status, 0) << exported.err;
    struct stat st;
    // Asserted, because st holds nothing usable if stat fails. The mask below drops the file type
    // bits, leaving the permissions: read and write for the owner and nothing for others.
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The whole file is compared, so a leftover row of bob's would show as well. EXPECT_TRUE on
    // the comparison keeps the passwords out of the failure message, where EXPECT_EQ would print
    // both texts.
    EXPECT_TRUE(
        readFile(file) == kHeader + exportedRow("https://a.example", "alice", "Secret-Alpha-1"));
    ToolRun overwrite = run({ "export", file });
    EXPECT_EQ(overwrite.status, 1) << "an existing file is never overwritten";
}

TEST_F(StoreToolTest, ExportThatCannotBeWrittenLeavesNoFile)
{
    // An export of some 200 KiB, against a limit that the store's own small
    // writes when it opens (the shared-memory file of 32 KiB, a page or two
    // of the journal) stay under.
    std::string csv = "url,username,password\n";
    // 100 passwords of 2000 characters are 200,000 bytes, about three times the limit of 65,536
    // below, so the export is stopped when part of it may already be in the file.
    for (int i = 0; i < 100; ++i)
        csv += "https://a.example,user" + std::to_string(i) + "," + std::string(2000, 'x') + "\n";
    // The import runs without a limit; only the export is to fail.
    ASSERT_EQ(run({ "import", "-" }, csv).status, 0);
    const std::string file = m_dir.file("export.csv");
    ToolRun cut = run({ "export", file }, std::string(), 64 * 1024);
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cannot write"), std::string::npos) << cut.err;
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS))
        << "a part of the export was left behind";

    // Nothing blocks the next try.
    ToolRun again = run({ "export", file });
    // Success here also depends on the clean-up, since export refuses a file that exists.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
}

// The whole output is compared: the page address is kept as its site alone, and the site that was
// removed must not appear.
TEST_F(StoreToolTest, NeverSaveList)
{
    EXPECT_EQ(run({ "never-save", "add", "https://a.example/some/page" }).status, 0);
    EXPECT_EQ(run({ "never-save", "add", "https://b.example" }).status, 0);
    EXPECT_EQ(run({ "never-save", "remove", "https://b.example" }).status, 0);
    ToolRun listed = run({ "never-save", "list" });
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "https://a.example\n");
}

TEST_F(StoreToolTest, BadUseAndBadStoresFailWithAMessage)
{
    // Exit status 2 stands for a command line that is wrong in itself, 1 for a proper command that
    // could not be carried out.
    const struct {
        std::vector<std::string> args;
        int status;
    } kCases[] = {
        { {}, 2 },
        { { "frobnicate" }, 2 },
        { { "delete", "only-site" }, 2 },
        { { "list", "--passwords" }, 2 },
        { { "export" }, 2 },
        { { "import", "/nonexistent/file.csv" }, 1 },
    };
    for (const auto& c : kCases) {
        // The first row has no arguments, so args[0] may not be read for it.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.err.empty());
    }

    // The folder is made by hand, as it can't be relied on that one of the runs above made it.
    ASSERT_EQ(g_mkdir_with_parents(m_dir.file("store").c_str(), 0700), 0);
    // 4096 times "x" lacks the header that every SQLite database starts with, so SQLite itself
    // refuses the file, and its message must reach the user.
    writeFile(m_dir.file("store/passwords.sqlite"), std::string(4096, 'x'));
    ToolRun r = run({ "list" });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
}

} // namespace

namespace {

// Two states are tried: no folder at all, and a folder that has its key but no database. "delete"
// is in the list too, because it can only work on entries that exist and so has no reason to make
// a store.
TEST_F(StoreToolTest, ReadCommandsNeverMakeAStore)
{
    // Before, "list" on a folder without a store (or with only its key)
    // made a new, empty database and exited 0.
    const std::vector<std::vector<std::string>> kReads = {
        { "list" },
        { "list", "--show-passwords" },
        { "export", "-" },
        { "check" },
        { "never-save", "list" },
        { "delete", "https://a.example", "alice" },
    };
    // The folder is looked for after each command, so that one that creates it is caught at once
    // and can't change the outcome of the next.
    for (const auto& args : kReads) {
        SCOPED_TRACE(args[0]);
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("there is no store"), std::string::npos) << r.err;
        EXPECT_FALSE(g_file_test(m_dir.file("store").c_str(), G_FILE_TEST_EXISTS));
    }
    // The import makes a full store; removing its database leaves the key file behind. The message
    // must then be a different one, since entries sealed with that key may have been lost.
    ASSERT_EQ(run({ "import", "-" }, kCsv).status, 0);
    ASSERT_EQ(g_unlink(m_dir.file("store/passwords.sqlite").c_str()), 0);
    for (const auto& args : kReads) {
        SCOPED_TRACE(args[0]);
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the key file is there"), std::string::npos) << r.err;
        EXPECT_FALSE(g_file_test(m_dir.file("store/passwords.sqlite").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST_F(StoreToolTest, DamagedEntriesAreNamedSkippedAndCanBeDropped)
{
    // The first import stores alice and bob but skips carol's short row. The second adds her with
    // a password, which makes three entries.
    ASSERT_EQ(run({ "import", "-" }, kCsv).status, 0);
    ASSERT_EQ(
        run({ "import", "-" }, "url,username,password\nhttps://c.example,carol,Secret-C\n").status,
        0);
    auto raw = hosttest::openDatabase(m_dir.file("store/passwords.sqlite"));
    // Bob's sealed data is overwritten with zeros of the same length: the row is still there with
    // its site and user name, and only the contents are wrong.
    ASSERT_EQ(sqlite3_exec(raw.get(),
                  "UPDATE credentials SET sealed = zeroblob(length(sealed)) WHERE username = 'bob'",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closes the test's own connection before the tool opens the database.
    raw.reset();

    // Every other entry still comes out; the damaged one is named, and the
    // exit says that not everything did.
    const std::string file = m_dir.file("export.csv");
    ToolRun exported = run({ "export", file });
    EXPECT_EQ(exported.status, 1);
    EXPECT_NE(exported.err.find("(https://b.example, user bob) is damaged"), std::string::npos)
        << exported.err;
    EXPECT_NE(exported.err.find("exported 2 entries"), std::string::npos) << exported.err;
    // The file is complete but for bob, although the exit status was 1: a caller must not take
    // that status to mean that nothing was exported.
    EXPECT_TRUE(readFile(file)
        == kHeader + exportedRow("https://a.example", "alice", "Secret-Alpha-1")
            + exportedRow("https://c.example", "carol", "Secret-C"));
    ToolRun shown = run({ "list", "--show-passwords" });
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("\tSecret-Alpha-1\n"), std::string::npos);
    EXPECT_NE(shown.out.find("\tSecret-C\n"), std::string::npos);
    EXPECT_NE(shown.err.find("user bob) is damaged"), std::string::npos) << shown.err;

    // Without the flag, check only reports. The entry is still there for the next run, which
    // counts it as deleted.
    ToolRun checked = run({ "check" });
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("user bob) is damaged"), std::string::npos) << checked.err;
    ToolRun dropped = run({ "check", "--drop-damaged" });
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_NE(dropped.err.find("deleted 1 damaged entry\n"), std::string::npos) << dropped.err;
    // A second check shows that the drop lasted, and that the two entries left are good.
    ToolRun sound = run({ "check" });
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(run({ "list" }).status, 0);
}

TEST_F(StoreToolTest, ListingShowsControlCharactersEscaped)
{
    // A page submitted these user names; raw, the first would colour the
    // terminal and the second would forge a row of the listing.
    ASSERT_EQ(run({ "import", "-" },
                  "url,username,password\n"
                  "https://a.example,\"\x1b[31mred\",pw1\n"
                  "https://a.example,\"x\thttps://forged.example\tbob\n\",pw2\n")
                  .status,
        0);
    ToolRun listed = run({ "list" });
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    // The escape character is now the four characters \x1b, so the terminal does not act on it.
    // The tab after "red" is a real one, the end of the column.
    EXPECT_NE(listed.out.find("\\x1b[31mred\t"), std::string::npos) << listed.out;
    // Within the name the tab and the line break are written as \t and \n; only the last tab here
    // is real and ends the column.
    EXPECT_NE(listed.out.find("x\\thttps://forged.example\\tbob\\n\t"), std::string::npos);
    // Two entries give exactly two line breaks. An unescaped one in the second name would make it
    // three.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << "a row was forged";
}

TEST_F(StoreToolTest, NeverSaveSitesAreKeptInTheSiteRuleForm)
{
    EXPECT_EQ(run({ "never-save", "add", "HTTPS://Bank.Example:443/login" }).status, 0);
    ToolRun bad = run({ "never-save", "add", "file:///var/a.html" });
    // A file address has no host, so it counts as wrong use. The exact listing below shows that it
    // was not added either.
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("is not a web address with a host"), std::string::npos) << bad.err;
    ToolRun listed = run({ "never-save", "list" });
    EXPECT_EQ(listed.out, "https://bank.example\n");
}

} // namespace

namespace {

TEST_F(StoreToolTest, UsageErrorsNameTheArgumentAndExit2)
{
    struct Case {
        std::vector<std::string> args;
        const char* named; // what the message must name
    };
    // Each row pairs a command line with the part of the message that tells the user what was
    // wrong. The last has the right number of arguments but a site that can't be read as an
    // address; it too must be refused before any store is touched.
    const Case kCases[] = {
        { {}, "no command given" },
        { { "frobnicate" }, "unknown command \"frobnicate\"" },
        { { "--frob", "list" }, "--frob" },
        { { "list", "--passwords" }, "list: Unknown option --passwords" },
        { { "list", "extra" }, "list: expected no arguments, but got 1 argument (" },
        { { "remove-store", "a", "b" },
            "remove-store: expected no arguments, but got 2 arguments" },
        { { "delete", "only-site" }, "delete: expected SITE USERNAME, but an argument is missing" },
        { { "export" }, "export: expected FILE|-" },
        { { "import", "a", "b" }, "import: expected FILE|-, but got 2 arguments" },
        { { "never-save", "frob", "x" }, "never-save: unknown action \"frob\"" },
        { { "never-save", "add" }, "never-save: expected list, add SITE or remove SITE" },
        { { "delete", "not a site", "u" }, "\"not a site\" is not a web address with a host" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.named);
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Wrong use must leave no trace: the store's folder is not made.
        EXPECT_FALSE(g_file_test(m_dir.file("store").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST_F(StoreToolTest, EveryCommandHasItsOwnHelpAndTheToolAVersion)
{
    struct Case {
        const char* command;
        const char* says;
    };
    // The table serves twice: each command's own help must contain its text, and the general help
    // must list every one of the commands.
    const Case kCases[] = {
        { "where", "folder" },
        { "list", "--show-passwords" },
        { "delete", "SITE USERNAME" },
        { "check", "--drop-damaged" },
        { "export", "never overwritten" },
        { "import", "KeePassXC" },
        { "never-save", "add SITE" },
        { "remove-store", "--yes" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        // Help that was asked for is a result, so it goes to standard output with status 0, unlike
        // the usage errors.
        ToolRun r = run({ c.command, "--help" });
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    ToolRun all = run({ "--help" });
    EXPECT_EQ(all.status, 0);
    // The two spaces are the indent of the command list, so a command's name inside a sentence is
    // not enough.
    for (const Case& c : kCases)
        EXPECT_NE(all.out.find(std::string("  ") + c.command), std::string::npos) << c.command;
    ToolRun version = run({ "--version" });
    EXPECT_EQ(version.status, 0);
    // Only the name in front is checked, so the test needn't change with each version.
    EXPECT_EQ(version.out.rfind("pwmanager-store ", 0), 0u) << version.out;
    EXPECT_FALSE(g_file_test(m_dir.file("store").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(StoreToolTest, FailuresExit1)
{
    // Removing a site that is not on the list used to exit 0; an import in
    // which every row was skipped too.
    ASSERT_EQ(run({ "never-save", "add", "https://a.example" }).status, 0);
    // The address is a proper one, so this is not wrong use (2) but a command that found nothing
    // to do (1).
    ToolRun missing = run({ "never-save", "remove", "https://b.example" });
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(
        missing.err.find("https://b.example is not on the never-save list"), std::string::npos)
        << missing.err;
    // The first row has a realm and so belongs to HTTP authentication; the second has none, but
    // its address is that of an app. Each counts under its own reason, and the two reasons add up
    // to the 2 rows skipped.
    ToolRun nothing = run({ "import", "-" },
        "url,username,password,httpRealm\nhttps://a.example,u,p,Realm\nandroid://x@com.app/"
        ",u,p,\n");
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("skipped 2 rows (1 of HTTP authentication, 1 not a web login)"),
        std::string::npos)
        << nothing.err;
    EXPECT_NE(nothing.err.find("nothing could be imported"), std::string::npos) << nothing.err;
}

} // namespace

namespace {

TEST_F(StoreToolTest, RemoveStoreAsksFirstAndRemovesEverything)
{
    ASSERT_EQ(run({ "import", "-" }, kCsv).status, 0);
    // Not on a terminal, and without --yes: nothing happens.
    ToolRun asked = run({ "remove-store" }, "y\n");
    // Standard input is a file here, so the "y" in it must not pass for a person's answer.
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("give --yes"), std::string::npos) << asked.err;
    EXPECT_TRUE(g_file_test(m_dir.file("store/passwords.sqlite").c_str(), G_FILE_TEST_EXISTS));

    ToolRun removed = run({ "remove-store", "--yes" });
    EXPECT_EQ(removed.status, 0) << removed.err;
    // The number of files is left open, but not that of the keys: this store has none in the
    // keyring.
    EXPECT_NE(removed.err.find(" files, 0 keys from the keyring\n"), std::string::npos)
        << removed.err;
    // With nothing foreign in it, the folder itself goes too.
    EXPECT_FALSE(g_file_test(m_dir.file("store").c_str(), G_FILE_TEST_EXISTS));
    // A store is made there again.
    ASSERT_EQ(run({ "import", "-" }, kCsv).status, 0);
    ToolRun listed = run({ "list" });
    EXPECT_NE(listed.out.find("https://a.example\talice"), std::string::npos);

    // Other files in the folder stay, and so does the folder.
    writeFile(m_dir.file("store/notes.txt"), "mine");
    removed = run({ "remove-store", "--yes" });
    EXPECT_EQ(removed.status, 0) << removed.err;
    // A file that is not the store's keeps the folder in place, yet the database must still be
    // gone.
    EXPECT_NE(removed.err.find("the folder is kept"), std::string::npos) << removed.err;
    EXPECT_EQ(readFile(m_dir.file("store/notes.txt")), "mine");
    EXPECT_FALSE(g_file_test(m_dir.file("store/passwords.sqlite").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(StoreToolTest, ImportWaitsOutAnotherProgramsWrite)
{
    // Before, an import gave up after SQLite's 2 s timeout, importing
    // nothing, while a browser held the lock for a save.
    ASSERT_EQ(run({ "never-save", "add", "https://n.example" }).status, 0);
    // The never-save run above is needed first: it makes the database that is locked here.
    hosttest::LockHolder holder(m_dir.file("store/passwords.sqlite"), 2500);
    // Without the lock the import would succeed at once and the test would prove nothing.
    ASSERT_TRUE(holder.started());
    ToolRun imported = run({ "import", "-" }, kCsv);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find("imported 2 entries"), std::string::npos) << imported.err;
}

// Runs a shell script in a mount namespace of its own (unshare -m), which
// needs root: mounting in it changes nothing outside. Exit 77 from the
// script, or no namespace, skips the test.
struct IsolatedRun {
    // Stays -1 if the script could not be started or was ended by a signal.
    int code = -1;
    std::string out, err;
    std::string skipped; // why the test is skipped, when it is
};

// The caller must look at skipped before it checks anything else: when it is set, the other fields
// say nothing about the tool.
IsolatedRun runIsolated(const std::string& script)
{
    IsolatedRun r;
    int status = -1;
    riscos::GUniqueOutPtr<GError> error;
    const char* argv[] = { "unshare", "-m", "sh", "-c", script.c_str(), nullptr };
    char* outText = nullptr;
    char* errText = nullptr;
    // A system without unshare skips the test instead of failing it.
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
            nullptr, &outText, &errText, &status, error.outPtr())) {
        r.skipped = "unshare can't be run";
        return r;
    }
    riscos::GUniquePtr<char> ownOut(outText), ownErr(errText);
    // g_spawn_sync gives a wait status, not an exit code, so it has to be taken apart first.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = outText ? outText : "";
    r.err = errText ? errText : "";
    // 77 means that the mount failed, 78 that the file system is not in the state the test needs.
    // Status 1 is also the tool's own failure status, so it only counts as a skip if unshare is
    // named in the error output; otherwise a failing tool would go unnoticed.
    if (r.code == 77 || r.code == 78 || (r.code == 1 && r.err.find("unshare") != std::string::npos))
        r.skipped = "no mount of our own here: " + r.err;
    return r;
}

TEST_F(StoreToolTest, StoreOnAReadOnlyFileSystemCanBeListedAndExported)
{
    // Every open used to write, so nothing could be read from a read-only
    // file system. The store's folder is mounted read-only by a bind mount.
    ASSERT_EQ(run({ "import", "-" }, kCsv).status, 0);
    const std::string readOnly = m_dir.file("ro");
    ASSERT_EQ(g_mkdir_with_parents(readOnly.c_str(), 0700), 0);
    // A bind mount becomes read-only only by the second mount, the remount. The touch is a probe:
    // it has to fail, and if it succeeds the script ends with 78. The status of the last line is
    // that of the export, or of the list if that failed already.
    const std::string script = "mount --bind '" + m_dir.file("store") + "' '" + readOnly
        + "' && mount -o remount,bind,ro '" + readOnly + "' || exit 77; touch '" + readOnly
        + "/x' 2>/dev/null && exit 78; '" + PWM_STORE_TOOL + "' --store '" + readOnly
        + "' list --show-passwords && '" + PWM_STORE_TOOL + "' --store '" + readOnly + "' export -";
    IsolatedRun r = runIsolated(script);
    if (!r.skipped.empty())
        GTEST_SKIP() << r.skipped;
    EXPECT_EQ(r.code, 0) << r.err;
    // Both commands write to the same output: the row with tabs is from list, the one with commas
    // from export.
    EXPECT_NE(r.out.find("https://a.example\talice\t"), std::string::npos);
    EXPECT_NE(r.out.find("https://a.example,alice,Secret-Alpha-1"), std::string::npos);
}

TEST_F(StoreToolTest, StoreOnAFullDiskCanBeListedAndExported)
{
    // Before, reading a store on a full disk failed with "disk I/O error":
    // SQLite could not grow the file it shares with other readers. The store
    // is made on a small tmpfs, which is then filled up.
    const std::string mountPoint = m_dir.file("full");
    ASSERT_EQ(g_mkdir_with_parents(mountPoint.c_str(), 0700), 0);
    // Ends in a space, so that a command can be put straight after it.
    const std::string tool
        = std::string("'") + PWM_STORE_TOOL + "' --store '" + mountPoint + "/store' ";
    // The import comes before the filling, while there is room. Its failure gives 3, which is no
    // skip status and so fails the test. dd is meant to run out of space, so its status is
    // ignored; the echo then checks that not even two more bytes fit.
    const std::string script = "mount -t tmpfs -o size=512k tmpfs '" + mountPoint + "' || exit 77; "
        + tool + "import - < '" + m_dir.file("csv") + "' || exit 3; dd if=/dev/zero of='"
        + mountPoint + "/filler' bs=4k 2>/dev/null; echo y > '" + mountPoint
        + "/y' 2>/dev/null && exit 78; " + tool + "list && " + tool + "export -";
    // The script reads this file when it runs, so it must be written before then. It lies outside
    // the small file system and takes no room there.
    writeFile(m_dir.file("csv"), kCsv);
    IsolatedRun r = runIsolated(script);
    if (!r.skipped.empty())
        GTEST_SKIP() << r.skipped;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("https://a.example\talice\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("https://a.example,alice,Secret-Alpha-1"), std::string::npos);
}

} // namespace

namespace {

// "generate" needs no store and makes none; its password is the one line
// on standard output, new each time, and follows the rules given.
TEST_F(StoreToolTest, GeneratePrintsANewPasswordThatFollowsTheRules)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::size_t length; // of the line printed; 0: nothing printed
        const char* from; // every character one of these; null: any
        const char* says; // on standard error; null: nothing
    };
    // Two lengths can be worked out. A digit is worth about 3.32 bits, so 30 digits give 99.7 and
    // 31 are the first to reach 100. With a, b and the capitals there are 28 characters of about
    // 4.81 bits each; 12 of them give 57.7, reported as 57. An unknown rule is named but does not
    // stop the rest from being followed, while rules that can't be met print no password.
    const Case kCases[] = {
        { { "generate" }, 0, 20, nullptr, nullptr },
        { { "generate", "--length", "32" }, 0, 32, nullptr, nullptr },
        { { "generate", "--rules", "required: digit; maxlength: 40" }, 0, 31, "0123456789",
            nullptr },
        { { "generate", "--rules=allowed: [ab]; required: upper", "-l", "12" }, 0, 12,
            "abABCDEFGHIJKLMNOPQRSTUVWXYZ", "57 bits" },
        { { "generate", "--rules", "allowed: lower; maxlength: 8" }, 0, 8,
            "abcdefghijklmnopqrstuvwxyz", "bits" },
        { { "generate", "--rules", "frob: 2; minlength: 24" }, 0, 24, nullptr, "unknown rule" },
        { { "generate", "--rules", "minlength: 30; maxlength: 10" }, 1, 0, nullptr,
            "can't be met" },
        { { "generate", "--rules", "maxlength: 10", "--length", "12" }, 1, 0, nullptr, "not 12" },
        { { "generate", "--length", "-1" }, 2, 0, nullptr, "--length" },
        { { "generate", "--length", "x" }, 2, 0, nullptr, "generate:" },
        { { "generate", "extra" }, 2, 0, nullptr, "no arguments" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.back());
        ToolRun first = run(c.args);
        EXPECT_EQ(first.status, c.status) << first.err;
        if (c.says) {
            EXPECT_NE(first.err.find(c.says), std::string::npos) << first.err;
        } else {
            // Without a remark to make, standard error must stay empty.
            EXPECT_EQ(first.err, "");
        }
        // A failed run must leave standard output empty, so that a script can't take a message for
        // a password.
        if (!c.length) {
            EXPECT_EQ(first.out, "");
            continue;
        }
        // The password and one line break. Asserted, because the lines below take the text apart
        // by this length.
        ASSERT_EQ(first.out.size(), c.length + 1);
        EXPECT_EQ(first.out.back(), '\n');
        const std::string password = first.out.substr(0, c.length);
        if (c.from) {
            EXPECT_EQ(password.find_first_not_of(c.from), std::string::npos);
        }
        EXPECT_EQ(password.find_first_of(" \t\r\n"), std::string::npos);
        // A second run must give another password. Even eight lower-case letters allow some 100
        // billion, so two equal ones by chance are not to be expected.
        EXPECT_NE(run(c.args).out, first.out);
    }
    ToolRun help = run({ "generate", "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--rules"), std::string::npos) << help.out;
    EXPECT_NE(run({ "--help" }).out.find("  generate"), std::string::npos);
    EXPECT_FALSE(g_file_test(m_dir.file("store").c_str(), G_FILE_TEST_EXISTS));
}

} // namespace
