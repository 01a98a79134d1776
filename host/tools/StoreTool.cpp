// pwmanager-store: looks after the browser's credential store from the
// command line. Passwords are printed only by "list --show-passwords" and
// written only by "export", both on request.
#include "host/CredentialStore.h"
#include "host/CsvTransfer.h"
#include "host/FileIO.h"
#include "shared/GRefPtr.h"
#include "shared/SiteKey.h"

#include <glib.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace riscos::Vesk::host;

namespace {

const char kUsage[]
    = "usage: pwmanager-store [--store DIR] COMMAND\n"
      "\n"
      "Commands:\n"
      "  where                       print the store's folder, database and key file\n"
      "  list [--show-passwords]     list sites and user names (tab-separated)\n"
      "  delete SITE USERNAME        delete one entry\n"
      "  export FILE|-               write every entry as CSV (url,username,password);\n"
      "                              a new FILE is created with mode 0600, never overwritten\n"
      "  import FILE|-               read CSV with url, username and password columns;\n"
      "                              unreadable rows are reported by line and skipped\n"
      "  never-save [list]           list the sites for which nothing is saved\n"
      "  never-save add|remove SITE  change that list (SITE may be a full address)\n"
      "\n"
      "The store is in $"
      "VESK_PWMANAGER_STORE, or $XDG_DATA_HOME/vesk, or ~/.local/share/vesk.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "pwmanager-store: %s\n", message.c_str());
    return 1;
}

std::string formatTime(std::int64_t microseconds)
{
    // g_date_time_new_from_unix_local: transfer full, adopted.
    riscos::GRefPtr<GDateTime> time
        = riscos::adoptGRef(g_date_time_new_from_unix_local(microseconds / G_USEC_PER_SEC));
    if (!time)
        return "-";
    riscos::GUniquePtr<char> text(g_date_time_format(time.get(), "%Y-%m-%d %H:%M:%S"));
    return text ? text.get() : "-";
}

bool readAll(int fd, SecretBytes& out)
{
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            sodium_memzero(chunk, sizeof chunk);
            return false;
        }
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    sodium_memzero(chunk, sizeof chunk);
    return true;
}

// Accepts a site key or a full address for a site argument.
std::string siteArgument(const char* text)
{
    return std::strstr(text, "://") ? riscos::site_key(text) : std::string(text);
}

int commandList(CredentialStore& store, bool showPasswords)
{
    std::vector<CredentialInfo> rows;
    Status s = store.list(rows);
    if (!s)
        return fail(s.message);
    for (const CredentialInfo& row : rows) {
        std::string line = row.site + "\t" + row.username + "\t" + formatTime(row.lastUsed);
        if (!showPasswords) {
            std::printf("%s\n", line.c_str());
            continue;
        }
        std::optional<riscos::SecureString> password;
        if (!(s = store.password(row.site, row.username, password)))
            return fail(s.message);
        std::printf("%s\t%s\n", line.c_str(), password ? password->data() : "");
    }
    std::fflush(stdout);
    return 0;
}

int commandExport(CredentialStore& store, const char* file)
{
    SecretBytes csv;
    Status s = exportCsv(store, csv);
    if (!s)
        return fail(s.message);
    int fd = STDOUT_FILENO;
    bool own = std::strcmp(file, "-") != 0;
    if (own) {
        fd = retryOpen(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int error = errno;
            return fail(std::string("cannot create ") + file + ": " + g_strerror(error)
                + (error == EEXIST ? " (export never overwrites a file)" : ""));
        }
    }
    bool ok = writeAll(fd, csv.data(), csv.size()) && (!own || ::fsync(fd) == 0);
    int error = errno;
    if (own) {
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            // The file is the one made above; a part of the passwords is no
            // use to anyone, and left behind it would block the next try.
            ::unlink(file);
        }
    }
    if (!ok)
        return fail(std::string("cannot write ") + file + ": " + g_strerror(error));
    std::vector<CredentialInfo> rows;
    store.list(rows);
    std::fprintf(stderr, "exported %zu entries\n", rows.size());
    return 0;
}

int commandImport(CredentialStore& store, const char* file)
{
    SecretBytes csv;
    int fd = STDIN_FILENO;
    bool own = std::strcmp(file, "-") != 0;
    if (own) {
        fd = retryOpen(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(std::string("cannot open ") + file + ": " + g_strerror(errno));
    }
    bool ok = readAll(fd, csv);
    int error = errno;
    if (own)
        ::close(fd);
    if (!ok)
        return fail(std::string("cannot read ") + file + ": " + g_strerror(error));

    ImportReport report;
    Status s = importCsv(store, csv.data(), csv.size(), report);
    if (!s)
        return fail(s.message);
    for (const CsvError& e : report.skipped)
        std::fprintf(
            stderr, "%s: line %zu: %s; skipped\n", own ? file : "stdin", e.line, e.reason.c_str());
    std::fprintf(
        stderr, "imported %zu entries, skipped %zu rows\n", report.imported, report.skipped.size());
    return 0;
}

int commandNeverSave(CredentialStore& store, int argc, char** argv)
{
    if (argc == 0 || (argc == 1 && !std::strcmp(argv[0], "list"))) {
        std::vector<std::string> sites;
        Status s = store.neverSaveList(sites);
        if (!s)
            return fail(s.message);
        for (const std::string& site : sites)
            std::printf("%s\n", site.c_str());
        return 0;
    }
    if (argc != 2 || (std::strcmp(argv[0], "add") && std::strcmp(argv[0], "remove")))
        return usage();
    Status s = store.setNeverSave(siteArgument(argv[1]), !std::strcmp(argv[0], "add"));
    return s ? 0 : fail(s.message);
}

} // namespace

int main(int argc, char** argv)
{
    std::string directory;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        if (!std::strcmp(argv[i], "--store") && i + 1 < argc) {
            directory = argv[i + 1];
            i += 2;
        } else if (!std::strncmp(argv[i], "--store=", 8)) {
            directory = argv[i] + 8;
            ++i;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    const char* command = argv[i++];
    int rest = argc - i;
    char** args = argv + i;

    CredentialStore store(directory);
    if (!std::strcmp(command, "where")) {
        std::printf("folder:   %s\ndatabase: %s\nkey file: %s\n", store.directory().c_str(),
            store.databasePath().c_str(), store.keyPath().c_str());
        return 0;
    }

    bool known = !std::strcmp(command, "list") || !std::strcmp(command, "delete")
        || !std::strcmp(command, "export") || !std::strcmp(command, "import")
        || !std::strcmp(command, "never-save");
    if (!known)
        return usage();
    if (!std::strcmp(command, "list")
        && !(rest == 0 || (rest == 1 && !std::strcmp(args[0], "--show-passwords"))))
        return usage();
    if (!std::strcmp(command, "delete") && rest != 2)
        return usage();
    if ((!std::strcmp(command, "export") || !std::strcmp(command, "import")) && rest != 1)
        return usage();

    Status s = store.open();
    if (!s)
        return fail(s.message);

    if (!std::strcmp(command, "list"))
        return commandList(store, rest == 1);
    if (!std::strcmp(command, "delete")) {
        bool removed = false;
        if (!(s = store.remove(siteArgument(args[0]), args[1], removed)))
            return fail(s.message);
        if (!removed)
            return fail("no such entry");
        std::fprintf(stderr, "deleted\n");
        return 0;
    }
    if (!std::strcmp(command, "export"))
        return commandExport(store, args[0]);
    if (!std::strcmp(command, "import"))
        return commandImport(store, args[0]);
    return commandNeverSave(store, rest, args);
}
