// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/rules/FieldNames.h"

#include <glib.h>

#include <climits>

namespace riscos::Vesk::extensions::pwmanager {

// Classifies a field name by comparing it whole against two word lists, so "email" is a user name
// but "email2" is nothing; the submitted-field picker runs the case-folding variant over an array
// and keeps positions.
FieldKind controlNameKind(const std::string& name)
{
    for (const char* word : kUsernameWords) {
        if (name == word)
            return FieldKind::Username;
    }
    for (const char* word : kPasswordWords) {
        if (name == word)
            return FieldKind::Password;
    }
    return FieldKind::None;
}

FieldKind submittedFieldKind(const char* name)
{
    // g_ascii_strcasecmp() returns 0 for a null argument, which the loops below would take for a
    // match with the first user-name word.
    if (!name)
        return FieldKind::None;
    for (const char* word : kUsernameWords) {
        if (!g_ascii_strcasecmp(name, word))
            return FieldKind::Username;
    }
    for (const char* word : kPasswordWords) {
        if (!g_ascii_strcasecmp(name, word))
            return FieldKind::Password;
    }
    return FieldKind::None;
}

CredentialFields pickCredentialFields(const char* const* names, std::size_t count)
{
    CredentialFields fields;
    if (!names)
        return fields;
    // Positions are stored as int; with this cap the largest k is INT_MAX - 1, so the casts below
    // cannot overflow.
    if (count > static_cast<std::size_t>(INT_MAX))
        count = INT_MAX;
    for (std::size_t k = 0; k < count; ++k) {
        switch (submittedFieldKind(names[k])) {
        case FieldKind::Username:
            // Overwrites an earlier match: "email", "pass", "login" give username 2, password 1.
            fields.username = static_cast<int>(k);
            break;
        case FieldKind::Password:
            fields.password = static_cast<int>(k);
            break;
        case FieldKind::None:
            break;
        }
    }
    return fields;
}

} // namespace riscos::Vesk::extensions::pwmanager
