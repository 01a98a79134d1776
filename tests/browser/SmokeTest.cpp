// The shortest path through the password manager in a real web view: a
// login page asks for its site's credentials, and the reply fills it.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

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
    EXPECT_TRUE(waitUntilJavaScriptResult("user.value + '|' + pass.value", "fake-user|fake-password"));
}

} // namespace
} // namespace browsertest
