// SPDX-License-Identifier: LGPL-2.1-or-later
// The store's key in the user's keyring: the Secret Service (libsecret),
// the default collection, one item per store, found by the store's id
// and labelled with its folder. Used by CredentialStore; not installed.
#ifndef PWM_HOST_KEYRING_H
#define PWM_HOST_KEYRING_H

#include "host/Status.h"

#include <cstddef>
#include <string>

namespace riscos::Vesk::host::keyring {

constexpr std::size_t kKeySize = 32;

// Whether a Secret Service answers on the session bus. No bus, or no
// service on it, is "no" (the store keeps its key in a file then); `why`
// says which, for messages.
bool available(std::string& why);

// The key of the store `storeId`, into key[kKeySize]. `found` is false when
// the keyring has no item for it. A locked item, or a keyring that fails,
// is a failure with a message that says so; nothing is ever unlocked here
// (that would ask the user from a program that may have no window).
Status lookup(const std::string& storeId, unsigned char* key, bool& found);
// Whether the keyring holds a key for a store in `folder`.
Status holdsKeyForFolder(const std::string& folder, bool& found);
// Stores the key, then reads it back and compares: a failure when the
// keyring did not keep it as given.
Status store(const std::string& storeId, const std::string& folder, const unsigned char* key);
// Removes the store's item; for tests and for a store that was deleted.
Status remove(const std::string& storeId);
// Removes every item of a store in `folder` (those of earlier stores there
// too); `removed` counts them.
Status removeForFolder(const std::string& folder, std::size_t& removed);

} // namespace riscos::Vesk::host::keyring

#endif
