// SPDX-License-Identifier: LGPL-2.1-or-later
// A temporary folder for one test, removed with everything in it afterwards.
#ifndef PWM_TESTS_HOST_TEMPDIR_H
#define PWM_TESTS_HOST_TEMPDIR_H

#include "host/Sqlite.h"
#include "shared/GRefPtr.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hosttest {

// A connection of its own to a store's database, as another program would
// open it; null when it can't be opened.
inline std::unique_ptr<sqlite3, riscos::Vesk::host::SqliteCloser> openDatabase(
    const std::string& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    std::unique_ptr<sqlite3, riscos::Vesk::host::SqliteCloser> owner(db);
    if (rc != SQLITE_OK)
        owner.reset();
    return owner;
}

// Holds the write lock of a store's database from a connection of its own,
// as another program would, for holdMs; started() once it holds it.
class LockHolder {
public:
    LockHolder(const std::string& databasePath, unsigned holdMs)
        : m_thread([this, databasePath, holdMs] {
            auto raw = openDatabase(databasePath);
            const bool locked = raw
                && sqlite3_exec(raw.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)
                    == SQLITE_OK;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_state = locked ? 1 : -1;
            }
            m_changed.notify_all();
            if (!locked)
                return;
            g_usleep(holdMs * 1000);
            sqlite3_exec(raw.get(), "COMMIT", nullptr, nullptr, nullptr);
        })
    {
    }
    ~LockHolder() { m_thread.join(); }
    bool started()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_state != 0; });
        return m_state > 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_state = 0;
    std::thread m_thread;
};

inline void removeTree(const std::string& path)
{
    riscos::GUniquePtr<GDir> dir(g_dir_open(path.c_str(), 0, nullptr));
    if (dir) {
        while (const char* name = g_dir_read_name(dir.get())) {
            riscos::GUniquePtr<char> child(g_build_filename(path.c_str(), name, nullptr));
            if (g_file_test(child.get(), G_FILE_TEST_IS_DIR)
                && !g_file_test(child.get(), G_FILE_TEST_IS_SYMLINK))
                removeTree(child.get());
            else
                g_unlink(child.get());
        }
        dir.reset();
    }
    g_rmdir(path.c_str());
}

class TempDir {
public:
    TempDir()
    {
        riscos::GUniquePtr<char> made(g_dir_make_tmp("pwm-host-XXXXXX", nullptr));
        m_path = made ? made.get() : std::string();
    }
    ~TempDir()
    {
        if (!m_path.empty())
            removeTree(m_path);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace hosttest

#endif
