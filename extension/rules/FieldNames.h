// SPDX-License-Identifier: LGPL-2.1-or-later
// The words by which the password manager recognises a user-name control and
// a password control, and the two ways of matching them: exact case for the
// names of a loaded document's controls (autofill), ASCII case folded for the
// names of submitted fields (capture).
#ifndef RISCOS_EXTENSION_FIELDNAMES_H
#define RISCOS_EXTENSION_FIELDNAMES_H

#include <cstddef>
#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// A login form of a document: its position and the positions of its
// user-name control and password control.
struct LoginForm {
    int form;
    int usernameElement;
    int passwordElement;

    bool operator==(const LoginForm& o) const
    {
        return form == o.form && usernameElement == o.usernameElement
            && passwordElement == o.passwordElement;
    }
};

enum class FieldKind {
    None,
    Username,
    Password,
};

// The words in the order in which they are tried; a user-name word is tried
// before any password word.
inline constexpr const char* kUsernameWords[] = { "username", "email", "login", "userid" };
inline constexpr const char* kPasswordWords[] = { "password", "pass" };

// A control name compared whole and in exact case with the words.
FieldKind controlNameKind(const std::string& name);

// A submitted field name compared whole with the words, ASCII letters in any
// case. A null name matches nothing.
FieldKind submittedFieldKind(const char* name);

// Positions of the submitted user-name field and password field; -1 when the
// submission has none. The last field of each kind wins.
struct CredentialFields {
    int username = -1;
    int password = -1;
};

// Picks the two fields from `count` submitted field names (null entries match
// nothing). Positions beyond INT_MAX are never chosen.
CredentialFields pickCredentialFields(const char* const* names, std::size_t count);

// The login forms of a document found control by control: for each form
// with a count above 0, every control's name compared in exact case, the
// last of each kind winning; the forms with both kinds, in document order.
// `forms` answers getFormCount(), getFormElementCount(i) and
// getFormElementName(i, j) as FormParser does. This is the search that the
// one-pass program (loginFormsProgram()) must agree with.
template <typename Forms>
std::vector<LoginForm> findLoginFormsByControl(const Forms& forms)
{
    std::vector<LoginForm> found;
    const int count = forms.getFormCount();
    for (int i = 0; i < count; ++i) {
        const int elements = forms.getFormElementCount(i);
        LoginForm form { i, -1, -1 };
        for (int j = 0; j < elements; ++j) {
            switch (controlNameKind(forms.getFormElementName(i, j))) {
            case FieldKind::Username:
                form.usernameElement = j;
                break;
            case FieldKind::Password:
                form.passwordElement = j;
                break;
            case FieldKind::None:
                break;
            }
        }
        if (form.usernameElement != -1 && form.passwordElement != -1)
            found.push_back(form);
    }
    return found;
}

} // namespace riscos::Vesk::extensions::pwmanager

#endif
