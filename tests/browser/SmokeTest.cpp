// SPDX-License-Identifier: LGPL-2.1-or-later
// The shortest path through the password manager in a real web view: a
// login page asks for its site's credentials, and the reply fills it.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include "shared/Password.h"
#include "shared/SecureString.h"

namespace browsertest {
namespace {

class SmokeTest : public WebViewTest {
protected:
    HttpServer m_server;
};

TEST_F(SmokeTest, LoginPageAsksForItsSiteAndIsFilledByTheReply)
{
    ASSERT_TRUE(m_server.isRunning());
    m_server.addPage("/login.html",
        "<!DOCTYPE html><form action=/done method=post>"
        "<input id=user name=username><input id=pass type=password name=password>"
        "</form>");
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login.html"))) << lastLoadError();

    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request) << "no credential request";
    EXPECT_EQ(retrieveKey(request.get()).value_or("(not a string)"), m_server.origin());

    replyCredentials(request.get(), "", "fake-user", "fake-password");
    EXPECT_TRUE(
        waitUntilJavaScriptResult("user.value + '|' + pass.value", "fake-user|fake-password"));

    // Filling is all it does: the form is not submitted.
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    EXPECT_TRUE(m_server.requestsTo("/done").empty()) << "the filled form was submitted";
    EXPECT_EQ(heldMessageCount(kStoreMessage), 0u);
}

// Both jobs in turn: the filled credentials are what the submission then
// stores, under the same key the request asked with.
TEST_F(SmokeTest, FilledCredentialsAreStoredOnSubmission)
{
    m_server.addPage("/login.html",
        "<!DOCTYPE html><form action=/done method=post>"
        "<input id=user name=username><input id=pass type=password name=password>"
        "<button id=go>Sign in</button></form>");
    m_server.addPage("/done", "<!DOCTYPE html><p>signed in</p>");
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login.html"))) << lastLoadError();
    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request) << "no credential request";
    replyCredentials(request.get(), "", "fake-user", "fake-password");
    ASSERT_TRUE(
        waitUntilJavaScriptResult("user.value + '|' + pass.value", "fake-user|fake-password"));

    expectLoad();
    runJavaScript("go.click()");
    ASSERT_TRUE(waitUntilLoadFinished()) << lastLoadError();
    GRefPtr<WebKitUserMessage> store = waitUntilMessageReceived(kStoreMessage);
    ASSERT_TRUE(store) << "no store message";
    std::optional<StoreParameters> parameters = readStoreMessage(store.get());
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->key, retrieveKey(request.get()).value_or(""));
    EXPECT_EQ(parameters->user, "fake-user");
    riscos::SecureString password = riscos::Password(parameters->password).get();
    EXPECT_TRUE(std::string(password.data(), password.length()) == "fake-password");
}

} // namespace
} // namespace browsertest
