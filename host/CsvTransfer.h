// Export and import of the store as CSV with the header
// "url,username,password". The url column holds the site key; on import a
// full address is reduced to its site key. Import reads any column order and
// ignores extra columns, as other browsers add some ("name", "note").
#ifndef PWM_HOST_CSVTRANSFER_H
#define PWM_HOST_CSVTRANSFER_H

#include "host/CredentialStore.h"
#include "host/Csv.h"
#include "host/Export.h"

namespace riscos::Vesk::host {

// Every row, ordered by site and user name, passwords in clear text: the
// result is as secret as the store and must be handled as such.
PWM_HOST_EXPORT Status exportCsv(CredentialStore& store, SecretBytes& out);

struct PWM_HOST_EXPORT ImportReport {
    std::size_t imported = 0;
    std::vector<CsvError> skipped; // rows that could not be read, by line
};

// Imports every readable row in one transaction; unreadable rows are listed
// in the report and skipped. Fails, importing nothing, when the header lacks
// a column or the store can't be written.
PWM_HOST_EXPORT Status importCsv(
    CredentialStore& store, const char* data, std::size_t size, ImportReport& report);

} // namespace riscos::Vesk::host

#endif
