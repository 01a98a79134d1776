// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/ScriptEvaluation.h"

namespace riscos::Vesk::extensions::pwmanager {

GRefPtr<JSCValue> evaluateScript(JSCContext* context, const std::string& program)
{
    if (!context)
        return nullptr;
    // jsc_context_evaluate: transfer full. The length is passed so that no
    // byte of the program can cut it short.
    return adoptGRef(
        jsc_context_evaluate(context, program.data(), static_cast<gssize>(program.size())));
}

int numberResult(JSCValue* value)
{
    if (!value || !jsc_value_is_number(value))
        return 0;
    return jsc_value_to_int32(value);
}

std::string textResult(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return std::string();
    // jsc_value_to_string: transfer full, g_free'd.
    GUniquePtr<char> text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

std::vector<LoginForm> findLoginFormsInContext(JSCContext* context)
{
    // A result that is not a string reads as the empty text, which holds
    // no records.
    return parseLoginForms(textResult(evaluateScript(context, loginFormsProgram()).get()));
}

} // namespace riscos::Vesk::extensions::pwmanager
