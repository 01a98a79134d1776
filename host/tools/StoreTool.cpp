// SPDX-License-Identifier: LGPL-2.1-or-later
// pwmanager-store: looks after the browser's credential store from the
// command line. Passwords are printed only by "list --show-passwords" (and a
// new one by "generate") and written only by "export", all on request.
#include "host/CredentialStore.h"
#include "host/CsvTransfer.h"
#include "host/Escape.h"
#include "host/FileIO.h"
#include "host/PasswordGenerator.h"
#include "shared/GRefPtr.h"
#include "shared/SiteKey.h"

#include <glib.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace riscos::Vesk::host;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;

namespace {

// The name shown at the start of messages and, through g_set_prgname in main, in the usage line
// that GLib prints for --help.
const char kProgram[] = "pwmanager-store";

// Main hands this text to GLib as the description under the general --help. It is kept by hand
// beside the commands table in main and the separate branch for generate, so a new command or
// option has to be entered here as well.
const char kCommands[]
    = "Commands:\n"
      "  where                       print the store's folder, database and key file\n"
      "  list [--show-passwords]     list sites and user names (tab-separated)\n"
      "  delete SITE USERNAME        delete one entry\n"
      "  check [--drop-damaged]      check the database and every entry\n"
      "  export FILE|-               write every entry as CSV (url,username,password and\n"
      "                              the times created and last used)\n"
      "  import FILE|-               read a CSV export (this tool's, Firefox's, Chromium's,\n"
      "                              Bitwarden's or KeePassXC's)\n"
      "  remove-store [--yes]        remove the store and its key, after asking\n"
      "  never-save [list]           list the sites for which nothing is saved\n"
      "  never-save add|remove SITE  change that list\n"
      "  generate [--rules RULES] [--length N]\n"
      "                              print a new strong password\n"
      "\n"
      "\"pwmanager-store COMMAND --help\" describes a command. Control characters in\n"
      "what is printed are shown as \\xNN. The store is in $"
      "VESK_PWMANAGER_STORE, or\n$XDG_DATA_HOME/vesk, or ~/.local/share/vesk; its key is in the "
      "user's keyring\n"
      "when one runs, else in the store's key file. Exit status: 0 on success, 1 on\n"
      "failure, 2 on a usage error.";

// Whether a line saying that the tool waits for the store is on the
// terminal, unfinished.
bool g_waitingShown = false;

// Where messages go: stderr, after the end of a waiting line.
std::FILE* messages()
{
    // The waiting line ends without a newline so that it can be redrawn in place. The first
    // message after it has to close that line, and clearing the flag keeps later messages from
    // adding blank lines. Text written straight to stderr while the flag is set would run on from
    // the waiting line.
    if (g_waitingShown) {
        std::fputc('\n', stderr);
        g_waitingShown = false;
    }
    return stderr;
}

// On a terminal, a wait for another program's lock is shown as it goes, so
// that a long one is not taken for a hang.
void showWaits(CredentialStore& store)
{
    // When stderr is a file or a pipe, no callback is set, so logs don't fill with redrawn lines
    // and the flag stays false.
    if (!isatty(STDERR_FILENO))
        return;
    // Called at exit only for its side effect: if the program ends while a waiting line is still
    // open, the newline is written then and the shell prompt starts on a line of its own.
    std::atexit([] { messages(); });
    store.setBusyProgress([](std::int64_t waitedMs) {
        // The carriage return moves back to the start of the line, so each report overwrites the
        // one before. Whole seconds are shown: 2700 ms gives "2 s".
        std::fprintf(stderr,
            "\r%s: waiting for another program to finish writing the store (%lld s)", kProgram,
            static_cast<long long>(waitedMs / 1000));
        std::fflush(stderr);
        g_waitingShown = true;
    });
}

// A usage error: names what is wrong, exits 2.
int usageError(const std::string& message)
{
    // The message is escaped here, so callers pass file names, arguments and GLib's error text
    // raw. Escaping them beforehand would escape them twice.
    std::fprintf(messages(), "%s: %s\n", kProgram, escapeForTerminal(message).c_str());
    return 2;
}

// Reports a failure of the work itself, as opposed to a wrong command line, and returns 1 so that
// a command can end with "return fail(...)". As in usageError, callers pass the text unescaped.
int fail(const std::string& message)
{
    // Messages name files and sites, which may hold control characters.
    std::fprintf(messages(), "pwmanager-store: %s\n", escapeForTerminal(message).c_str());
    return 1;
}

// "1 entry", "2 entries".
std::string counted(std::size_t n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 entries".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Turns a stored time in microseconds into local time for the list. The division drops the
// fraction of a second, so 1999999 becomes second 1. A time GLib can't represent, or can't format,
// becomes "-" rather than an error, so one odd value doesn't stop the listing.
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

// Reads a descriptor to its end, appending to out. It returns false on a read error with errno
// telling why, and out then still holds what was read up to that point. The descriptor stays open
// and belongs to the caller.
bool readAll(int fd, SecretBytes& out)
{
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The stack buffer held pieces of a CSV with passwords in clear text, so it is wiped
            // on the failure path as well as on the normal one. sodium_memzero is used because a
            // compiler may drop a plain memset of a buffer that isn't read again.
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

// Accepts a site key or a full address for a site argument, in the form
// the site rule gives; empty when it names no site.
std::string siteArgument(const char* text)
{
    return riscos::site_key(text);
}

// Prints the warnings the store has gathered so far, one per line on stderr, so that they don't
// mix with list or CSV output on stdout.
void printWarnings(const CredentialStore& store)
{
    for (const std::string& warning : store.warnings())
        std::fprintf(
            messages(), "pwmanager-store: warning: %s\n", escapeForTerminal(warning).c_str());
}

// Names each damaged entry on stderr; true when there was one.
bool reportDamaged(const std::vector<DamagedRow>& damaged)
{
    for (const DamagedRow& row : damaged)
        std::fprintf(messages(),
            "pwmanager-store: entry %lld (%s, user %s) is damaged: %s; skipped\n",
            static_cast<long long>(row.id), escapeForTerminal(row.site).c_str(),
            escapeForTerminal(row.username).c_str(), row.reason.c_str());
    return !damaged.empty();
}

// Prints one tab-separated line per login: site, user name, last use and, on request, the
// password. Results go to stdout and complaints to stderr, so the output can be piped. Damaged
// entries are named after the list and make the exit status 1, though the sound entries were
// printed.
int commandList(CredentialStore& store, bool showPasswords)
{
    std::vector<Credential> rows;
    std::vector<DamagedRow> damaged;
    Status s;
    if (showPasswords) {
        s = store.readAll(rows, damaged);
    } else {
        // Without --show-passwords only the entries' descriptions are asked for, through list()
        // instead of readAll(). They are moved into Credential rows with an empty password so that
        // one loop can print both kinds. The damaged list stays empty on this path.
        std::vector<CredentialInfo> infos;
        s = store.list(infos);
        for (CredentialInfo& info : infos) {
            rows.emplace_back();
            rows.back().info = std::move(info);
        }
    }
    if (!s)
        return fail(s.message);
    for (const Credential& row : rows) {
        std::string line = escapeForTerminal(row.info.site) + "\t"
            + escapeForTerminal(row.info.username) + "\t" + formatTime(row.info.lastUsed);
        if (!showPasswords) {
            std::printf("%s\n", line.c_str());
            continue;
        }
        // The password is the user's own text, asked for by name; only its
        // control characters are escaped, as everything else on the line.
        std::printf("%s\t", line.c_str());
        // The string is built from pointer and length, so a password containing a NUL byte is
        // taken whole rather than cut there.
        const std::string shown
            = escapeForTerminal(std::string(row.password.data(), row.password.length()));
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return reportDamaged(damaged) ? 1 : 0;
}

// Lists the entries whose check fails and, with drop set, deletes exactly those. The exit status
// is 0 when nothing is damaged or the deletion succeeded, and 1 when damaged entries were found
// and left in place, so a script can test for damage.
int commandCheck(CredentialStore& store, bool drop)
{
    std::vector<DamagedRow> damaged;
    Status s = store.check(damaged);
    if (!s)
        return fail(s.message);
    for (const DamagedRow& row : damaged)
        std::fprintf(messages(), "pwmanager-store: entry %lld (%s, user %s) is damaged: %s\n",
            static_cast<long long>(row.id), escapeForTerminal(row.site).c_str(),
            escapeForTerminal(row.username).c_str(), row.reason.c_str());
    if (damaged.empty()) {
        std::fprintf(messages(), "the store is sound\n");
        return 0;
    }
    if (!drop) {
        std::fprintf(messages(), "%s; run \"check --drop-damaged\" to delete them\n",
            counted(damaged.size(), "damaged entry", "damaged entries").c_str());
        return 1;
    }
    // The rows are deleted by id rather than by site and user name. The message below reports the
    // number the store says it removed, not the number found.
    std::vector<std::int64_t> ids;
    for (const DamagedRow& row : damaged)
        ids.push_back(row.id);
    std::size_t removed = 0;
    if (!(s = store.removeRows(ids, removed)))
        return fail(s.message);
    std::fprintf(
        messages(), "deleted %s\n", counted(removed, "damaged entry", "damaged entries").c_str());
    return 0;
}

// Writes the whole store as clear-text CSV to a new file, or to stdout for "-". The CSV is built
// in memory first, so a store that can't be read leaves no file behind.
int commandExport(CredentialStore& store, const char* file)
{
    SecretBytes csv;
    std::vector<DamagedRow> damaged;
    std::size_t exported = 0;
    Status s = exportCsv(store, csv, damaged, exported);
    if (!s)
        return fail(s.message);
    int fd = STDOUT_FILENO;
    bool own = std::strcmp(file, "-") != 0;
    if (own) {
        // O_EXCL makes the call fail if the name exists, a symbolic link included, so nothing is
        // overwritten. Mode 0600 applies from the moment of creation, so the passwords are at no
        // time readable by other users through the file's mode.
        fd = retryOpen(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int error = errno;
            return fail(std::string("cannot create ") + file + ": " + g_strerror(error)
                + (error == EEXIST ? " (export never overwrites a file)" : ""));
        }
    }
    // The file counts as written only once fsync succeeds. Stdout is left out because it may be a
    // pipe or a terminal, where fsync fails although the output went through.
    bool ok = writeAll(fd, csv.data(), csv.size()) && (!own || ::fsync(fd) == 0);
    // Saved at once, because the close and unlink below may change errno. The value means
    // something only when ok is false.
    int error = errno;
    if (own) {
        // A write error may surface only at close, so that counts as a failure too. If the write
        // had already failed, its error is kept, being the cause.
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
    std::fprintf(messages(), "exported %s\n", counted(exported, "entry", "entries").c_str());
    // The file is complete for every entry that could be read, but exit status 1 tells a script
    // that some were left out.
    return reportDamaged(damaged) ? 1 : 0;
}

// Reads the whole CSV into memory, then lets importCsv store its rows and fill in a report. Bad
// rows are named with their line and don't by themselves fail the command; a failed status does,
// and so does an import that stored nothing.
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
    // Taken before close, which could replace the reason for the failed read.
    int error = errno;
    if (own)
        ::close(fd);
    if (!ok)
        return fail(std::string("cannot read ") + file + ": " + g_strerror(error));

    ImportReport report;
    Status s = importCsv(store, csv.data(), csv.size(), report);
    const std::string name = own ? escapeForTerminal(file) : "stdin";
    // The report is printed before the status is examined, so the user sees which rows were
    // skipped, and how many were imported, even when the import ended in an error.
    for (const CsvError& e : report.skipped)
        std::fprintf(
            messages(), "%s: line %zu: %s; skipped\n", name.c_str(), e.line, e.reason.c_str());
    std::string summary = "imported " + counted(report.imported, "entry", "entries") + ", skipped "
        + counted(report.skipped.size(), "row", "rows");
    // The reasons appear only when at least one of the two counts isn't zero. With 3 imported, 2
    // skipped, httpAuth 1 and notWeb 1, the line reads "imported 3 entries, skipped 2 rows (1 of
    // HTTP authentication, 1 not a web login)".
    if (report.httpAuth || report.notWeb)
        summary += " (" + std::to_string(report.httpAuth) + " of HTTP authentication, "
            + counted(report.notWeb, "not a web login", "not web logins") + ")";
    std::fprintf(messages(), "%s\n", summary.c_str());
    if (!s)
        return fail(s.message);
    if (!report.imported)
        return fail("nothing could be imported");
    return 0;
}

// Asks on the terminal; true for "y" or "yes".
bool confirmed(const std::string& question)
{
    // The question is printed as it stands, so the caller must escape any path in it, as
    // commandRemoveStore does with the folder.
    std::fprintf(messages(), "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    char answer[16] = "";
    // End of input or a read error counts as no. So does any other answer, including just Enter,
    // because only the two words compared below are accepted, in either case and with surrounding
    // spaces ignored.
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    GUniquePtr<char> word(g_ascii_strdown(g_strstrip(answer), -1));
    return !std::strcmp(word.get(), "y") || !std::strcmp(word.get(), "yes");
}

// Removes the store and its key after a confirmation, or at once with --yes. Main calls it before
// opening the store, so a store that can't be opened can still be removed.
int commandRemoveStore(CredentialStore& store, bool yes)
{
    const std::string folder = escapeForTerminal(store.directory());
    if (!yes) {
        // A script's piped input must not answer the question by accident, so without a terminal
        // the command refuses and points to --yes.
        if (!isatty(STDIN_FILENO))
            return fail("remove-store asks before it removes anything, and its input is not a "
                        "terminal; give --yes to remove the store without asking");
        std::string what = "the store in " + folder;
        {
            // A second store object is opened for reading just to count the entries for the
            // question. The block destroys it before anything is asked or removed. If the open or
            // the list fails, the count is left out and the question is still asked.
            CredentialStore reading(store.directory());
            std::vector<CredentialInfo> rows;
            if (reading.open(CredentialStore::OpenMode::Read) && reading.list(rows))
                what += " with " + counted(rows.size(), "entry", "entries");
        }
        if (!confirmed("Remove " + what + ", and its key? This can't be undone."))
            return fail("nothing was removed");
    }
    CredentialStore::Removed removed;
    Status s = store.removeStore(removed);
    if (!s)
        return fail(s.message);
    // With 2 files and 1 key removed, this reads "2 files, 1 key from the keyring". The note about
    // the kept folder appears only when files were removed but the folder wasn't.
    std::fprintf(messages(), "removed the store in %s: %s, %s from the keyring%s\n", folder.c_str(),
        counted(removed.files, "file", "files").c_str(),
        counted(removed.keyringItems, "key", "keys").c_str(),
        removed.folderRemoved || !removed.files ? ""
                                                : " (the folder is kept: other files are in it)");
    return 0;
}

// One command's options and arguments, read with GLib's option parser.
struct CommandLine {
    const char* name;
    const char* parameters; // shown in the command's --help
    const char* summary;
    // The accepted range for the number of arguments left after the options, both ends included.
    // parseCommand enforces it, so the code after it can index up to minArgs without checking.
    int minArgs, maxArgs;
    // A gboolean and not a bool, because GLib writes through its address. Main reads the result
    // back from the same table row.
    gboolean flag = FALSE; // --show-passwords or --drop-damaged
    const char* flagName = nullptr;
    const char* flagHelp = nullptr;
};

// Parses argv (argv[0] the command's name); 0 to go on, else the exit code.
int parseCommand(CommandLine& command, int argc, char** argv, std::vector<std::string>& args)
{
    GOptionEntry entries[] = {
        { command.flagName, 0, 0, G_OPTION_ARG_NONE, &command.flag, command.flagHelp, nullptr },
        { nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr },
    };
    // GLib takes an entry with a null long name as the end of the table, so a command without a
    // flag gets an empty one and accepts only --help.
    if (!command.flagName)
        entries[0] = entries[1];
    const std::string title
        = std::string(command.name) + (*command.parameters ? " " : "") + command.parameters;
    // The command's name leads the title because GLib puts the program name, not argv[0], in
    // front. The usage line of delete then shows "delete SITE USERNAME" after the program name.
    GOptionContext* context = g_option_context_new(title.c_str()); // freed below
    g_option_context_set_summary(context, command.summary);
    g_option_context_add_main_entries(context, entries, nullptr);
    GUniqueOutPtr<GError> error;
    const gboolean parsed = g_option_context_parse(context, &argc, &argv, error.outPtr());
    g_option_context_free(context);
    if (!parsed)
        return usageError(std::string(command.name) + ": " + error->message);
    // GLib has removed the options it recognised from argv and lowered argc, so what remains after
    // the command's name are the plain arguments.
    for (int k = 1; k < argc; ++k)
        args.emplace_back(argv[k]);
    const int given = static_cast<int>(args.size());
    // "delete" with one argument gives "delete: expected SITE USERNAME, but an argument is
    // missing", and "list x" gives "list: expected no arguments, but got 1 argument", each
    // followed by the hint about --help.
    if (given < command.minArgs || given > command.maxArgs)
        return usageError(std::string(command.name) + ": expected "
            + (*command.parameters ? command.parameters : "no arguments")
            + (given < command.minArgs ? ", but an argument is missing"
                                       : ", but got "
                        + counted(static_cast<std::size_t>(given), "argument", "arguments"))
            + " (see " + kProgram + " " + command.name + " --help)");
    return 0;
}

// "generate": prints one new password, the one thing this tool prints a
// password for unasked. It needs no store. argv[0] is the command's name.
int commandGenerate(int argc, char** argv)
{
    // GLib allocates the string while parsing. ownRules takes it over right after the parse,
    // before any return, so that every later exit frees it.
    gchar* rules = nullptr; // g_free'd below
    gint length = 0;
    GOptionEntry entries[] = {
        { "rules", 'r', 0, G_OPTION_ARG_STRING, &rules,
            "What the password must be, in the Password Rules syntax of the passwordrules "
            "attribute",
            "RULES" },
        { "length", 'l', 0, G_OPTION_ARG_INT, &length,
            "The password's length (default: 20, or what the rules need)", "N" },
        { nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr },
    };
    GOptionContext* context = g_option_context_new("[--rules RULES] [--length N]"); // freed below
    g_option_context_set_summary(context,
        "Prints a new password: 20 characters of letters, digits and symbols without look-alikes, "
        "or "
        "what the rules ask for, e.g. \"minlength: 12; required: upper; required: digit; allowed: "
        "lower\". "
        "Exits 1, printing nothing on standard output, when the rules can't be met.");
    g_option_context_add_main_entries(context, entries, nullptr);
    GUniqueOutPtr<GError> error;
    const gboolean parsed = g_option_context_parse(context, &argc, &argv, error.outPtr());
    g_option_context_free(context);
    GUniquePtr<char> ownRules(rules);
    if (!parsed)
        return usageError(std::string("generate: ") + error->message);
    if (argc > 1)
        return usageError("generate: takes no arguments (see pwmanager-store generate --help)");
    // A length of 0 passes, since it is also the value when --length wasn't given;
    // generatePassword then receives 0.
    if (length < 0 || length > kMaximumPasswordLength)
        return usageError(
            "generate: --length takes 1 to " + std::to_string(kMaximumPasswordLength));
    if (rules && !g_utf8_validate(rules, -1, nullptr))
        return usageError("generate: --rules is not UTF-8 text");

    PasswordRequirements requirements;
    if (rules)
        requirements.rules = rules;
    const GeneratedPassword generated = generatePassword(requirements, length);
    // The note explains which requirement failed. This check comes before any output, so a script
    // reading stdout gets either a password that meets the rules or nothing.
    if (!generated.requirementsMet || !generated.password.length())
        return fail("the rules can't be met: " + generated.note);
    // Plain stderr is enough here, unlike elsewhere: no store has been opened, so there can be no
    // waiting line to finish.
    if (!generated.note.empty())
        std::fprintf(
            stderr, "%s: warning: %s\n", kProgram, escapeForTerminal(generated.note).c_str());
    std::fwrite(generated.password.data(), 1, generated.password.length(), stdout);
    std::fputc('\n', stdout);
    // Stdout is buffered, so a full disk or a closed pipe may show only at the flush. Its result
    // decides the exit status, so that a password that wasn't delivered isn't reported as success.
    return std::fflush(stdout) == 0 ? 0 : fail("could not write the password");
}

} // namespace

// Parses the general options, finds the command in a table, validates its arguments, and only then
// opens the store in the mode that command needs and runs it. Commands that need no open store,
// namely generate, where and remove-store, branch off earlier.
int main(int argc, char** argv)
{
    g_set_prgname(kProgram);
    gchar* directory = nullptr; // g_free'd below
    gboolean version = FALSE;
    GOptionEntry entries[] = {
        { "store", 's', 0, G_OPTION_ARG_FILENAME, &directory, "The store's folder", "DIR" },
        { "version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr },
        { nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr },
    };
    GOptionContext* context = g_option_context_new("COMMAND [ARGUMENT...]"); // freed below
    g_option_context_set_summary(context, "Looks after the Vesk browser's password store.");
    g_option_context_set_description(context, kCommands);
    g_option_context_add_main_entries(context, entries, nullptr);
    // Options after the command are the command's own.
    g_option_context_set_strict_posix(context, TRUE);
    GUniqueOutPtr<GError> error;
    const gboolean parsed = g_option_context_parse(context, &argc, &argv, error.outPtr());
    g_option_context_free(context);
    GUniquePtr<char> ownDirectory(directory);
    if (!parsed)
        return usageError(error->message);
    if (version) {
        std::printf("%s %s\n", kProgram, PWM_VERSION);
        return 0;
    }
    // The general options are gone from argv by now, so argv[1] is the command and what follows
    // belongs to it.
    if (argc < 2)
        return usageError("no command given (see pwmanager-store --help)");
    const std::string name = argv[1];
    // Handled apart from the table because it takes two options with values, while a CommandLine
    // row can describe only one on/off flag.
    if (name == "generate")
        return commandGenerate(argc - 1, argv + 1);

    // One row per command: name, parameters, summary, fewest and most arguments, then the optional
    // flag with its help. Rows that stop early keep the defaults of CommandLine. The names must
    // match the strings compared further down, since that is how each command is dispatched.
    CommandLine commands[] = {
        { "where", "", "Prints the store's folder, database and key file.", 0, 0 },
        { "list", "",
            "Lists the stored sites and user names, tab-separated, with when each was last used.",
            0, 0, FALSE, "show-passwords",
            "Print the passwords too (as \\xNN where they hold control characters)" },
        { "delete", "SITE USERNAME", "Deletes one entry. SITE is a site key or an address.", 2, 2 },
        { "check", "",
            "Checks the database and opens every entry; names each entry whose password can't be "
            "opened. Exits 1 when there is one.",
            0, 0, FALSE, "drop-damaged", "Delete the damaged entries" },
        { "export", "FILE|-",
            "Writes every entry as CSV (url,username,password,timeCreated,timeLastUsed, the times "
            "in milliseconds since 1970 as Firefox writes them), passwords in clear text. A new "
            "FILE is made with mode 0600; an existing one is never overwritten. Damaged entries "
            "are named and left out, and the exit is then 1.",
            1, 1 },
        { "import", "FILE|-",
            "Reads a CSV export: this tool's, or Firefox's, Chromium's, Bitwarden's or "
            "KeePassXC's, with their time columns. Rows of HTTP authentication and rows that are "
            "no web login are skipped and counted. Exits 1 when nothing could be imported.",
            1, 1 },
        { "remove-store", "",
            "Removes the store: its database, its key file or its key in the keyring (and the "
            "keys there of earlier stores in the same folder), and the folder when nothing else "
            "is in it. Asks first, on a terminal. Close the browser before.",
            0, 0, FALSE, "yes", "Remove without asking (for scripts)" },
        { "never-save", "[list | add SITE | remove SITE]",
            "Lists or changes the sites for which nothing is saved. A site is kept as its site "
            "key.",
            0, 2 },
    };
    CommandLine* command = nullptr;
    for (CommandLine& c : commands) {
        if (name == c.name)
            command = &c;
    }
    if (!command)
        return usageError("unknown command \"" + name + "\" (see pwmanager-store --help)");
    std::vector<std::string> args;
    // A nonzero result is the exit code of a usage error that parseCommand has already printed, so
    // nothing is added here.
    if (int code = parseCommand(*command, argc - 1, argv + 1, args))
        return code;

    // A bare "never-save" means the same as "never-save list". When this is false for never-save
    // there is at least one argument, which is what makes args[0] valid in the next checks.
    const bool neverSaveRead = name == "never-save" && (args.empty() || args[0] == "list");
    if (name == "never-save") {
        if (!neverSaveRead && args[0] != "add" && args[0] != "remove")
            return usageError(
                "never-save: unknown action \"" + args[0] + "\" (list, add or remove)");
        // Tightens the table's range of 0 to 2: "list x" has one argument too many and "add" alone
        // has one too few. After this, args[1] exists for add and remove.
        if ((neverSaveRead && args.size() > 1) || (!neverSaveRead && args.size() != 2))
            return usageError("never-save: expected list, add SITE or remove SITE");
    }

    CredentialStore store(ownDirectory ? ownDirectory.get() : std::string());
    showWaits(store);
    // Only prints paths and doesn't call open(), so it can answer even when the store can't be
    // opened.
    if (name == "where") {
        std::printf("folder:   %s\ndatabase: %s\nkey file: %s (or the keyring)\n",
            escapeForTerminal(store.directory()).c_str(),
            escapeForTerminal(store.databasePath()).c_str(),
            escapeForTerminal(store.keyPath()).c_str());
        return 0;
    }
    if (name == "remove-store")
        return commandRemoveStore(store, command->flag);
    // Sites are checked before the store is opened: a usage error changes nothing.
    std::string site;
    if (name == "delete" || (name == "never-save" && !neverSaveRead)) {
        const std::string& given = name == "delete" ? args[0] : args[1];
        site = siteArgument(given.c_str());
        if (site.empty())
            return usageError(name + ": \"" + given + "\" is not a web address with a host");
    }

    // Only import and never-save add make a store; commands that read never
    // write to it.
    using Mode = CredentialStore::OpenMode;
    // Write remains for delete, "check --drop-damaged" and "never-save remove": they change a
    // store but have no reason to make one. A plain check only reads, so the flag decides its
    // mode.
    Mode mode = Mode::Write;
    if (name == "import" || (name == "never-save" && !neverSaveRead && args[0] == "add"))
        mode = Mode::Create;
    else if (name == "list" || name == "export" || (name == "check" && !command->flag)
        || neverSaveRead)
        mode = Mode::Read;
    Status s = store.open(mode);
    // Printed before the status is looked at, so warnings gathered while opening are shown even
    // when the open failed.
    printWarnings(store);
    if (!s)
        return fail(s.message);

    if (name == "list")
        return commandList(store, command->flag);
    // The store reports "no such entry" through removed, not through the status. It is turned into
    // a failure here so that a mistyped user name doesn't look like a deletion.
    if (name == "delete") {
        bool removed = false;
        if (!(s = store.remove(site, args[1], removed)))
            return fail(s.message);
        if (!removed)
            return fail("no entry for " + site + " and that user name");
        std::fprintf(messages(), "deleted\n");
        return 0;
    }
    if (name == "check")
        return commandCheck(store, command->flag);
    if (name == "export")
        return commandExport(store, args[0].c_str());
    if (name == "import")
        return commandImport(store, args[0].c_str());
    if (neverSaveRead) {
        std::vector<std::string> sites;
        if (!(s = store.neverSaveList(sites)))
            return fail(s.message);
        for (const std::string& entry : sites)
            std::printf("%s\n", escapeForTerminal(entry).c_str());
        return 0;
    }
    // The other commands have returned by now, so this is "never-save add" or "never-save remove",
    // with the site already in its key form.
    const bool add = args[0] == "add";
    bool listed = false;
    if (!(s = store.isNeverSave(site, listed)))
        return fail(s.message);
    // Removing a site that isn't listed is a failure, as with delete. Adding one that is already
    // listed isn't refused and goes on to setNeverSave.
    if (!add && !listed)
        return fail(site + " is not on the never-save list");
    if (!(s = store.setNeverSave(site, add)))
        return fail(s.message);
    return 0;
}
