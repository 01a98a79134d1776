// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/support/SiteFixtures.h"

#include "shared/GRefPtr.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;

namespace browsertest {

namespace {

// Reads a folder of HTML pages into fixtures with the expectations they state, and registers the
// folder's files on an HttpServer. readSiteFolder loads and sorts the files first, then passes
// each main page, with the text of its companion files, to parseSiteFixture. That function takes
// the expectations from the meta elements through a small tag scanner and looks for the markers by
// text search. Contradictions in a page are collected in its problem text and do not stop the
// reading. A pwm-kind outside the list here is one such problem.
const char* const kKinds[] = { "login", "username-step", "password-step", "signup",
    "change-password", "hidden", "guest", "search", "other" };

std::string lowercase(std::string text)
{
    // Works byte for byte, so the length stays the same and an offset found in the result also
    // fits the original text; metaElements relies on this.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The character references a meta element's content may hold.
std::string decodeEntities(const std::string& text)
{
    static const std::map<std::string, std::string> named = { { "amp", "&" }, { "quot", "\"" },
        { "apos", "'" }, { "lt", "<" }, { "gt", ">" }, { "nbsp", "\u00a0" } };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string::npos;
        // An '&' with no semicolon within the next ten bytes is ordinary text and is copied.
        if (semicolon == std::string::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const std::string name = text.substr(i + 1, semicolon - i - 1);
        gunichar code = 0;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            // "&#65;" skips one character and reads base 10, "&#x41;" skips two and reads base 16;
            // both give 65. Without digits the result is 0, and the reference ends up copied as it
            // stands.
            code = static_cast<gunichar>(
                std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
        }
        if (code) {
            char buffer[8] = {};
            // g_unichar_to_utf8 returns the number of bytes written and adds no terminator, so the
            // length has to be passed on.
            out.append(buffer, g_unichar_to_utf8(code, buffer));
        } else if (auto it = named.find(name); it != named.end()) {
            out += it->second;
        } else {
            // For an unknown name only the '&' is copied here; the characters after it go through
            // the loop as usual.
            out += text[i];
            continue;
        }
        // Continues after the semicolon, so decoded text is not decoded again: "&amp;lt;" gives
        // "&lt;".
        i = semicolon;
    }
    return out;
}

// The attributes of the tag that starts at text[start] ('<'), names in
// lower case, values decoded.
std::map<std::string, std::string> tagAttributes(const std::string& text, std::size_t start)
{
    std::map<std::string, std::string> attributes;
    std::size_t i = start + 1;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        ++i;
    while (i < text.size() && text[i] != '>') {
        if (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))
            && text[i] != '=' && text[i] != '>' && text[i] != '/')
            ++i;
        const std::string name = lowercase(text.substr(nameStart, i - nameStart));
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            // A quoted value may contain '>' or spaces without ending the tag. If the closing
            // quote is missing, the value takes the rest of the text and the scan ends.
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const std::size_t end = text.find(quote, i);
                value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? text.size() : end + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))
                    && text[i] != '>')
                    ++i;
                value = text.substr(valueStart, i - valueStart);
            }
        }
        // An attribute without '=' is stored with an empty value, and the first of two attributes
        // with the same name is kept.
        attributes.emplace(name, decodeEntities(value));
    }
    return attributes;
}

// name -> content of every <meta name=... content=...> of the page.
std::map<std::string, std::string> metaElements(const std::string& html)
{
    std::map<std::string, std::string> metas;
    // The search runs on the lowered copy so that "<META" is found too, while the attributes are
    // read from the original, which keeps the case of user names and passwords.
    const std::string lower = lowercase(html);
    for (std::size_t at = lower.find("<meta"); at != std::string::npos;
         at = lower.find("<meta", at + 5)) {
        auto attributes = tagAttributes(html, at);
        if (attributes.count("name") && attributes.count("content"))
            metas.emplace(lowercase(attributes["name"]), attributes["content"]);
    }
    return metas;
}

std::string contentTypeOf(const std::string& file)
{
    auto endsWith = [&file](const char* end) {
        const std::string tail = end;
        // The size test comes first because the subtraction would wrap around for a name shorter
        // than the ending.
        return file.size() >= tail.size()
            && file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".json"))
        return "application/json";
    return "text/plain; charset=utf-8";
}

} // namespace

std::string siteFixturesFolder()
{
    if (const char* folder = std::getenv("PWM_SITES_DIR"))
        return folder;
    return PWM_SITES_DIR;
}

SiteFixture parseSiteFixture(
    const std::string& file, const std::string& html, const std::string& related)
{
    SiteFixture fixture;
    fixture.file = file;
    fixture.html = html;
    const auto metas = metaElements(html);
    // Keeps a missing element apart from one with empty content. Names must be given in lower
    // case, as metaElements stores them.
    auto meta = [&metas](const char* name) -> std::optional<std::string> {
        auto it = metas.find(name);
        if (it == metas.end())
            return std::nullopt;
        return it->second;
    };
    std::vector<std::string> problems;

    fixture.kind = meta("pwm-kind").value_or("");
    if (fixture.kind.empty())
        problems.push_back("no pwm-kind");
    else if (std::none_of(std::begin(kKinds), std::end(kKinds),
                 [&fixture](const char* kind) { return fixture.kind == kind; }))
        problems.push_back("unknown pwm-kind \"" + fixture.kind + "\"");

    const std::string fill = meta("pwm-fill").value_or("");
    if (fill == "yes" || fill == "no")
        fixture.fill = fill == "yes";
    else
        problems.push_back("pwm-fill is neither yes nor no");
    // Lowering lets a script's dataset.pwmFill match "pwmfill". The hyphens keep that from
    // matching the attribute form, so marks looks for both.
    const std::string lower = lowercase(html + related);
    // A marker may also be set by the page's script through dataset.
    auto marks = [&lower](const char* attribute, const char* property) {
        return lower.find(attribute) != std::string::npos
            || lower.find(property) != std::string::npos;
    };
    if (fixture.fill.value_or(false) && !marks("data-pwm-fill", "pwmfill"))
        problems.push_back("pwm-fill yes but no data-pwm-fill control");

    fixture.late = meta("pwm-late").value_or("") == "yes";
    // Looks in the page's own text only, not in related, and with exact case.
    if (fixture.late && html.find("pwmReady") == std::string::npos)
        problems.push_back("pwm-late yes but the page never sets pwmReady");

    fixture.typed = marks("data-pwm-type", "pwmtype");
    fixture.storeNone = meta("pwm-store").value_or("") == "none";
    fixture.storeUser = meta("pwm-store-user");
    fixture.storePassword = meta("pwm-store-password");
    fixture.storedUser = meta("pwm-stored-user");
    if (fixture.storeUser.has_value() != fixture.storePassword.has_value())
        problems.push_back("pwm-store-user and pwm-store-password come together");
    if (fixture.storeNone && fixture.storeUser)
        problems.push_back("pwm-store none and a store user");
    // Needs storeUser and storePassword to be set already. A typed page with only one of them gets
    // this problem as well as the one about the pair.
    if (fixture.typed && !fixture.storeNone && !fixture.expectsStore())
        problems.push_back("data-pwm-type inputs but no store expectation");
    if (fixture.typed && !marks("data-pwm-submit", "pwmsubmit"))
        problems.push_back("data-pwm-type inputs but no data-pwm-submit control");

    // A page with no meta elements or markers yields "no pwm-kind; pwm-fill is neither yes nor
    // no".
    for (const auto& problem : problems)
        fixture.problem += (fixture.problem.empty() ? "" : "; ") + problem;
    return fixture;
}

// An unreadable folder gives an error and empty lists. An unreadable file is left out while the
// others are still read, so error can be set beside a partly filled result; a later failure
// replaces an earlier message.
SiteFolder readSiteFolder(const std::string& folder)
{
    SiteFolder result;
    GUniqueOutPtr<GError> error;
    GUniquePtr<GDir> dir(g_dir_open(folder.c_str(), 0, error.outPtr()));
    if (!dir) {
        result.error = "cannot read " + folder + ": " + (error ? error->message : "unknown error");
        return result;
    }
    while (const char* entry = g_dir_read_name(dir.get())) {
        const std::string name = entry;
        if (name == "README.md" || name.empty() || name[0] == '.')
            continue;
        const std::string path = folder + "/" + name;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            continue;
        GUniquePtr<char> content;
        gsize length = 0;
        GUniqueOutPtr<GError> readError;
        char* text = nullptr;
        if (!g_file_get_contents(path.c_str(), &text, &length, readError.outPtr())) {
            result.error = "cannot read " + path + ": " + readError->message;
            continue;
        }
        // Takes ownership of the buffer, which GLib allocated and which must be freed with its own
        // function.
        content.reset(text);
        result.files.emplace_back(name, std::string(content.get(), length));
    }
    // GLib returns directory entries in no particular order. Sorting before the next loop makes
    // the order of the fixtures and of the joined related text the same on each run.
    std::sort(result.files.begin(), result.files.end());
    for (const auto& [name, content] : result.files) {
        // The first dot must be the one of ".html". In "login.html" it is at 5 and the size is 10,
        // so the page is a fixture; in "login.step2.html" it is at 5 but the ending starts at 11,
        // so the page is skipped.
        const auto dot = name.find('.');
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".html") != 0
            || dot != name.size() - 5)
            continue;
        // NAME.step2.html, NAME.frame.html, ... belong to NAME.html.
        const std::string prefix = name.substr(0, dot + 1);
        // The prefix includes the dot, so "login.html" collects "login.step2.html" and "login.js"
        // but not "login2.html".
        std::string related;
        for (const auto& [other, text] : result.files) {
            if (other != name && other.compare(0, prefix.size(), prefix) == 0)
                related += text;
        }
        result.fixtures.push_back(parseSiteFixture(name, content, related));
    }
    return result;
}

void serveSiteFolder(HttpServer& server, const SiteFolder& folder)
{
    for (const auto& [name, content] : folder.files)
        server.addPage("/" + name, content, contentTypeOf(name));
    server.addPagesUnder("/api/", "{\"ok\":true}", "application/json");
    // Lets a fixture's form post to whatever action path it names without registering it. A
    // mistyped script or style path also gets this page, with status 200.
    server.setFallbackPage(
        "<!DOCTYPE html><html><head><meta charset=utf-8><title>Signed in</title></head>"
        "<body><p id=pwm-signed-in>signed in</p></body></html>");
}

} // namespace browsertest
