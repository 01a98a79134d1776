// SPDX-License-Identifier: LGPL-2.1-or-later
// Export and import of the store as CSV with the header
// "url,username,password,timeCreated,timeLastUsed" (the times as Firefox
// writes them, in milliseconds since 1970). The url column holds the site
// key; on import a
// full address is reduced to its site key. Import reads any column order and
// ignores extra columns, as other browsers add some ("name", "note"), and it
// reads the exports of other password managers by their column names:
//   Firefox    url, username, password, httpRealm, timeCreated, timeLastUsed
//              (times in milliseconds since 1970)
//   Chromium   name, url, username, password[, note]
//   Bitwarden  type, login_uri, login_username, login_password, ...
//   KeePassXC  Title, Username, Password, URL, Last Modified, Created
//              (times in ISO 8601)
// Rows of HTTP authentication (Firefox's httpRealm), rows that are not
// logins (Bitwarden's other types) and rows whose address is not an http or
// https address (android:// apps, ftp, none) are skipped and counted. An
// address without a scheme ("example.org/login") is taken as https.
#ifndef PWM_HOST_CSVTRANSFER_H
#define PWM_HOST_CSVTRANSFER_H

#include "host/CredentialStore.h"
#include "host/Csv.h"
#include "host/Export.h"

namespace riscos::Vesk::host {

// Every row, ordered by site and user name, passwords in clear text: the
// result is as secret as the store and must be handled as such. A row whose
// password can't be opened is left out and named in `damaged`; the others
// are all written. `exported` counts the rows written.
PWM_HOST_EXPORT Status exportCsv(CredentialStore& store, SecretBytes& out,
    std::vector<DamagedRow>& damaged, std::size_t& exported);

struct PWM_HOST_EXPORT ImportReport {
    std::size_t imported = 0;
    std::vector<CsvError> skipped; // rows that were not imported, by line
    std::size_t httpAuth = 0; // of those, logins for HTTP authentication
    std::size_t notWeb = 0; // of those, rows that are no web login
};

// Imports every readable row, in short transactions (a browser's save never
// waits long behind an import); unreadable rows are listed in the report and
// skipped. The url column is reduced to its site key by the shared site
// rule; a url that names no site is skipped. Fails, importing nothing, when
// the header lacks a column; when the store can't be written, the report
// counts what was imported before.
PWM_HOST_EXPORT Status importCsv(
    CredentialStore& store, const char* data, std::size_t size, ImportReport& report);

} // namespace riscos::Vesk::host

#endif
