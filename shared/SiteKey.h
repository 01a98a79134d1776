// SPDX-License-Identifier: LGPL-2.1-or-later
// The site key: the text that names a site in the password manager's
// messages and in the browser's credential store. The extension, the
// browser's message handler and the store's import all form it here, so
// that a key stored by one is found again by the others and every part
// agrees on which addresses name a site at all.
#ifndef RISCOS_SHARED_SITEKEY_H
#define RISCOS_SHARED_SITEKEY_H

#include <string>

namespace riscos {

// The scheme, "://" and the host (with its port, when it is not the scheme's
// default) of `address`, the scheme and host in lower case, e.g.
// "https://example.org:8443" for "HTTPS://Example.ORG:8443/login?x".
//
// The host ends where a browser ends it: at the first '/', '?', '#' or (for
// http and https) '\'. User information ("user:secret@") is left out, so a
// password written into an address never becomes part of a key, and a
// '@' after the host's end is not mistaken for one.
//
// Addresses that name no site give the empty text: null, an address without
// a scheme followed by "://", file: (local files are not a site: every file
// would share a key with its neighbours), and any address whose host is
// empty or holds a space or a control character. about:, data: and blob:
// have no "://" directly after their scheme and so give the empty text too.
std::string site_key(const char* address);

// Whether `key` is a key that site_key() gives, i.e. site_key(key) == key
// and it is not empty. Used to check keys that come from outside (a web
// process's message, a file being imported, the command line).
bool is_site_key(const std::string& key);

// Whether `address` names a site of its own: it starts with a scheme
// (a letter, then letters, digits, '+', '-' or '.') directly followed by
// "://". about:srcdoc, about:blank, data: and blob: addresses don't, even
// when a "://" comes later. A null address doesn't.
bool names_site(const char* address);

} // namespace riscos

#endif
