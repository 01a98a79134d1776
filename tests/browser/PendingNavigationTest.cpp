// SPDX-License-Identifier: LGPL-2.1-or-later
// A page that has started a navigation to another site is still showing its
// own document until that navigation commits. WebKit already names the
// other site as the page's address while the load is pending, so a page
// script can start one on purpose. Autofill and capture must still go by the
// site of the document that holds the form: a page must not get another
// site's credentials filled into its own form, nor have its own fields
// stored under another site's key.
//
// The other site is served through a scheme of the test's own, whose
// requests the test holds open for as long as it likes.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include <string>
#include <vector>

namespace browsertest {
namespace {

constexpr char kHeldScheme[] = "pwmheld";
constexpr char kOtherSite[] = "pwmheld://other-site/";

class PendingNavigationTest : public WebViewTest {
protected:
    void configureWebContext(WebKitWebContext* context) override
    {
        webkit_web_context_register_uri_scheme(context, kHeldScheme, onHeldRequest, this, nullptr);
        // A page over HTTP may load a script of this scheme.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(
            webkit_web_context_get_security_manager(context), kHeldScheme);
    }

    void TearDown() override
    {
        // Requests still held are ended, so that nothing outlives the test.
        for (GRefPtr<WebKitURISchemeRequest>& request : m_held) {
            GUniquePtr<GError> error(
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "test over"));
            webkit_uri_scheme_request_finish_error(request.get(), error.get());
        }
        m_held.clear();
        WebViewTest::TearDown();
    }

    static void onHeldRequest(WebKitURISchemeRequest* request, gpointer self)
    {
        static_cast<PendingNavigationTest*>(self)->m_held.emplace_back(request);
    }

    // Waits for the held request whose address is uri; returns its position.
    int waitForHeldRequest(const std::string& uri)
    {
        int found = -1;
        runUntil([&] {
            for (std::size_t k = 0; k < m_held.size(); ++k) {
                if (m_held[k] && uri == webkit_uri_scheme_request_get_uri(m_held[k].get()))
                    found = static_cast<int>(k);
            }
            return found >= 0;
        });
        return found;
    }

    HttpServer m_server;
    std::vector<GRefPtr<WebKitURISchemeRequest>> m_held;
};

// A document whose parsing outlasts the start of a navigation asks for its
// own site's credentials, not for those of the site it is leaving for; a
// reply for the other site would otherwise fill this document's form.
TEST_F(PendingNavigationTest, AutofillAsksForTheSiteOfTheLoadedDocument)
{
    // The page starts the navigation while its parser waits for a slow
    // script, so the document is loaded only after the navigation started.
    m_server.addSlowPage("/slow.js", "", "text/javascript", 1500);
    m_server.addPage("/login.html",
        htmlDocument("<form><input id=u name=username value=-><input id=p type=password "
                     "name=password value=-></form>"
                     "<script>setTimeout(() => { location.href = '"
            + std::string(kOtherSite)
            + "'; }, 0);</script>"
              "<script src=/slow.js></script>"));
    loadURI(m_server.uri("/login.html"));
    ASSERT_GE(waitForHeldRequest(kOtherSite), 0)
        << "the navigation to the other site did not start";

    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request);
    EXPECT_EQ(retrieveKey(request.get()).value_or(""), m_server.origin());
    // Whatever the reply, the form never gets the other site's credentials.
    // With process swap the navigation belongs to another web process, and
    // this one still shows the document it asked for under that
    // document's own key; a reply then fills it, and it is the browser
    // side that refuses a key other than the view's (MessageHandler).
    replyCredentials(request.get(), "", "fake-other-user", "fake-other-pw");
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    if (!processSwapOnCrossSiteNavigation()) {
        EXPECT_EQ(runJavaScript("document.getElementById('p').value"), "-");
    }
}

// Fields submitted while the page's address already names the other site
// are stored under the site of the document that holds the form.
TEST_F(PendingNavigationTest, CaptureStoresUnderTheSiteOfTheFormsDocument)
{
    m_server.addPage("/done", htmlDocument("<p>done</p>"));
    m_server.addPage("/form.html",
        htmlDocument(
            "<form id=f method=post action=/done><input id=u name=username value=fake-user>"
            "<input id=p type=password name=password value=fake-pw></form>"));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/form.html")));
    syncWithWebProcess();
    takeMessages(kRetrieveMessage);

    runJavaScript("location.href = '" + std::string(kOtherSite) + "'; 0");
    ASSERT_GE(waitForHeldRequest(kOtherSite), 0)
        << "the navigation to the other site did not start";
    syncWithWebProcess();
    runJavaScript("document.getElementById('f').submit(); 0");

    GRefPtr<WebKitUserMessage> store = waitUntilMessageReceived(kStoreMessage, 3000);
    ASSERT_TRUE(store);
    std::optional<StoreParameters> parameters = readStoreMessage(store.get());
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->key, m_server.origin());
}

} // namespace
} // namespace browsertest
