// SPDX-License-Identifier: LGPL-2.1-or-later
// The C interface's store calls for a settings page: list, remove, export and
// import, each run in a thread while the main loop goes on, with their
// failures as GErrors.
#include "host/gobject/pw-manager.h"
#include "shared/GRefPtr.h"
#include "tests/host/TempDir.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>

namespace {

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniquePtr;

// Runs the main loop until the call's callback has its result; the loop
// turning while the call works is what a window needs.
struct Waiter {
    // Holds a reference of its own, because the callback's result would otherwise be gone by the
    // time the test calls the matching _finish function.
    GRefPtr<GAsyncResult> result;
    unsigned turns = 0;

    // The user data has to be the address of a Waiter. It sits on the caller's stack, so the
    // caller keeps it in scope until wait() has returned.
    static void done(GObject*, GAsyncResult* result, gpointer data)
    {
        static_cast<Waiter*>(data)->result = GRefPtr<GAsyncResult>(result);
    }
    GAsyncResult* wait()
    {
        // Twenty seconds in microseconds (20 * 1,000,000), on the monotonic clock so that a change
        // of the system time can't shorten or stretch it.
        const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (!result && g_get_monotonic_time() < deadline) {
            // TRUE sleeps until a source is ready, so waiting doesn't spin the processor.
            g_main_context_iteration(nullptr, TRUE);
            ++turns;
        }
        // The Waiter still owns the result, and it is null when the deadline passed first.
        return result.get();
    }
};

class GObjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GError* error = nullptr;
        // Every test starts from its own empty store, as the fixture and its folder are made anew
        // for each one.
        m_manager = adoptGRef(pw_manager_manager_new(m_dir.file("store").c_str(), &error));
        ASSERT_TRUE(m_manager) << error->message;
    }

    // Joins the rows as "site user;" in the order they arrive, so one string comparison checks
    // content, order and number together. An empty store gives "", and a failure gives text
    // starting with "error: ", which matches no expected list.
    std::string list()
    {
        Waiter w;
        pw_manager_manager_list_async(m_manager.get(), nullptr, Waiter::done, &w);
        GUniquePtr<GError> error;
        GError* e = nullptr;
        GPtrArray* rows = pw_manager_manager_list_finish(m_manager.get(), w.wait(), &e);
        error.reset(e);
        if (!rows)
            return std::string("error: ") + error->message;
        std::string out;
        for (guint i = 0; i < rows->len; ++i) {
            auto* row = static_cast<PwManagerCredential*>(g_ptr_array_index(rows, i));
            out += std::string(pw_manager_credential_get_site(row)) + " "
                + pw_manager_credential_get_username(row) + ";";
            // Holds for imported rows too, although the CSV in these tests has no column with
            // times.
            EXPECT_GT(pw_manager_credential_get_created(row), 0);
        }
        g_ptr_array_unref(rows);
        return out;
    }

    // The count of a finished import or export, or -1 and the error's code.
    int transfer(bool import, const std::string& path, int* code = nullptr)
    {
        Waiter w;
        (import ? pw_manager_manager_import_async : pw_manager_manager_export_async)(
            m_manager.get(), path.c_str(), nullptr, Waiter::done, &w);
        guint count = 0;
        GError* e = nullptr;
        // The flag that chose the _async function chooses the _finish function as well, since the
        // two must belong to the same operation.
        gboolean ok
            = (import ? pw_manager_manager_import_finish : pw_manager_manager_export_finish)(
                m_manager.get(), w.wait(), &count, &e);
        GUniquePtr<GError> error(e);
        if (!ok) {
            // The domain is checked before the code is handed out, because a code has a meaning
            // only within its domain.
            EXPECT_EQ(error->domain, PW_MANAGER_ERROR);
            if (code)
                *code = error->code;
            return -1;
        }
        return static_cast<int>(count);
    }

    // Returns -1 when the row was removed and the error's code otherwise, so -1 is the good result
    // here while transfer() uses it for failure.
    int remove(const char* site, const char* user)
    {
        Waiter w;
        pw_manager_manager_remove_async(m_manager.get(), site, user, nullptr, Waiter::done, &w);
        GError* e = nullptr;
        gboolean ok = pw_manager_manager_remove_finish(m_manager.get(), w.wait(), &e);
        GUniquePtr<GError> error(e);
        return ok ? -1 : error->code;
    }

    hosttest::TempDir m_dir;
    // Declared after m_dir, so it is released first and the manager's reference is gone before the
    // folder's object is destroyed.
    GRefPtr<PwManagerManager> m_manager;
};

TEST_F(GObjectStoreTest, ImportListRemoveExport)
{
    const std::string csv = m_dir.file("in.csv");
    // The rows are out of order, one URL has a path and one isn't a web address. Two of the three
    // are imported, "/login" is dropped from bob's site, and alice is listed first.
    ASSERT_TRUE(g_file_set_contents(csv.c_str(),
        "url,username,password\nhttps://b.example/login,bob,pw1\nhttps://a.example,alice,pw2\n"
        "ftp://c.example,carol,pw3\n",
        -1, nullptr));
    EXPECT_EQ(list(), "");
    EXPECT_EQ(transfer(true, csv), 2);
    EXPECT_EQ(list(), "https://a.example alice;https://b.example bob;");

    EXPECT_EQ(remove("https://b.example", "bob"), -1);
    // Removing the same row twice shows that a missing row is reported as an error, not passed
    // over as a success.
    EXPECT_EQ(remove("https://b.example", "bob"), PW_MANAGER_ERROR_NOT_FOUND);
    EXPECT_EQ(list(), "https://a.example alice;");

    const std::string out = m_dir.file("out.csv");
    EXPECT_EQ(transfer(false, out), 1);
    GStatBuf st;
    ASSERT_EQ(g_stat(out.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // as the exported file holds passwords in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The export keeps the row's times, in the columns other managers use.
    const std::string exported = hosttest::readFile(out);
    // rfind() with position 0 can match only at the start, so this is a "starts with" test. The
    // text ends at the comma after pw2 because the times that follow differ from run to run.
    EXPECT_EQ(exported.rfind("url,username,password,timeCreated,timeLastUsed\r\n"
                             "https://a.example,alice,pw2,",
                  0),
        0u)
        << exported;
}

TEST_F(GObjectStoreTest, FailuresAreErrors)
{
    struct Case {
        bool import;
        std::string path;
        int code;
    };
    const std::string existing = m_dir.file("existing.csv");
    ASSERT_TRUE(g_file_set_contents(existing.c_str(), "keep", -1, nullptr));
    const std::string headless = m_dir.file("headless.csv");
    ASSERT_TRUE(g_file_set_contents(headless.c_str(), "a,b\n1,2\n", -1, nullptr));
    const Case cases[] = {
        { false, existing, PW_MANAGER_ERROR_FILE }, // never over another file
        { false, m_dir.file("no/such/folder.csv"), PW_MANAGER_ERROR_FILE },
        { true, m_dir.file("missing.csv"), PW_MANAGER_ERROR_FILE },
        { true, headless, PW_MANAGER_ERROR_FAILED }, // no url column
    };
    for (const Case& c : cases) {
        // Set again for each case, so a code left from the case before can't satisfy the check.
        int code = -1;
        EXPECT_EQ(transfer(c.import, c.path, &code), -1) << c.path;
        EXPECT_EQ(code, c.code) << c.path;
    }
    // The refused export must leave the old content alone, which a check of the error code
    // wouldn't show.
    EXPECT_EQ(hosttest::readFile(existing), "keep");
}

TEST(GObjectManagerTest, StoreThatCannotOpenIsAnError)
{
    hosttest::TempDir dir;
    // A file where the store's folder should be.
    const std::string file = dir.file("store");
    ASSERT_TRUE(g_file_set_contents(file.c_str(), "", -1, nullptr));
    GError* e = nullptr;
    PwManagerManager* manager = pw_manager_manager_new(file.c_str(), &e);
    GUniquePtr<GError> error(e);
    EXPECT_EQ(manager, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, PW_MANAGER_ERROR);
    EXPECT_EQ(error->code, PW_MANAGER_ERROR_FAILED);
}

// g_object_new() makes a manager without a store (a binding's
// PwManager.Manager() does): its calls fail with an error, never a crash.
TEST(GObjectManagerTest, ManagerWithoutAStoreFails)
{
    auto* manager = PW_MANAGER_MANAGER(g_object_new(PW_MANAGER_TYPE_MANAGER, nullptr));
    // Takes over the reference from g_object_new(), so the manager is released when the test ends.
    GRefPtr<PwManagerManager> owner = adoptGRef(manager);
    EXPECT_EQ(pw_manager_manager_get_directory(manager), nullptr);
    Waiter w;
    pw_manager_manager_list_async(manager, nullptr, Waiter::done, &w);
    GError* e = nullptr;
    // The failure comes the same way as any other: the callback still runs, and the _finish
    // function returns null and sets the error.
    EXPECT_EQ(pw_manager_manager_list_finish(manager, w.wait(), &e), nullptr);
    GUniquePtr<GError> error(e);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, PW_MANAGER_ERROR_INVALID_ARGUMENT);
}

} // namespace
