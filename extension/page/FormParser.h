// SPDX-License-Identifier: LGPL-2.1-or-later
// Positional access to the forms of a page's main-frame document. Every
// operation evaluates a fresh JavaScript program in the main frame's context
// (the programs are in FormScripts.h) against the live document; nothing is
// cached. Forms inside sub-frames are out of its reach. Failures are results:
// a missing form or control gives a count of 0, an empty text, or an
// assignment that changes nothing.
#ifndef RISCOS_EXTENSION_FORMPARSER_H
#define RISCOS_EXTENSION_FORMPARSER_H

#include "extension/page/FormScripts.h"
#include "shared/Export.h"
#include "shared/GRefPtr.h"

#include "extension/page/WebKitExtensionApi.h"

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

class RISCOS_EXPORT FormParser {
public:
    // Takes the JavaScript context of the page's main frame once. A null page
    // gives an accessor whose every operation yields its default.
    explicit FormParser(WebKitWebPage* page);
    ~FormParser();

    FormParser(const FormParser&) = delete;
    FormParser& operator=(const FormParser&) = delete;

    int getFormCount() const; // document.forms.length
    int getFormElementCount(int form) const; // document.forms[i].length
    std::string getFormElementID(int form, int element) const; // ...elements[j].id
    std::string getFormElementName(int form, int element) const; // ...elements[j].name
    // The lookup of `name` through the form's elements.namedItem(). That
    // yields an element, a list or null and never a string, so by the text
    // rule the result is always empty; kept for callers of the interface.
    std::string getFormElementByName(int form, const char* name) const;
    // Assigns `value`, every byte of it, to the control's value property. The
    // program text is wiped after use, since the value may be a password.
    void setFormElementValue(int form, int element, const std::string& value) const;
    // The same for a text up to its terminator, so that a password borrowed
    // from a message needs no copy of its own; a null value assigns nothing.
    void setFormElementValue(int form, int element, const char* value) const;

    // Every login form of the document (a form with a control named like a
    // user name and one named like a password, exact case, the last of each
    // kind winning), found with a single evaluation. Gives the same forms as
    // reading every control with the operations above, on any page whose
    // getters have no side effects (see loginFormsProgram()).
    std::vector<LoginForm> findLoginForms() const;

private:
    WebKitWebPage* m_page; // borrowed
    GRefPtr<JSCContext> m_context; // webkit_frame_get_js_context: transfer full, adopted
};

} // namespace riscos::Vesk::extensions::pwmanager

#endif
