// SPDX-License-Identifier: LGPL-2.1-or-later
// setUpPasswordManager(): the one call that loads the extension into a web
// context gives it its options, "extended" detection unless told otherwise.
// A page only the extended rules fill (WordPress's log/pwd) shows which
// mode the web process got.
#include "host/ExtensionSetup.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include <ostream>
#include <string>

namespace browsertest {
namespace {

using riscos::Vesk::host::ExtensionSettings;
using riscos::Vesk::host::FormDetection;
using riscos::Vesk::host::setUpPasswordManager;

struct SetupCase {
    const char* name;
    bool defaults; // no settings passed
    FormDetection detection; // when they are
    bool asksForWordPress;
};
void PrintTo(const SetupCase& c, std::ostream* os)
{
    *os << c.name;
}

const SetupCase kSetupCases[] = {
    { "DefaultIsExtended", true, FormDetection::Extended, true },
    { "Extended", false, FormDetection::Extended, true },
    { "Names", false, FormDetection::Names, false },
};

class ExtensionSetupTest : public WebViewTest, public ::testing::WithParamInterface<SetupCase> {
protected:
    // The context gets its folder and options from the call alone.
    std::string webExtensionsDirectory() const override { return {}; }

    void configureWebContext(WebKitWebContext* context) override
    {
        const std::string folder = WebViewTest::webExtensionsDirectory();
        const SetupCase& c = GetParam();
        const bool done = c.defaults
            ? setUpPasswordManager(context, folder.c_str())
            : setUpPasswordManager(context, folder.c_str(), ExtensionSettings { c.detection });
        EXPECT_TRUE(done);
    }

    HttpServer m_server;
};

TEST_P(ExtensionSetupTest, WebProcessGetsTheExtensionAndItsOptions)
{
    const SetupCase& c = GetParam();
    m_server.addPage("/wp-login.php",
        htmlDocument("<form name=loginform method=post action=/done>"
                     "<input type=text name=log id=user_login autocomplete=username>"
                     "<input type=password name=pwd id=user_pass autocomplete=current-password>"
                     "<input type=submit name=wp-submit value='Log In'></form>"));
    m_server.addPage("/login.html",
        htmlDocument("<form><input name=username><input type=password name=password></form>"));

    // Either mode fills the design's own form: the extension is loaded.
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login.html")));
    EXPECT_TRUE(waitUntilMessageReceived(kRetrieveMessage));

    ASSERT_TRUE(loadURIAndWait(m_server.uri("/wp-login.php")));
    syncWithWebProcess();
    if (c.asksForWordPress) {
        EXPECT_TRUE(waitUntilMessageReceived(kRetrieveMessage));
    } else {
        runFor(kQuietPeriodMs);
        EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ExtensionSetupTest, ::testing::ValuesIn(kSetupCases),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST(ExtensionSetup, RefusesANullContextOrAnEmptyFolder)
{
    EXPECT_FALSE(setUpPasswordManager(nullptr, "/some/folder"));
    GRefPtr<WebKitWebContext> context = adoptGRef(webkit_web_context_new());
    EXPECT_FALSE(setUpPasswordManager(context.get(), ""));
    EXPECT_FALSE(setUpPasswordManager(context.get(), nullptr));
}

} // namespace
} // namespace browsertest
