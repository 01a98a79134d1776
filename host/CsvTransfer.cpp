#include "host/CsvTransfer.h"

#include "shared/SiteKey.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace riscos::Vesk::host {

namespace {

bool sameWord(const SecretBytes& field, const char* word)
{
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
    out.clear();
    appendCsvRecord(
        out, { toSecretBytes("url"), toSecretBytes("username"), toSecretBytes("password") });
    for (const Credential& row : rows) {
        std::vector<SecretBytes> fields;
        fields.push_back(toSecretBytes(row.info.site));
        fields.push_back(toSecretBytes(row.info.username));
        fields.emplace_back(row.password.data(), row.password.data() + row.password.length());
        appendCsvRecord(out, fields);
    }
    exported = rows.size();
    return Status::success();
}

Status importCsv(CredentialStore& store, const char* data, std::size_t size, ImportReport& report)
{
    report = ImportReport();
    CsvDocument document = parseCsv(data, size);
    if (document.records.empty()
        || (!document.errors.empty()
            && document.errors.front().line < document.records.front().line))
        return Status::failure("the file has no readable header line (url,username,password)");

    const CsvRecord& header = document.records.front();
    int url = -1, username = -1, password = -1;
    for (std::size_t k = 0; k < header.fields.size(); ++k) {
        if (sameWord(header.fields[k], "url"))
            url = static_cast<int>(k);
        else if (sameWord(header.fields[k], "username"))
            username = static_cast<int>(k);
        else if (sameWord(header.fields[k], "password"))
            password = static_cast<int>(k);
    }
    if (url < 0 || username < 0 || password < 0)
        return Status::failure("line " + std::to_string(header.line)
            + ": the header must name the columns url, username and password");

    report.skipped = document.errors;
    std::vector<NewCredential> rows;
    for (std::size_t r = 1; r < document.records.size(); ++r) {
        const CsvRecord& record = document.records[r];
        auto skip = [&](std::string reason) {
            report.skipped.push_back(CsvError { record.line, std::move(reason) });
        };
        if (record.fields.size() != header.fields.size()) {
            skip(std::to_string(record.fields.size()) + " fields where the header has "
                + std::to_string(header.fields.size()));
            continue;
        }
        const SecretBytes& address = record.fields[static_cast<std::size_t>(url)];
        const SecretBytes& secret = record.fields[static_cast<std::size_t>(password)];
        const SecretBytes& user = record.fields[static_cast<std::size_t>(username)];
        std::string text = toString(address);
        std::string site = riscos::site_key(text.c_str());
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
        row.password = SecureString(static_cast<unsigned int>(secret.size()));
        std::memcpy(row.password.data(), secret.data(), secret.size());
        rows.push_back(std::move(row));
    }
    std::sort(report.skipped.begin(), report.skipped.end(),
        [](const CsvError& a, const CsvError& b) { return a.line < b.line; });

    return store.saveAll(rows, &report.imported);
}

} // namespace riscos::Vesk::host
