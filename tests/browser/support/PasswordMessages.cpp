// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/support/PasswordMessages.h"

#include "shared/GRefPtr.h"

using riscos::GRefPtr;
using riscos::GUniquePtr;

namespace browsertest {

// Unpacks the parameters of user messages and sends replies. Both readers check the GVariant type
// before extracting anything and return nothing when there are no parameters or the type differs.
// What they return is copied out, so it does not depend on the message staying alive.
std::optional<std::string> retrieveKey(WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
        return std::nullopt;
    return std::string(g_variant_get_string(parameters, nullptr));
}

std::optional<StoreParameters> readStoreMessage(WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return std::nullopt;
    const char* key = nullptr;
    const char* user = nullptr;
    GVariant* boxed = nullptr;
    // "&s" borrows the strings; the variant comes with a reference of its own.
    g_variant_get(parameters, "(&s&sv)", &key, &user, &boxed);
    auto password = riscos::adoptGRef(boxed);
    // The outer type "(ssv)" says nothing about what the variant holds, so that is checked by
    // itself, before the content is read as elements of one byte.
    if (!g_variant_is_of_type(password.get(), G_VARIANT_TYPE_BYTESTRING))
        return std::nullopt;
    gsize length = 0;
    const auto* bytes
        = static_cast<const char*>(g_variant_get_fixed_array(password.get(), &length, 1));
    StoreParameters result;
    result.key = key;
    result.user = user;
    // Copying by length keeps zero bytes inside the password. The bytes belong to the variant,
    // which is released on return.
    result.password.assign(bytes, bytes + length);
    return result;
}

void replyCredentials(WebKitUserMessage* message, const std::string& first, const std::string& user,
    const std::string& password)
{
    // The floating parameters go to the reply, which sinks them.
    GRefPtr<WebKitUserMessage> reply(webkit_user_message_new(webkit_user_message_get_name(message),
        g_variant_new("(sss)", first.c_str(), user.c_str(), password.c_str())));
    // The reply carries the same name as the message it answers.
    webkit_user_message_send_reply(message, reply.get());
}

} // namespace browsertest
