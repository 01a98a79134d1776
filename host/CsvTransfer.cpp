// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/CsvTransfer.h"

#include "shared/GRefPtr.h"
#include "shared/SiteKey.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace riscos::Vesk::host {

namespace {

// Turns the store's credentials into CSV text and CSV text back into credentials. Export reads the
// rows first and then appends the header and one record per row. Import parses the whole text,
// finds its columns by header name and passes the records one by one through a chain of checks;
// the first check a record fails puts its line and reason in the report. Rows that pass are
// gathered and reach the store in a single call at the end, so a bad header writes nothing.
bool sameWord(const SecretBytes& field, const char* word)
{
    // The length is compared first because the field need not end in NUL and a prefix must not
    // match: "url" and "URL" match the word "url", "urls" does not.
    std::size_t n = std::strlen(word);
    return field.size() == n && g_ascii_strncasecmp(field.data(), word, n) == 0;
}

} // namespace

Status exportCsv(CredentialStore& store, SecretBytes& out, std::vector<DamagedRow>& damaged,
    std::size_t& exported)
{
    exported = 0;
    std::vector<Credential> rows;
    Status s = store.readAll(rows, damaged);
    if (!s)
        return s;
    // Cleared only once the rows are read, so a failed read leaves the caller's buffer as it was.
    out.clear();
    // The times in Firefox's columns and unit (milliseconds since 1970),
    // which other importers ignore or read as theirs.
    appendCsvRecord(out,
        { toSecretBytes("url"), toSecretBytes("username"), toSecretBytes("password"),
            toSecretBytes("timeCreated"), toSecretBytes("timeLastUsed") });
    // 1700000000123456 microseconds become "1700000000123"; a time of 0 or less becomes an empty
    // field, which timeValue reads back as 0.
    auto milliseconds = [](std::int64_t microseconds) {
        return toSecretBytes(microseconds > 0 ? std::to_string(microseconds / 1000) : "");
    };
    for (const Credential& row : rows) {
        std::vector<SecretBytes> fields;
        fields.push_back(toSecretBytes(row.info.site));
        fields.push_back(toSecretBytes(row.info.username));
        fields.emplace_back(row.password.data(), row.password.data() + row.password.length());
        fields.push_back(milliseconds(row.info.created));
        fields.push_back(milliseconds(row.info.lastUsed));
        appendCsvRecord(out, fields);
    }
    exported = rows.size();
    return Status::success();
}

namespace {

// A column by any of its names in the known formats, -1 when there is none.
int column(const CsvRecord& header, std::initializer_list<const char*> names)
{
    // The header is the outer loop, so the leftmost matching column wins, whatever the order of
    // the names.
    for (std::size_t k = 0; k < header.fields.size(); ++k) {
        for (const char* name : names) {
            if (sameWord(header.fields[k], name))
                return static_cast<int>(k);
        }
    }
    return -1;
}

std::string trimmed(const std::string& text)
{
    const std::string::size_type start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A time column: milliseconds since 1970 (Firefox) or ISO 8601 (KeePassXC),
// in microseconds; 0 when empty or unreadable.
std::int64_t timeValue(const std::string& text)
{
    const std::string value = trimmed(text);
    if (value.empty())
        return 0;
    char* end = nullptr;
    const gint64 number = g_ascii_strtoll(value.c_str(), &end, 10);
    // Only text that is a number to its last character counts as milliseconds;
    // "2024-01-05T10:00:00Z" stops at the first dash and goes on to the ISO reader. The upper
    // bound keeps the multiplication by 1000 from overflowing.
    if (end && !*end)
        return number > 0 && number < G_MAXINT64 / 1000 ? number * 1000 : 0;
    // A time without a zone is local time, as the exporting program showed it.
    GRefPtr<GDateTime> time = adoptGRef(g_date_time_new_from_iso8601(value.c_str(), nullptr));
    if (!time)
        return 0;
    return g_date_time_to_unix(time.get()) * G_USEC_PER_SEC
        + g_date_time_get_microsecond(time.get());
}

// The address of a row as a web address: the first of a list (Bitwarden
// joins several with commas), https:// put before a bare host.
std::string webAddress(const std::string& field)
{
    std::string address = trimmed(field.substr(0, field.find(',')));
    // "example.org/login" gets the prefix. A word without a dot, or text with a blank or a colon
    // such as "example.org:8080", stays as it is and is then turned down by isWebScheme.
    if (!address.empty() && address.find("://") == std::string::npos
        && address.find_first_of(" \t:") == std::string::npos
        && address.find('.') != std::string::npos)
        address = "https://" + address;
    return address;
}

bool isWebScheme(const std::string& address)
{
    return g_ascii_strncasecmp(address.c_str(), "https://", 8) == 0
        || g_ascii_strncasecmp(address.c_str(), "http://", 7) == 0;
}

} // namespace

Status importCsv(CredentialStore& store, const char* data, std::size_t size, ImportReport& report)
{
    report = ImportReport();
    CsvDocument document = parseCsv(data, size);
    if (document.records.empty()
        || (!document.errors.empty()
            && document.errors.front().line < document.records.front().line))
        return Status::failure("the file has no readable header line (url,username,password)");

    const CsvRecord& header = document.records.front();
    const int url = column(header, { "url", "login_uri" });
    const int username = column(header, { "username", "login_username" });
    const int password = column(header, { "password", "login_password" });
    const int realm = column(header, { "httpRealm" });
    const int type = column(header, { "type" });
    const int created = column(header, { "timeCreated", "Created" });
    const int lastUsed = column(header, { "timeLastUsed", "Last Modified" });
    // Only these three columns are required; the others stay -1 when absent and are tested before
    // use.
    if (url < 0 || username < 0 || password < 0)
        return Status::failure("line " + std::to_string(header.line)
            + ": the header must name the columns url, username and password (or Bitwarden's "
              "login_uri, login_username and login_password)");

    report.skipped = document.errors;
    std::vector<NewCredential> rows;
    for (std::size_t r = 1; r < document.records.size(); ++r) {
        const CsvRecord& record = document.records[r];
        auto skip = [&](std::string reason) {
            report.skipped.push_back(CsvError { record.line, std::move(reason) });
        };
        // Column numbers come from the header, so equal counts are what keeps field(k) within the
        // record.
        if (record.fields.size() != header.fields.size()) {
            skip(std::to_string(record.fields.size()) + " fields where the header has "
                + std::to_string(header.fields.size()));
            continue;
        }
        auto field = [&](int k) -> const SecretBytes& {
            return record.fields[static_cast<std::size_t>(k)];
        };
        if (type >= 0 && !field(type).empty() && !sameWord(field(type), "login")) {
            ++report.notWeb;
            skip("not a login (its type is " + toString(field(type)).substr(0, 20) + ")");
            continue;
        }
        // Tested before the address, so such a row counts as httpAuth and not as notWeb even when
        // its address is no web address.
        if (realm >= 0 && !trimmed(toString(field(realm))).empty()) {
            ++report.httpAuth;
            skip("a login for HTTP authentication, not for a web page's form");
            continue;
        }
        const std::string address = webAddress(toString(field(url)));
        if (!isWebScheme(address)) {
            ++report.notWeb;
            skip("not a web address (http or https)");
            continue;
        }
        const SecretBytes& secret = field(password);
        const SecretBytes& user = field(username);
        std::string site = riscos::site_key(address.c_str());
        if (site.empty()) {
            skip("the url is not an address with a scheme and a host");
            continue;
        }
        if (secret.empty()) {
            skip("the password is empty");
            continue;
        }
        if (site.size() > CredentialStore::kMaxSiteBytes
            || user.size() > CredentialStore::kMaxUsernameBytes
            || secret.size() > CredentialStore::kMaxPasswordBytes) {
            skip("the url, user name or password is longer than the store keeps");
            continue;
        }
        std::string name = toString(user);
        if (!g_utf8_validate(site.data(), static_cast<gssize>(site.size()), nullptr)
            || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)
            || !g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
            skip("a field is not valid UTF-8");
            continue;
        }
        NewCredential row;
        row.site = std::move(site);
        row.username = std::move(name);
        // The password goes from one buffer to the other without passing through a std::string.
        row.password = SecureString(static_cast<unsigned int>(secret.size()));
        std::memcpy(row.password.data(), secret.data(), secret.size());
        row.created = created >= 0 ? timeValue(toString(field(created))) : 0;
        row.lastUsed = lastUsed >= 0 ? timeValue(toString(field(lastUsed))) : 0;
        // A row with a creation time but no readable last use takes the creation time for both.
        if (row.created && !row.lastUsed)
            row.lastUsed = row.created;
        rows.push_back(std::move(row));
    }
    // Parse errors were put in first and row checks added later, so line order has to be restored.
    std::sort(report.skipped.begin(), report.skipped.end(),
        [](const CsvError& a, const CsvError& b) { return a.line < b.line; });

    // The skipped list is complete by now, so the report is useful even when saving fails.
    return store.saveAll(rows, &report.imported);
}

} // namespace riscos::Vesk::host
