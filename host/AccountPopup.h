// SPDX-License-Identifier: LGPL-2.1-or-later
// The popup at a page's control: a site's accounts to choose from, or the
// offer of a new password. A GtkPopover on the web view, pointing at the
// control's rectangle; it takes no keyboard focus, so the user goes on
// typing into the page, and the view's keys Down, Up, Enter and Escape
// move, pick and close while it shows. It lives in the UI process: the page
// never sees what it lists.
#ifndef PWM_HOST_ACCOUNTPOPUP_H
#define PWM_HOST_ACCOUNTPOPUP_H

#include "host/Export.h"
#include "shared/WebKitApi.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace riscos::Vesk::host {

class PWM_HOST_EXPORT AccountPopup {
public:
    struct Item {
        std::string label; // a user name, or the offer's title
        std::string detail; // a second line; empty for none
    };
    // The index in the items given to show() (not in the filtered rows).
    using Picked = std::function<void(std::size_t index)>;

    // The view is borrowed and must outlive the popup.
    explicit AccountPopup(WebKitWebView* view);
    ~AccountPopup();
    AccountPopup(const AccountPopup&) = delete;
    AccountPopup& operator=(const AccountPopup&) = delete;

    // Shows the items whose label starts with `filter` (any case), pointing
    // at `at` (view coordinates), the first one selected. With no item
    // left to show, the popup closes.
    void show(
        const GdkRectangle& at, std::vector<Item> items, const std::string& filter, Picked picked);
    // Filters again with what the user has typed.
    void setFilter(const std::string& filter);
    void close();
    bool isOpen() const { return m_open; }

    // What it shows, for tests: the labels of the rows, the selected row
    // (-1 for none), and the rectangle it points at.
    std::vector<std::string> shownLabels() const;
    int selectedRow() const { return m_selected; }
    GdkRectangle pointingTo() const { return m_at; }
    GtkWidget* popover() const { return m_popover; }
    GtkWidget* listBox() const { return m_list; }
    // Whether `text` starts with `prefix`, in any case: the popup's filter.
    static bool startsWith(const std::string& text, const std::string& prefix);
    // Picks the row (as a click on it does).
    void activateRow(int row);
    // The view's keys while it shows; true when the key was the popup's.
    bool handleKey(guint keyval);

private:
    void rebuild();
    void select(int row);

    WebKitWebView* m_view;
    GtkWidget* m_popover = nullptr;
    GtkWidget* m_list = nullptr;
    gpointer m_keys = nullptr;
    std::vector<Item> m_items;
    std::vector<std::size_t> m_rows; // item index of each row shown
    std::string m_filter;
    Picked m_picked;
    GdkRectangle m_at {};
    int m_selected = -1;
    bool m_open = false;
};

} // namespace riscos::Vesk::host

#endif
