// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading and answering the password manager's two user messages, as the
// browser's UI process would. The names and formats are written out here
// on purpose, as the web process must send them, rather than taken from the
// extension's own header: a test that shared the extension's constants
// could not notice a misspelt one.
#ifndef PWM_TESTS_BROWSER_SUPPORT_PASSWORDMESSAGES_H
#define PWM_TESTS_BROWSER_SUPPORT_PASSWORDMESSAGES_H

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace browsertest {

inline constexpr char kRetrieveMessage[] = "password.manager.retrieve";
inline constexpr char kStoreMessage[] = "password.manager.store";

// The site key of a "password.manager.retrieve" message, or nothing when its
// parameters are not of type "s".
std::optional<std::string> retrieveKey(WebKitUserMessage* message);

// The parameters of a "password.manager.store" message: "(ssv)" whose
// variant holds an "ay" byte array, the scrambled password.
struct StoreParameters {
    std::string key;
    std::string user;
    std::vector<char> password; // scrambled bytes, as sent
};
// Nothing when the parameters are of another type.
std::optional<StoreParameters> readStoreMessage(WebKitUserMessage* message);

// Answers a retrieve message with "(sss)" parameters (first, user, password).
void replyCredentials(WebKitUserMessage* message, const std::string& first, const std::string& user,
    const std::string& password);

} // namespace browsertest

#endif
