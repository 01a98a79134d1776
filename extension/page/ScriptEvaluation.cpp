// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/ScriptEvaluation.h"

#include <gio/gio.h>

#include <string>

// The resource bundle of the page programs, made at build time by
// glib-compile-resources from extension/page/js/programs.gresource.xml.
extern "C" GResource* pwm_page_programs_get_resource(void);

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

GRefPtr<JSCValue> evaluatePageProgram(JSCContext* context, const char* name)
{
    if (!context || !name)
        return nullptr;
    const std::string path = std::string("/org/vesk/pwmanager/js/") + name;
    // Uncompressed, so the bytes are the module's own, NUL-terminated
    // (transfer full on the GBytes, none on its data).
    GRefPtr<GBytes> bytes = adoptGRef(g_resource_lookup_data(
        pwm_page_programs_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes)
        return nullptr;
    gsize length = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &length));
    const std::string address = "resource://" + path;
    // jsc_context_evaluate_with_source_uri: transfer full.
    return adoptGRef(jsc_context_evaluate_with_source_uri(
        context, text, static_cast<gssize>(length), address.c_str(), 1));
}

bool clearException(JSCContext* context)
{
    if (!context || !jsc_context_get_exception(context)) // transfer none
        return false;
    jsc_context_clear_exception(context);
    return true;
}

GRefPtr<JSCValue> pageProgramObject(JSCContext* context, const char* global, const char* name)
{
    if (!context)
        return nullptr;
    GRefPtr<JSCValue> object = adoptGRef(jsc_context_get_value(context, global)); // transfer full
    if (object && jsc_value_is_object(object.get()))
        return object;
    GRefPtr<JSCValue> ignored = evaluatePageProgram(context, name);
    if (clearException(context))
        return nullptr;
    object = adoptGRef(jsc_context_get_value(context, global));
    if (!object || !jsc_value_is_object(object.get()))
        return nullptr;
    return object;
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
