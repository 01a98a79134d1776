// SPDX-License-Identifier: LGPL-2.1-or-later
// CSV as RFC 4180 describes it, for the password export and import files
// ("url,username,password", the layout other browsers read and write).
// Fields are read into SecretBytes, since a column may hold passwords.
#ifndef PWM_HOST_CSV_H
#define PWM_HOST_CSV_H

#include "host/Export.h"
#include "host/SecretBytes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace riscos::Vesk::host {

struct PWM_HOST_EXPORT CsvRecord {
    std::size_t line = 0; // line on which the record starts, from 1
    std::vector<SecretBytes> fields;
};

struct PWM_HOST_EXPORT CsvError {
    std::size_t line = 0;
    std::string reason; // what is wrong, never the field's text
};

struct PWM_HOST_EXPORT CsvDocument {
    std::vector<CsvRecord> records;
    std::vector<CsvError> errors;
};

// Splits text into records. Records end with CRLF, LF or CR; a field in
// double quotes may hold commas, line breaks and doubled quotes. A record
// that breaks the rules (a quote inside an unquoted field, text after a
// closing quote) is reported with its line and left out, and reading goes on
// after its end (a quoted field later in it may span lines); an unterminated
// quote ends the text with an error.
// Empty lines are skipped. A NUL byte makes its record unreadable. A UTF-8
// byte order mark at the start is not part of the first field.
PWM_HOST_EXPORT CsvDocument parseCsv(const char* data, std::size_t size);

// Appends one field, quoted when it holds a comma, a quote, CR or LF, or
// starts or ends with a space (which some readers would trim).
PWM_HOST_EXPORT void appendCsvField(SecretBytes& out, const char* data, std::size_t size);
// Appends fields separated by commas and ended by CRLF.
PWM_HOST_EXPORT void appendCsvRecord(SecretBytes& out, const std::vector<SecretBytes>& fields);

inline SecretBytes toSecretBytes(const std::string& text)
{
    return SecretBytes(text.begin(), text.end());
}
inline std::string toString(const SecretBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace riscos::Vesk::host

#endif
