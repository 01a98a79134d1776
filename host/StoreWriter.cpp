// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/StoreWriter.h"

#include "host/CredentialStore.h"
#include "shared/GRefPtr.h"

#include <algorithm>
#include <chrono>

namespace riscos::Vesk::host {

namespace {

// A short busy wait inside SQLite, so the writer can tell a stop from a
// lock; the longer waits are the writer's own pauses.
constexpr int kBusyTimeoutMs = 50;
constexpr unsigned kLongestPauseMs = 500;

struct Delivery {
    StoreWriter::Done done;
    StoreWriter::Result result;
    void run() { done(result); }
};

struct FoundDelivery {
    StoreWriter::FoundDone done;
    StoreWriter::Found found;
    void run()
    {
        if (done)
            done(found);
    }
};

// Runs the delivery's callback from the owner's main context. Attached
// rather than invoked: g_main_context_invoke() runs the callback at once on
// the calling thread, the writer's, whenever nobody owns the context at
// that moment, as between two iterations of a program that polls it.
template <typename T> void postTo(GMainContext* context, T* delivery)
{
    GRefPtr<GSource> source = adoptGRef(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) {
            static_cast<T*>(data)->run();
            return G_SOURCE_REMOVE;
        },
        delivery, [](gpointer data) { delete static_cast<T*>(data); });
    g_source_attach(source.get(), context);
}

} // namespace

StoreWriter::StoreWriter(std::string directory, bool useKeyring)
    : m_directory(std::move(directory))
    , m_useKeyring(useKeyring)
    , m_context(g_main_context_ref_thread_default())
{
    m_thread = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    g_main_context_unref(m_context);
}

void StoreWriter::enqueue(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void StoreWriter::save(std::string site, std::string username, SecureString password, Done done)
{
    enqueue(Job { Kind::Save, std::move(site), std::move(username), std::move(password), false,
        std::move(done) });
}

void StoreWriter::saveNew(std::string site, std::string username, SecureString password, Done done)
{
    enqueue(Job { Kind::SaveNew, std::move(site), std::move(username), std::move(password), false,
        std::move(done) });
}

void StoreWriter::markUsedNow(std::string site, std::string username, Done done)
{
    enqueue(Job { Kind::Use, std::move(site), std::move(username), SecureString(0u), false,
        std::move(done) });
}

void StoreWriter::remove(std::string site, std::string username, Done done)
{
    enqueue(Job { Kind::Remove, std::move(site), std::move(username), SecureString(0u), false,
        std::move(done) });
}

void StoreWriter::setNeverSave(std::string site, bool never, Done done)
{
    enqueue(Job { Kind::NeverSave, std::move(site), std::string(), SecureString(0u), never,
        std::move(done) });
}

void StoreWriter::findMostRecent(std::string site, FoundDone done)
{
    Job job { Kind::Find, std::move(site), std::string(), SecureString(0u), false, {} };
    job.found = std::move(done);
    enqueue(std::move(job));
}

void StoreWriter::markUsed(std::string site, std::string username, std::int64_t when)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        first = m_uses.empty();
        if (first)
            m_firstUse = g_get_monotonic_time();
        std::int64_t& latest = m_uses[{ std::move(site), std::move(username) }];
        latest = std::max(latest, when);
    }
    // Only the first of a batch wakes the thread, which then waits for the
    // batch's time or is writing already; waking it for each use costs the
    // caller, a window's main loop, a system call per retrieve.
    if (first)
        m_wake.notify_all();
}

bool StoreWriter::flush(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A flush asks for the use times at once.
    m_firstUse = 0;
    m_wake.notify_all();
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [this] { return m_jobs.empty() && m_uses.empty() && !m_busy; });
}

unsigned StoreWriter::retries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_retries;
}

void StoreWriter::deliver(Done done, Result result)
{
    if (!done)
        return;
    postTo(m_context, new Delivery { std::move(done), std::move(result) });
}

void StoreWriter::find(CredentialStore& store, bool& opened, Job& job)
{
    auto* delivery = new FoundDelivery { std::move(job.found), {} };
    unsigned delayMs = 10;
    for (;;) {
        delivery->found.status = openStore(store, opened);
        if (delivery->found.status)
            delivery->found.status = store.findMostRecent(job.site, delivery->found.credential);
        if (!delivery->found.status.busy())
            break;
        pause(delayMs, nullptr, nullptr);
    }
    // A page's reply must go from the main loop.
    postTo(m_context, delivery);
}

void StoreWriter::pause(unsigned& delayMs, CredentialStore* store, bool* opened)
{
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_retries;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    const auto lookup = [this] {
        return std::find_if(
            m_jobs.begin(), m_jobs.end(), [](const Job& job) { return job.kind == Kind::Find; });
    };
    // A stop doesn't cut the pauses short: what is queued is still written.
    // A page's lookup doesn't wait for the busy write: it is answered from
    // what is committed, as it would be with the write still queued.
    for (;;) {
        if (store) {
            if (auto found = lookup(); found != m_jobs.end()) {
                Job job = std::move(*found);
                m_jobs.erase(found);
                lock.unlock();
                find(*store, *opened, job);
                lock.lock();
                continue;
            }
        }
        if (!m_wake.wait_until(
                lock, until, [&] { return store && lookup() != m_jobs.end(); }))
            break;
    }
    delayMs = std::min(delayMs * 2, kLongestPauseMs);
}

Status StoreWriter::openStore(CredentialStore& store, bool& opened)
{
    if (opened)
        return Status::success();
    Status s = store.open(CredentialStore::OpenMode::Write);
    opened = s.ok;
    for (const std::string& warning : store.warnings())
        g_warning("%s", warning.c_str());
    return s;
}

StoreWriter::Result StoreWriter::perform(CredentialStore& store, Job& job)
{
    Result result;
    switch (job.kind) {
    case Kind::Save:
        result.status = store.save(job.site, job.username, job.password);
        break;
    case Kind::SaveNew:
        result.status = store.saveNew(job.site, job.username, job.password, result.existed);
        break;
    case Kind::Use:
        result.status = store.markUsed(job.site, job.username);
        break;
    case Kind::Remove: {
        bool removed = false;
        result.status = store.remove(job.site, job.username, removed);
        job.removed = job.removed || removed;
        result.existed = job.removed;
        break;
    }
    case Kind::NeverSave:
        result.status = store.setNeverSave(job.site, job.never);
        break;
    case Kind::Find:
        break;
    }
    return result;
}

Status StoreWriter::writeUses(CredentialStore& store, bool& opened)
{
    std::vector<CredentialStore::Use> uses;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& entry : m_uses)
            uses.push_back(
                CredentialStore::Use { entry.first.first, entry.first.second, entry.second });
    }
    if (uses.empty())
        return Status::success();
    unsigned delayMs = 10;
    Status s;
    for (;;) {
        s = openStore(store, opened);
        if (s)
            s = store.markUsedAll(uses);
        if (!s.busy())
            break;
        pause(delayMs, &store, &opened);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Uses made while these were written stay for the next batch.
    for (const CredentialStore::Use& use : uses) {
        auto found = m_uses.find({ use.site, use.username });
        if (found != m_uses.end() && found->second <= use.when)
            m_uses.erase(found);
    }
    if (!s)
        g_warning("cannot record when credentials were used: %s", s.message.c_str());
    return s;
}

void StoreWriter::run()
{
    CredentialStore store(m_directory, kBusyTimeoutMs);
    store.setUseKeyring(m_useKeyring);
    bool opened = false;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        const auto usesDue = [this] {
            // A lookup doesn't wait for the use times: they never change
            // which row is the most recent.
            return !m_uses.empty()
                && (m_stopping || (!m_jobs.empty() && m_jobs.front().kind != Kind::Find)
                    || m_firstUse == 0
                    || g_get_monotonic_time() - m_firstUse >= std::int64_t(kUseDelayMs) * 1000);
        };
        if (m_jobs.empty() && !usesDue()) {
            if (m_stopping && m_uses.empty())
                break;
            m_idle.notify_all();
            if (m_uses.empty())
                m_wake.wait(lock);
            else
                m_wake.wait_for(lock, std::chrono::milliseconds(kUseDelayMs));
            continue;
        }
        m_busy = true;
        if (usesDue()) {
            lock.unlock();
            // Uses go first: they were made before the jobs behind them.
            writeUses(store, opened);
            lock.lock();
            m_busy = false;
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        if (job.kind == Kind::Find) {
            find(store, opened, job);
            lock.lock();
            m_busy = false;
            continue;
        }
        Result result;
        unsigned delayMs = 10;
        for (;;) {
            result.status = openStore(store, opened);
            if (result.status)
                result = perform(store, job);
            if (!result.status.busy())
                break;
            pause(delayMs, &store, &opened);
        }
        if (!result.status)
            g_warning("cannot write to the store: %s", result.status.message.c_str());
        job.password = SecureString(0u);
        deliver(std::move(job.done), std::move(result));
        lock.lock();
        m_busy = false;
    }
    m_idle.notify_all();
}

} // namespace riscos::Vesk::host
