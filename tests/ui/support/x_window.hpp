#pragma once
// The X server of a window test, seen from the test: Xlib and XTest, and finding a window by its
// title. Include it last: Xlib's macros would clash with names declared after it. Only window
// tests include it (they link Xlib and XTest).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#undef Always
#undef Success

#include <string>

namespace corvane::testing {

// The viewable window titled `title` at or below `w`; 0 when there is none.
inline Window find_x_window(Display* dpy, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name != nullptr) {
        const bool match = std::string(name) == title;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_x_window(dpy, children[i], title);
        if (children != nullptr) XFree(children);
    }
    return found;
}

}  // namespace corvane::testing
