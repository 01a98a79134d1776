// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/FormParser.h"

#include "extension/page/ScriptEvaluation.h"

namespace riscos::Vesk::extensions::pwmanager {

// With a null page or no main frame, m_context stays null. evaluateScript then returns null, which
// numberResult and textResult turn into 0 and an empty text, so the methods need no checks of
// their own.
FormParser::FormParser(WebKitWebPage* page)
    : m_page(page)
{
    if (!m_page)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(m_page); // transfer none
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (frame)
        m_context = adoptGRef(webkit_frame_get_js_context(frame));
}

FormParser::~FormParser() = default;

int FormParser::getFormCount() const
{
    // The temporary that owns the result lives until the end of the full expression, so the value
    // is still valid while numberResult reads it.
    return numberResult(evaluateScript(m_context.get(), formCountProgram()).get());
}

int FormParser::getFormElementCount(int form) const
{
    return numberResult(evaluateScript(m_context.get(), formElementCountProgram(form)).get());
}

std::string FormParser::getFormElementID(int form, int element) const
{
    return textResult(evaluateScript(m_context.get(), formElementIdProgram(form, element)).get());
}

std::string FormParser::getFormElementName(int form, int element) const
{
    return textResult(evaluateScript(m_context.get(), formElementNameProgram(form, element)).get());
}

std::string FormParser::getFormElementByName(int form, const char* name) const
{
    // The program builder takes a string_view, which must not be made from a null pointer.
    if (!name)
        return std::string();
    return textResult(evaluateScript(m_context.get(), formElementByNameProgram(form, name)).get());
}

namespace {

void assignValue(JSCContext* context, int form, int element, std::string_view value)
{
    std::string program = setFormElementValueProgram(form, element, value);
    evaluateScript(context, program); // result released unexamined
    // Has to come after the evaluation, which reads this very buffer.
    wipeString(program);
}

} // namespace

void FormParser::setFormElementValue(int form, int element, const std::string& value) const
{
    assignValue(m_context.get(), form, element, value);
}

void FormParser::setFormElementValue(int form, int element, const char* value) const
{
    // Building the view measures the text up to its terminator, so null is refused first.
    if (value)
        assignValue(m_context.get(), form, element, value);
}

std::vector<LoginForm> FormParser::findLoginForms() const
{
    return findLoginFormsInContext(m_context.get());
}

} // namespace riscos::Vesk::extensions::pwmanager
