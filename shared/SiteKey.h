// The site key: the text that names a site in the password manager's
// messages and in the browser's credential store. The extension and the
// browser side both form it here, so that a stored key is found again.
#ifndef RISCOS_SHARED_SITEKEY_H
#define RISCOS_SHARED_SITEKEY_H

#include <string>

namespace riscos {

// The scheme with its "://" followed directly by the authority of `address`,
// letter case unchanged, e.g. "https://example.org:8443" for
// "https://example.org:8443/login?x". User information ("user:secret@") is
// left out, so a password written into an address never becomes part of a
// key. A null address gives the empty text; an address without "://" gives
// its text up to the first '/'.
std::string site_key(const char* address);

// Whether `address` names a site of its own: it starts with a scheme
// (a letter, then letters, digits, '+', '-' or '.') directly followed by
// "://". about:srcdoc, about:blank, data: and blob: addresses don't, even
// when a "://" comes later. A null address doesn't.
bool names_site(const char* address);

} // namespace riscos

#endif
