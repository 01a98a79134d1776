// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/Keyring.h"

#include "shared/GRefPtr.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstring>

namespace riscos {
// Keeps a store's key in the desktop keyring through libsecret, as an item that carries the
// store's id and its folder, so that it can be found by either. Lookups and removal by folder go
// through search, which opens the service and fills an ItemList that frees the items when it
// leaves scope. Storing a key ends with reading it back through lookup. The calls are synchronous
// and have no cancellable, so each may block its thread.
template <>
struct GRefTraits<SecretValue> {
    // A SecretValue is a counted boxed type with no floating reference, so there is nothing to
    // sink and a plain reference is taken.
    static SecretValue* refSink(SecretValue* p) { return secret_value_ref(p); }
    static void unref(SecretValue* p) { secret_value_unref(p); }
};
} // namespace riscos

namespace riscos::Vesk::host::keyring {

namespace {

const SecretSchema* schema()
{
    // Static, since callers get a pointer to it. The null name ends the attribute list; the two
    // names before it must match those that search, store and remove pass.
    static const SecretSchema kSchema = {
        "org.vesk.PasswordManager.StoreKey",
        SECRET_SCHEMA_NONE,
        {
            { "store", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "folder", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// A list of items from a search, each item referenced.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

GRefPtr<SecretService> service(GUniqueOutPtr<GError>& error)
{
    // Transfer full; the service object is shared within the process.
    return adoptGRef(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.outPtr()));
}

// No match is a success with an empty list, so callers can tell it from a failure. Without
// SECRET_SEARCH_ALL the search would stop at one item, and removeForFolder would miss the others.
Status search(const char* attribute, const std::string& value, ItemList& out)
{
    GUniqueOutPtr<GError> error;
    GRefPtr<SecretService> secrets = service(error);
    if (!secrets)
        return Status::failure(std::string("the keyring can't be reached: ") + error->message);
    GRefPtr<GHashTable> attributes
        = adoptGRef(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr));
    g_hash_table_insert(
        attributes.get(), const_cast<char*>(attribute), const_cast<char*>(value.c_str()));
    // No unlocking: a locked item comes back locked, and is reported so.
    out.items = secret_service_search_sync(
        secrets.get(), schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, error.outPtr());
    if (error)
        return Status::failure(std::string("the keyring can't be searched: ") + error->message);
    return Status::success();
}

} // namespace

bool available(std::string& why)
{
    GUniqueOutPtr<GError> error;
    GRefPtr<SecretService> secrets = service(error);
    if (!secrets) {
        why = error ? error->message : "no Secret Service";
        return false;
    }
    return true;
}

// Success with found still false means that the keyring has no key for this store. key needs room
// for kKeySize bytes and is written only when found becomes true.
Status lookup(const std::string& storeId, unsigned char* key, bool& found)
{
    found = false;
    ItemList list;
    Status s = search("store", storeId, list);
    if (!s)
        return s;
    if (!list.items)
        return Status::success();
    auto* item = static_cast<SecretItem*>(list.items->data);
    if (secret_item_get_locked(item))
        return Status::failure(
            "the keyring that holds the store's key is locked; unlock it (log in to the "
            "desktop, or open the keyring's manager) and try again");
    GUniqueOutPtr<GError> error;
    if (!secret_item_load_secret_sync(item, nullptr, error.outPtr()))
        return Status::failure(
            std::string("the store's key can't be read from the keyring: ") + error->message);
    GRefPtr<SecretValue> value = adoptGRef(secret_item_get_secret(item)); // transfer full
    gsize length = 0;
    // The bytes belong to value; the length check comes before the copy, which reads exactly
    // kKeySize bytes.
    const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
    if (!bytes || length != kKeySize)
        return Status::failure("the keyring's item for the store does not hold a key of 32 bytes");
    std::memcpy(key, bytes, kKeySize);
    found = true;
    return Status::success();
}

Status holdsKeyForFolder(const std::string& folder, bool& found)
{
    ItemList list;
    Status s = search("folder", folder, list);
    // A locked item counts too, since its secret is not read here.
    found = s && list.items;
    return s;
}

Status store(const std::string& storeId, const std::string& folder, const unsigned char* key)
{
    GRefPtr<SecretValue> value = adoptGRef(secret_value_new(
        reinterpret_cast<const gchar*>(key), kKeySize, "application/octet-stream"));
    const std::string label = "Vesk passwords: key of the store in " + folder;
    GUniqueOutPtr<GError> error;
    if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            value.get(), nullptr, error.outPtr(), "store", storeId.c_str(), "folder",
            folder.c_str(), nullptr))
        return Status::failure(
            std::string("the store's key can't be put in the keyring: ") + error->message);
    unsigned char back[kKeySize];
    bool found = false;
    Status s = lookup(storeId, back, found);
    // back is filled only when found is true, so the order of the tests keeps unset bytes out of
    // the comparison.
    const bool same = s && found && sodium_memcmp(back, key, kKeySize) == 0;
    // Wiped before any return below, whatever the result.
    sodium_memzero(back, sizeof back);
    if (!s)
        return s;
    if (!same)
        return Status::failure("the keyring did not keep the store's key as it was given");
    return Status::success();
}

Status remove(const std::string& storeId)
{
    GUniqueOutPtr<GError> error;
    // The return value is false both for an error and for no matching item, so only error decides;
    // removing a key that is not there succeeds.
    secret_password_clear_sync(
        schema(), nullptr, error.outPtr(), "store", storeId.c_str(), nullptr);
    if (error)
        return Status::failure(std::string("the keyring can't be changed: ") + error->message);
    return Status::success();
}

Status removeForFolder(const std::string& folder, std::size_t& removed)
{
    removed = 0;
    ItemList list;
    Status s = search("folder", folder, list);
    if (!s)
        return s;
    // The first failure ends the loop; removed then holds the number already deleted, and those
    // stay deleted.
    for (GList* item = list.items; item; item = item->next) {
        GUniqueOutPtr<GError> error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(item->data), nullptr, error.outPtr()))
            return Status::failure(std::string("the keyring can't be changed: ") + error->message);
        ++removed;
    }
    return Status::success();
}

} // namespace riscos::Vesk::host::keyring
