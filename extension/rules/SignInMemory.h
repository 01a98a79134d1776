// SPDX-License-Identifier: LGPL-2.1-or-later
// What the web process remembers between the steps and the signals of one
// sign-in, per page (webkit_web_page_get_id), with a clock that tests set:
// - PendingUsernames: the user name of a user-name-only step, kept for the
//   page's site for a few minutes and paired with the next step's password;
//   at most one per page.
// - StoreOnce: lets at most one store through for one sign-in, however
//   many of the submit event, the completing step, a password input leaving
//   the document and the page navigating away report it.
// Neither holds a password: StoreOnce keeps a keyed digest of it.
#ifndef RISCOS_EXTENSION_SIGNINMEMORY_H
#define RISCOS_EXTENSION_SIGNINMEMORY_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace riscos {
class SecureString;
}

namespace riscos::Vesk::extensions::pwmanager {

// Microseconds of a monotonic clock.
using Clock = std::function<std::int64_t()>;
// g_get_monotonic_time.
std::int64_t monotonicNow();

class PendingUsernames {
public:
    static constexpr std::int64_t kLifetimeUs = 5 * 60 * std::int64_t(1000000);

    explicit PendingUsernames(Clock clock = monotonicNow, std::int64_t lifetimeUs = kLifetimeUs);

    // Remembers user for the page's site, in place of what the page held.
    void remember(std::uint64_t page, const std::string& siteKey, const std::string& user);
    // The user name remembered for the page, while it is fresh and for the
    // same site; it stays remembered, so a password typed again after a
    // failed attempt pairs with it too.
    std::optional<std::string> find(std::uint64_t page, const std::string& siteKey);
    void forgetPage(std::uint64_t page);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string siteKey;
        std::string user;
        std::int64_t since;
    };
    void expire(std::int64_t now);

    Clock m_clock;
    std::int64_t m_lifetime;
    std::map<std::uint64_t, Entry> m_entries;
};

class StoreOnce {
public:
    // The signals of one sign-in arrive within moments of each other; a page
    // may rewrite its password box between them (hashing it, say), so for
    // that long the same user on the same site in the same document is the
    // same sign-in whatever password is read. Once the page shows another
    // document (a failed sign-in's login form shown again), another password
    // is another sign-in however soon it comes.
    static constexpr std::int64_t kSameSignInUs = 5 * std::int64_t(1000000);
    // The very same credential reported again later (the page navigating
    // away after a script sign-in, a page that submits twice) is not stored
    // again for this long.
    static constexpr std::int64_t kRepeatUs = 10 * 60 * std::int64_t(1000000);

    explicit StoreOnce(Clock clock = monotonicNow, std::int64_t sameSignInUs = kSameSignInUs,
        std::int64_t repeatUs = kRepeatUs);

    // Whether a store of (siteKey, user, the password with this digest)
    // from the page should go out; when it should, it is remembered as the
    // page's last store.
    bool admit(std::uint64_t page, const std::string& siteKey, const std::string& user,
        const std::string& passwordDigest);
    void forgetPage(std::uint64_t page);
    // The page has started showing another document.
    void newDocument(std::uint64_t page);

private:
    struct Entry {
        std::string siteKey;
        std::string user;
        std::string digest;
        std::int64_t at;
        bool sameDocument = true;
    };

    Clock m_clock;
    std::int64_t m_sameSignIn;
    std::int64_t m_repeat;
    std::map<std::uint64_t, Entry> m_last;
};

// A digest of the password keyed with random bytes drawn once per process
// (HMAC-SHA-256), so the digests kept above can't be looked up in a table.
// Empty when no random bytes could be had; StoreOnce then compares users.
std::string passwordDigest(const SecureString& password);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
