// SPDX-License-Identifier: LGPL-2.1-or-later
// The store's writer: saves, use times, deletes and never-save changes made
// on a thread of its own, over a connection of its own, so that a window's
// main loop never waits for the disk or for another process's lock.
//
// Nothing queued is dropped: a write that finds the database busy (another
// browser window, a long import) is tried again, with a growing pause, until
// it goes through. Use times are gathered and written together, at most
// kUseDelayMs after the use, or before the next other write. Each write's
// outcome is handed to its callback on the main context that was the
// thread's default when the writer was made.
//
// The writer also looks up the credential a page asks for, so that a
// window's main loop neither reads the database nor decrypts: a lookup is
// made in turn with the writes queued before it, so it sees a credential
// saved just before. Only while a write waits for another program's lock is
// a lookup answered at once, from what is committed.
#ifndef PWM_HOST_STOREWRITER_H
#define PWM_HOST_STOREWRITER_H

#include "host/CredentialStore.h"
#include "host/Export.h"
#include "host/Status.h"
#include "shared/SecureString.h"

#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace riscos::Vesk::host {

class PWM_HOST_EXPORT StoreWriter {
public:
    static constexpr unsigned kUseDelayMs = 500;

    // What a save did: `existed` for a saveNew() that found a row already
    // there (and left it as it was).
    struct Result {
        Status status;
        bool existed = false;
    };
    using Done = std::function<void(const Result&)>;
    // What a lookup found: the site's most recent row with its password, or
    // nothing. The callback may move the credential out.
    struct Found {
        Status status;
        std::optional<Credential> credential;
    };
    using FoundDone = std::function<void(Found&)>;

    // The folder of the store, which must exist (it is opened for writing,
    // never created, on the writer's thread); useKeyring as the store's own
    // setting, so that both find the key in the same place.
    explicit StoreWriter(std::string directory, bool useKeyring = true);
    // Writes everything queued before it returns.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Inserts or replaces the row.
    void save(std::string site, std::string username, SecureString password, Done done = {});
    // Inserts the row only when the site and user name have none.
    void saveNew(std::string site, std::string username, SecureString password, Done done = {});
    // Gathered with other uses and written within kUseDelayMs: for uses
    // that don't change which row is the site's most recent (the row that
    // was just given out was the most recent already).
    void markUsed(std::string site, std::string username, std::int64_t when);
    // Written as its own write, in turn with saves: for a use that makes
    // another row the most recent (a sign-in with a stored credential).
    void markUsedNow(std::string site, std::string username, Done done = {});
    void remove(std::string site, std::string username, Done done = {});
    void setNeverSave(std::string site, bool never, Done done = {});
    // The site's most recently used row, as CredentialStore::findMostRecent,
    // after every write queued before it (use times still gathered are not
    // waited for: they never change which row is the most recent), unless
    // that write waits for another program's lock: the lookup is then made
    // meanwhile, from what is committed. `done`
    // is always called from the main context's loop, never from this call.
    void findMostRecent(std::string site, FoundDone done);

    // Waits until everything queued so far is written (use times included),
    // or timeoutMs have passed; false on timeout. For tools and tests: a
    // browser's main loop never needs to wait.
    bool flush(unsigned timeoutMs = 10000);

    // How many writes found the database busy and were tried again.
    unsigned retries() const;

private:
    enum class Kind { Save, SaveNew, Use, Remove, NeverSave, Find };
    struct Job {
        Kind kind;
        std::string site;
        std::string username;
        SecureString password { 0u };
        bool never = false;
        Done done;
        // A remove whose row went, though the rebuild after it found the
        // database busy and is tried again.
        bool removed = false;
        FoundDone found = nullptr;
    };

    void enqueue(Job job);
    void run();
    Result perform(CredentialStore& store, Job& job);
    Status writeUses(CredentialStore& store, bool& opened);
    Status openStore(CredentialStore& store, bool& opened);
    void deliver(Done done, Result result);
    void find(CredentialStore& store, bool& opened, Job& job);
    // Pauses before the next try of a busy write or lookup; with a store,
    // answers the lookups queued meanwhile.
    void pause(unsigned& delayMs, CredentialStore* store, bool* opened);

    std::string m_directory;
    bool m_useKeyring;
    GMainContext* m_context; // referenced
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::map<std::pair<std::string, std::string>, std::int64_t> m_uses;
    std::int64_t m_firstUse = 0;
    bool m_busy = false;
    bool m_stopping = false;
    unsigned m_retries = 0;
    std::thread m_thread;
};

} // namespace riscos::Vesk::host

#endif
