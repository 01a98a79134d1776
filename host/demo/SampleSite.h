// SPDX-License-Identifier: LGPL-2.1-or-later
// The demo's bundled sample site, served over HTTP on 127.0.0.1 from the
// demo program itself: a login page (/login) and a sign-up page (/signup)
// whose forms post to a welcome page. Each connection is answered on a thread of its own and closed.
#ifndef PWM_HOST_DEMO_SAMPLESITE_H
#define PWM_HOST_DEMO_SAMPLESITE_H

#include "shared/GRefPtr.h"

#include <gio/gio.h>

#include <string>

namespace riscos::Vesk::host {

class SampleSite {
public:
    SampleSite() = default;
    ~SampleSite();
    SampleSite(const SampleSite&) = delete;
    SampleSite& operator=(const SampleSite&) = delete;

    // Listens on 127.0.0.1 on a free port (or the given one).
    bool start(std::string& error, unsigned port = 0);
    unsigned port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    std::string loginUri() const { return origin() + "/login"; }
    std::string signUpUri() const { return origin() + "/signup"; }

    // The page texts, for tests.
    static std::string loginPage();
    static std::string signUpPage();
    static std::string welcomePage(const std::string& username);

private:
    GRefPtr<GSocketService> m_service;
    unsigned m_port = 0;
};

} // namespace riscos::Vesk::host

#endif
