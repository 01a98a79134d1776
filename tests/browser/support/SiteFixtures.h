// SPDX-License-Identifier: LGPL-2.1-or-later
// The real-site fixtures of tests/sites: reading the folder, what each page
// says it expects (its pwm-* meta elements), and serving the folder on the
// test server the way its README describes.
#ifndef PWM_TESTS_BROWSER_SUPPORT_SITEFIXTURES_H
#define PWM_TESTS_BROWSER_SUPPORT_SITEFIXTURES_H

#include "tests/browser/support/HttpServer.h"

#include <optional>
#include <string>
#include <vector>

namespace browsertest {

// One page of the folder, with what its meta elements state.
struct SiteFixture {
    std::string file; // the file name, which is also its path on the server
    std::string html;

    std::string kind; // pwm-kind
    std::optional<bool> fill; // pwm-fill: yes or no
    bool late = false; // pwm-late: the page sets data-pwm-ready when its form is in place
    bool typed = false; // some input carries data-pwm-type
    bool storeNone = false; // pwm-store: none
    std::optional<std::string> storeUser; // pwm-store-user
    std::optional<std::string> storePassword; // pwm-store-password (a test value)
    std::optional<std::string> storedUser; // pwm-stored-user

    // What is wrong with the fixture itself (a missing or unknown kind,
    // no fill expectation, a store user without a password, ...), or empty.
    std::string problem;

    // Whether the store expectation says one credential.
    bool expectsStore() const { return storeUser && storePassword; }
};

// The folder with the fixtures: $PWM_SITES_DIR when set, else the source
// tree's tests/sites as the build names it.
std::string siteFixturesFolder();

struct SiteFolder {
    // Every file of the folder by name, fixtures and their other pages
    // (NAME.step2.html, NAME.frame.html, scripts, styles) alike.
    std::vector<std::pair<std::string, std::string>> files;
    // The fixtures: the .html files with no other dot in their name, sorted.
    std::vector<SiteFixture> fixtures;
    std::string error; // the folder could not be read
};
SiteFolder readSiteFolder(const std::string& folder);

// Reads the pwm-* meta elements of one page, and its markers together with
// those of its other pages (related: their text, for frames and later
// steps whose inputs carry the markers).
SiteFixture parseSiteFixture(
    const std::string& file, const std::string& html, const std::string& related = {});

// Serves every file at /<file name>, answers "/api/..." with {"ok":true}
// and any other path, to any method, with a plain "signed in" page.
void serveSiteFolder(HttpServer&, const SiteFolder&);

} // namespace browsertest

#endif
