// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/rules/SignInMemory.h"

#include "shared/GRefPtr.h"
#include "shared/SecureString.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <utility>

namespace riscos::Vesk::extensions::pwmanager {

// Keeps two maps keyed by page id, one of user names waiting for a password and one of the last
// store let through, and makes the digests that the second compares. Ages are differences between
// readings of one injected clock in microseconds. newDocument() has to be called when a page
// changes document, since admit() relies on the flag it clears.
std::int64_t monotonicNow()
{
    return g_get_monotonic_time();
}

PendingUsernames::PendingUsernames(Clock clock, std::int64_t lifetimeUs)
    : m_clock(std::move(clock))
    , m_lifetime(lifetimeUs)
{
}

void PendingUsernames::expire(std::int64_t now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry exactly m_lifetime old is still kept. erase() returns the next iterator, so
        // only the other branch advances.
        if (now - it->second.since > m_lifetime)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void PendingUsernames::remember(
    std::uint64_t page, const std::string& siteKey, const std::string& user)
{
    const std::int64_t now = m_clock();
    expire(now);
    m_entries[page] = Entry { siteKey, user, now };
}

std::optional<std::string> PendingUsernames::find(std::uint64_t page, const std::string& siteKey)
{
    expire(m_clock());
    const auto it = m_entries.find(page);
    // A name kept for another site is withheld but not erased, so it can still be found if the
    // page returns to its site in time.
    if (it == m_entries.end() || it->second.siteKey != siteKey)
        return std::nullopt;
    return it->second.user;
}

void PendingUsernames::forgetPage(std::uint64_t page)
{
    m_entries.erase(page);
}

StoreOnce::StoreOnce(Clock clock, std::int64_t sameSignInUs, std::int64_t repeatUs)
    : m_clock(std::move(clock))
    , m_sameSignIn(sameSignInUs)
    , m_repeat(repeatUs)
{
}

// Compares only with the page's last admitted store. With the default times, after a store at 0 s
// the same user at 3 s is refused whatever the digest; if newDocument() came between, a different
// digest is admitted and the same one is refused up to 600 s. A refusal changes nothing, so both
// periods run from the admitted store.
bool StoreOnce::admit(std::uint64_t page, const std::string& siteKey, const std::string& user,
    const std::string& passwordDigest)
{
    const std::int64_t now = m_clock();
    const auto it = m_last.find(page);
    if (it != m_last.end()) {
        const Entry& last = it->second;
        const std::int64_t age = now - last.at;
        if (last.siteKey == siteKey && last.user == user) {
            if (age <= m_sameSignIn && last.sameDocument)
                return false;
            if (last.digest == passwordDigest && age <= m_repeat)
                return false;
        }
    }
    m_last[page] = Entry { siteKey, user, passwordDigest, now, true };
    return true;
}

void StoreOnce::forgetPage(std::uint64_t page)
{
    m_last.erase(page);
}

void StoreOnce::newDocument(std::uint64_t page)
{
    const auto it = m_last.find(page);
    // Only the flag changes: the entry must survive so that the longer check for a repeated digest
    // still works across documents.
    if (it != m_last.end())
        it->second.sameDocument = false;
}

namespace {

struct DigestKey {
    unsigned char bytes[32];
    bool ready = false;

    DigestKey()
    {
        std::size_t got = 0;
        // getrandom() may be interrupted or return fewer bytes than asked, so the loop goes on
        // from `got`. Any other failure leaves `ready` false, and passwordDigest() then returns an
        // empty string.
        while (got < sizeof(bytes)) {
            const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            got += static_cast<std::size_t>(n);
        }
        ready = true;
    }
};

} // namespace

std::string passwordDigest(const SecureString& password)
{
    // Built on the first call and kept, because digests are comparable only when made with the
    // same key.
    static const DigestKey key;
    if (!key.ready || !password.data())
        return {};
    GUniquePtr<char> hex(g_compute_hmac_for_data(G_CHECKSUM_SHA256, key.bytes, sizeof(key.bytes),
        reinterpret_cast<const guchar*>(password.data()), password.length())); // transfer full
    return hex ? std::string(hex.get()) : std::string();
}

} // namespace riscos::Vesk::extensions::pwmanager
