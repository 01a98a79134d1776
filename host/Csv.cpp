// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/Csv.h"

#include <cstring>

namespace riscos::Vesk::host {

namespace {

// Skips to just after the end of the current line (CRLF, LF or CR).
std::size_t skipLine(const char* data, std::size_t size, std::size_t i, std::size_t& line)
{
    while (i < size && data[i] != '\n' && data[i] != '\r')
        ++i;
    if (i < size) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        ++i;
        ++line;
    }
    return i;
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

CsvDocument parseCsv(const char* data, std::size_t size)
{
    CsvDocument document;
    std::size_t i = 0;
    std::size_t line = 1;
    // Some programs (spreadsheets among them) start UTF-8 files with a byte
    // order mark; it belongs to no field, and left in it would hide the
    // header's first column name.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        i = 3;

    while (i < size) {
        // Empty lines carry no record.
        if (isLineEnd(data[i])) {
            i = skipLine(data, size, i, line);
            continue;
        }

        CsvRecord record;
        record.line = line;
        const char* failure = nullptr;
        // A NUL byte spoils its record but not the quoting around it: the
        // record is read to its real end and then left out, so the rest of
        // a quoted field that held it never passes for records of its own.
        const char* nul = nullptr;
        bool endOfRecord = false;

        while (!endOfRecord) {
            SecretBytes field;
            if (i < size && data[i] == '"') {
                ++i;
                bool closed = false;
                while (i < size) {
                    char c = data[i];
                    if (c == '"') {
                        if (i + 1 < size && data[i + 1] == '"') {
                            field.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (c == '\0')
                        nul = "a NUL byte in a field";
                    if (c == '\n' || (c == '\r' && !(i + 1 < size && data[i + 1] == '\n')))
                        ++line;
                    field.push_back(c);
                    ++i;
                }
                if (!closed) {
                    if (failure)
                        document.errors.push_back(CsvError { record.line, failure });
                    document.errors.push_back(CsvError {
                        record.line, "a quoted field is not closed before the end of the file" });
                    return document;
                }
                if (i < size && data[i] != ',' && !isLineEnd(data[i]) && !failure)
                    failure = "text after the closing quote of a field";
            } else {
                while (i < size && data[i] != ',' && !isLineEnd(data[i])) {
                    if (data[i] == '"' && !failure)
                        failure = "a quote inside a field that does not start with one";
                    if (data[i] == '\0')
                        nul = "a NUL byte in a field";
                    field.push_back(data[i]);
                    ++i;
                }
            }
            // A broken record is still read to its real end: the rest of
            // the broken field up to the next comma or line end, then the
            // following fields as usual, so that a quoted field further on
            // that spans lines is not taken for records of its own.
            if (failure)
                while (i < size && data[i] != ',' && !isLineEnd(data[i]))
                    ++i;
            record.fields.push_back(std::move(field));
            if (i < size && data[i] == ',') {
                ++i;
                continue;
            }
            endOfRecord = true;
            if (i < size)
                i = skipLine(data, size, i, line);
        }

        if (failure) {
            document.errors.push_back(CsvError { record.line, failure });
            continue;
        }
        if (nul) {
            document.errors.push_back(CsvError { record.line, nul });
            continue;
        }
        document.records.push_back(std::move(record));
    }
    return document;
}

void appendCsvField(SecretBytes& out, const char* data, std::size_t size)
{
    bool quote = size && (data[0] == ' ' || data[size - 1] == ' ');
    for (std::size_t i = 0; i < size && !quote; ++i)
        quote = data[i] == ',' || data[i] == '"' || data[i] == '\r' || data[i] == '\n';
    if (!quote) {
        out.insert(out.end(), data, data + size);
        return;
    }
    out.push_back('"');
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '"')
            out.push_back('"');
        out.push_back(data[i]);
    }
    out.push_back('"');
}

void appendCsvRecord(SecretBytes& out, const std::vector<SecretBytes>& fields)
{
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k)
            out.push_back(',');
        appendCsvField(out, fields[k].data(), fields[k].size());
    }
    out.push_back('\r');
    out.push_back('\n');
}

} // namespace riscos::Vesk::host
