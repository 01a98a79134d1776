// SPDX-License-Identifier: LGPL-2.1-or-later
// Owners for GLib, GObject and JavaScriptCore references and for g_free'd
// memory, so that no path through our code can leak or double-free them.
// Raw pointers in our code are borrowed; anything we own sits in one of these.
#ifndef RISCOS_SHARED_GREFPTR_H
#define RISCOS_SHARED_GREFPTR_H

#include <glib-object.h>

#include <memory>
#include <utility>

namespace riscos {

// Reference policy for each type. The default covers every GObject type
// (WebKit and JavaScriptCore objects included). Floating references are sunk.
template <typename T>
struct GRefTraits {
    static T* refSink(T* p) { return static_cast<T*>(g_object_ref_sink(p)); }
    static void unref(T* p) { g_object_unref(p); }
};

template <>
struct GRefTraits<GVariant> {
    static GVariant* refSink(GVariant* p) { return g_variant_ref_sink(p); }
    static void unref(GVariant* p) { g_variant_unref(p); }
};

template <>
struct GRefTraits<GMainLoop> {
    static GMainLoop* refSink(GMainLoop* p) { return g_main_loop_ref(p); }
    static void unref(GMainLoop* p) { g_main_loop_unref(p); }
};

template <>
struct GRefTraits<GBytes> {
    static GBytes* refSink(GBytes* p) { return g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};

template <>
struct GRefTraits<GPtrArray> {
    static GPtrArray* refSink(GPtrArray* p) { return g_ptr_array_ref(p); }
    static void unref(GPtrArray* p) { g_ptr_array_unref(p); }
};

template <>
struct GRefTraits<GDateTime> {
    static GDateTime* refSink(GDateTime* p) { return g_date_time_ref(p); }
    static void unref(GDateTime* p) { g_date_time_unref(p); }
};

template <>
struct GRefTraits<GMainContext> {
    static GMainContext* refSink(GMainContext* p) { return g_main_context_ref(p); }
    static void unref(GMainContext* p) { g_main_context_unref(p); }
};

template <>
struct GRefTraits<GSource> {
    static GSource* refSink(GSource* p) { return g_source_ref(p); }
    static void unref(GSource* p) { g_source_unref(p); }
};

template <>
struct GRefTraits<GRegex> {
    static GRegex* refSink(GRegex* p) { return g_regex_ref(p); }
    static void unref(GRegex* p) { g_regex_unref(p); }
};

template <>
struct GRefTraits<GHashTable> {
    static GHashTable* refSink(GHashTable* p) { return g_hash_table_ref(p); }
    static void unref(GHashTable* p) { g_hash_table_unref(p); }
};

// A counted reference. Constructing from a raw pointer takes a new
// reference (sinking a floating one); adoptGRef() takes over a reference
// that was handed to us ("transfer full"); leakRef() hands ours on.
template <typename T>
class GRefPtr {
public:
    GRefPtr() = default;
    GRefPtr(std::nullptr_t) { }
    explicit GRefPtr(T* p)
        : m_ptr(p ? GRefTraits<T>::refSink(p) : nullptr)
    {
    }
    GRefPtr(const GRefPtr& o)
        : GRefPtr(o.m_ptr)
    {
    }
    GRefPtr(GRefPtr&& o) noexcept
        : m_ptr(std::exchange(o.m_ptr, nullptr))
    {
    }
    ~GRefPtr() { reset(); }

    GRefPtr& operator=(GRefPtr o) noexcept
    {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    void reset()
    {
        if (T* p = std::exchange(m_ptr, nullptr))
            GRefTraits<T>::unref(p);
    }

    [[nodiscard]] T* leakRef() { return std::exchange(m_ptr, nullptr); }

    template <typename U>
    friend GRefPtr<U> adoptGRef(U* p);

private:
    T* m_ptr = nullptr;
};

// Takes over a reference we were given ("transfer full"), without adding one.
template <typename T>
GRefPtr<T> adoptGRef(T* p)
{
    GRefPtr<T> r;
    r.m_ptr = p;
    return r;
}

// Deleters for memory released with a GLib function other than unref.
template <typename T>
struct GPtrDeleter {
    void operator()(T* p) const { g_free(p); }
};
template <>
struct GPtrDeleter<GError> {
    void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GPtrDeleter<char*> {
    void operator()(char** p) const { g_strfreev(p); }
};
template <>
struct GPtrDeleter<GDir> {
    void operator()(GDir* p) const { g_dir_close(p); }
};

template <typename T>
using GUniquePtr = std::unique_ptr<T, GPtrDeleter<T>>;

// Serves a T** out-parameter (GError** above all) and owns what it receives.
template <typename T>
class GUniqueOutPtr {
public:
    GUniqueOutPtr() = default;
    GUniqueOutPtr(const GUniqueOutPtr&) = delete;
    GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;
    ~GUniqueOutPtr() { reset(); }

    T** outPtr()
    {
        reset();
        return &m_ptr;
    }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset()
    {
        if (m_ptr)
            GPtrDeleter<T>()(std::exchange(m_ptr, nullptr));
    }

private:
    T* m_ptr = nullptr;
};

} // namespace riscos

#endif
