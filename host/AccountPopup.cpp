// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/AccountPopup.h"

#include "host/ui/GtkCompat.h"
#include "shared/GRefPtr.h"

namespace riscos::Vesk::host {

// Shows a filtered list of items in a popover on the web view and reports the chosen one through a
// callback. show() stores the items and opens; setFilter() narrows them; both go through
// rebuild(), which refills the list box and m_rows, the map from visible row to item index. Clicks
// and the view's keys end in activateRow(), which closes the popup before it calls back. While the
// popup is open, m_rows holds at least one row.
bool AccountPopup::startsWith(const std::string& text, const std::string& prefix)
{
    if (prefix.empty())
        return true;
    // Both sides are case-folded because g_str_has_prefix() compares bytes: "Anna" folds to "anna"
    // and so matches the prefix "AN".
    GUniquePtr<char> a(g_utf8_casefold(text.c_str(), -1)); // transfer full
    GUniquePtr<char> b(g_utf8_casefold(prefix.c_str(), -1));
    return a && b && g_str_has_prefix(a.get(), b.get());
}

AccountPopup::AccountPopup(WebKitWebView* view)
    : m_view(view)
{
    m_popover = ui::newPopover(GTK_WIDGET(view));
    m_list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(m_list), GTK_SELECTION_SINGLE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(m_list), TRUE);
    gtk_widget_set_can_focus(m_list, FALSE);
    g_signal_connect(m_list, "row-activated",
        G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, AccountPopup* self) {
            self->activateRow(gtk_list_box_row_get_index(row));
        }),
        this);
    ui::setPopoverChild(m_popover, m_list);
    // A new document, or the end of the web process, takes the popup away.
    g_signal_connect(view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, AccountPopup* self) {
            // Earlier load events arrive while the old document is still shown, so the popup stays
            // until the new one is committed.
            if (event == WEBKIT_LOAD_COMMITTED)
                self->close();
        }),
        this);
    g_signal_connect(view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, AccountPopup* self) {
            self->close();
        }),
        this);
    m_keys = ui::connectKeyPressed(
        GTK_WIDGET(view),
        [](guint keyval, gpointer self) {
            return static_cast<AccountPopup*>(self)->handleKey(keyval);
        },
        this);
}

// The handlers carry a raw `this`, so they are disconnected before the object goes. The list's
// handler is removed while the popover that holds the list still exists.
AccountPopup::~AccountPopup()
{
    ui::disconnectKeyPressed(GTK_WIDGET(m_view), m_keys);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_list, this);
    ui::destroyPopover(m_popover);
}

void AccountPopup::show(
    const GdkRectangle& at, std::vector<Item> items, const std::string& filter, Picked picked)
{
    m_items = std::move(items);
    m_picked = std::move(picked);
    m_filter = filter;
    m_at = at;
    gtk_popover_set_pointing_to(GTK_POPOVER(m_popover), &m_at);
    // Must be set before rebuild(): if no item matches, rebuild() calls close(), which does
    // nothing unless the popup is marked open.
    m_open = true;
    rebuild();
}

void AccountPopup::setFilter(const std::string& filter)
{
    if (!m_open)
        return;
    m_filter = filter;
    rebuild();
}

// Builds the rows anew from m_items. With the labels "anna", "bob" and "ben" and the filter "b",
// m_rows becomes {1, 2}, so row 1 stands for item 2.
void AccountPopup::rebuild()
{
    ui::clearListBox(m_list);
    m_rows.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!startsWith(m_items[i].label, m_filter))
            continue;
        m_rows.push_back(i);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget* label = gtk_label_new(m_items[i].label.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_margin_start(box, 6);
        gtk_widget_set_margin_end(box, 6);
        ui::appendToBox(box, label, false);
        if (!m_items[i].detail.empty()) {
            GtkWidget* detail = gtk_label_new(m_items[i].detail.c_str());
            gtk_label_set_xalign(GTK_LABEL(detail), 0);
            gtk_label_set_selectable(GTK_LABEL(detail), FALSE);
            ui::appendToBox(box, detail, false);
        }
        ui::appendToListBox(m_list, box);
        // A click on a row picks it without taking the focus from the
        // page's control (which would close the popup).
        gtk_widget_set_can_focus(gtk_widget_get_parent(box), FALSE);
    }
    // close() also drops the items, so a later setFilter() with a shorter text can't bring the
    // popup back; that takes another show().
    if (m_rows.empty()) {
        close();
        return;
    }
    // The old selection went with the old rows, so each new filter starts again at the top.
    select(0);
    gtk_popover_popup(GTK_POPOVER(m_popover));
}

void AccountPopup::select(int row)
{
    m_selected = row;
    GtkListBoxRow* r = gtk_list_box_get_row_at_index(GTK_LIST_BOX(m_list), row); // transfer none
    gtk_list_box_select_row(GTK_LIST_BOX(m_list), r);
}

void AccountPopup::close()
{
    if (!m_open)
        return;
    // Cleared first, so a call that gets back here while the popover is being taken down returns
    // at once.
    m_open = false;
    m_selected = -1;
    gtk_popover_popdown(GTK_POPOVER(m_popover));
    // What the list held goes with it.
    ui::clearListBox(m_list);
    m_rows.clear();
    m_items.clear();
}

std::vector<std::string> AccountPopup::shownLabels() const
{
    std::vector<std::string> labels;
    for (std::size_t index : m_rows)
        labels.push_back(m_items[index].label);
    return labels;
}

void AccountPopup::activateRow(int row)
{
    if (!m_open || row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return;
    // The item index and the callback are taken out before close(), which empties m_rows. Calling
    // back last lets the callback open the popup again with show() without having its new items
    // cleared.
    const std::size_t index = m_rows[row];
    Picked picked = std::move(m_picked);
    close();
    if (picked)
        picked(index);
}

bool AccountPopup::handleKey(guint keyval)
{
    if (!m_open)
        return false;
    // Never 0 here, since rebuild() closes the popup when no row is left; the remainders below
    // depend on that.
    const int rows = static_cast<int>(m_rows.size());
    switch (keyval) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        // Wraps at the end: with 3 rows, row 2 goes to (2 + 1) % 3 = 0.
        select((m_selected + 1) % rows);
        return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        // Adding `rows` keeps the left side from going negative, as % would keep the sign: with 3
        // rows, row 0 goes to (0 + 3 - 1) % 3 = 2.
        select((m_selected + rows - 1) % rows);
        return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        activateRow(m_selected);
        return true;
    case GDK_KEY_Escape:
        close();
        return true;
    default:
        // Other keys are reported as not handled, so that typing goes on while the popup shows.
        return false;
    }
}

} // namespace riscos::Vesk::host
