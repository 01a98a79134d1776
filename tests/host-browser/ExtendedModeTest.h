// SPDX-License-Identifier: LGPL-2.1-or-later
// The fixture of the browser side's tests in the "extended" mode: a web
// view whose extension runs in that mode, an HTTP server for the pages, a
// fresh store in a temporary folder and the message handler on the view.
#ifndef PWM_TESTS_HOST_BROWSER_EXTENDEDMODETEST_H
#define PWM_TESTS_HOST_BROWSER_EXTENDEDMODETEST_H

#include "host/CredentialStore.h"
#include "host/MessageHandler.h"
#include "host/ui/GtkCompat.h"
#include "tests/browser/ExtendedModeView.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/host/TempDir.h"

#include <memory>

namespace browsertest {

class ExtendedModeTest : public ExtendedModeView {
protected:
    void SetUp() override
    {
        WebViewTest::SetUp();
        ASSERT_TRUE(m_server.isRunning());
        riscos::Vesk::host::Status s = m_store.open();
        ASSERT_TRUE(s.ok) << s.message;
        m_handler = std::make_unique<riscos::Vesk::host::MessageHandler>(m_webView.get(), m_store);
    }
    void TearDown() override
    {
        m_handler.reset();
        WebViewTest::TearDown();
    }
    // The handler answers the web process's messages, not the fixture.
    bool userMessageReceived(WebKitUserMessage*) override { return false; }

    HttpServer m_server;
    hosttest::TempDir m_dir;
    riscos::Vesk::host::CredentialStore m_store { m_dir.file("store"), 50 };
    std::unique_ptr<riscos::Vesk::host::MessageHandler> m_handler;
};

} // namespace browsertest

#endif
