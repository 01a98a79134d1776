// SPDX-License-Identifier: LGPL-2.1-or-later
// Strong new passwords, offered where a page asks for one (sign-up, change
// of password) and printed by "pwmanager-store generate". A page states what
// it takes in the passwordrules attribute (the public Password Rules syntax)
// and in minlength, maxlength and pattern; the generator follows them when
// they can be met, and says so when they can't. Pure: it needs GLib (the
// pattern) and libsodium (the random numbers), no WebKit.
#ifndef PWM_HOST_PASSWORDGENERATOR_H
#define PWM_HOST_PASSWORDGENERATOR_H

#include "host/Export.h"
#include "shared/SecureString.h"

#include <string>
#include <string_view>
#include <vector>

namespace riscos::Vesk::host {

// What a passwordrules value says. Character sets are printable ASCII,
// sorted, each character once.
struct PasswordRules {
    // Each entry is one "required:" rule: the password holds at least one
    // character of it.
    std::vector<std::string> required;
    // The "allowed:" rules together; empty when there is none.
    std::string allowed;
    unsigned maxConsecutive = 0; // 0: no limit
    int minLength = -1; // -1: not stated
    int maxLength = -1;
};

// Reads a passwordrules value. A rule that is not understood is skipped, as
// browsers do, and described in problems when that is given.
PWM_HOST_EXPORT PasswordRules parsePasswordRules(
    std::string_view text, std::vector<std::string>* problems = nullptr);

// What a page's new-password control states.
struct PasswordRequirements {
    std::string rules; // the passwordrules attribute
    int minLength = -1; // the minlength attribute; -1 when absent
    int maxLength = -1; // the maxlength attribute; -1 when absent
    std::string pattern; // the pattern attribute; empty when absent
};

struct GeneratedPassword {
    riscos::SecureString password { 0u };
    // False when the requirements can't all be met: the password is then
    // the default one, and note says why. The password is empty only when
    // no random numbers could be had.
    bool requirementsMet = true;
    // Why the requirements can't be met, or that what they allow is weaker
    // than the generator's aim; never holds the password.
    std::string note;
    // An estimate of the password's strength: length times the bits of one
    // character drawn from its set.
    double bits = 0;
};

// The default length, and the strength aimed at when the page allows it.
constexpr int kDefaultPasswordLength = 20;
constexpr double kMinimumPasswordBits = 100;
// The longest password made, whatever is asked.
constexpr int kMaximumPasswordLength = 1024;

// A new password for the page's requirements. length 0 chooses one (20, or
// longer where the character set is small, within the page's limits); any
// other length is taken as asked, and is one of the requirements.
PWM_HOST_EXPORT GeneratedPassword generatePassword(
    const PasswordRequirements& page = {}, int length = 0);

} // namespace riscos::Vesk::host

#endif
