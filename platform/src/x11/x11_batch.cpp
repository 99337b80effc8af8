// Queries over many windows at once. A window search reads what is new of all top-level
// windows, and a request per window would cost a round trip to the server apiece; here all
// requests of a kind go out before the first reply is awaited (XCB on the process's Xlib
// connection), so a whole list costs one round trip. Errors (a window that vanished) come
// back with the reply and make that window's answer empty; they never reach the Xlib error
// handler. Xlib never sees these replies, so the last one is kept here: it tells how far the
// server has answered.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {
namespace {

xcb_connection_t* connectionOf(::Display* dpy) {
    // Requests Xlib still buffers must reach the server first, in their order.
    XFlush(dpy);
    return XGetXCBConnection(dpy);
}

// A reply taken from XCB, freed with free().
template <typename Reply>
struct Owned {
    Reply* reply = nullptr;
    ~Owned() { std::free(reply); }
};

// The low 32 bits of request numbers, as XCB counts them and Xlib's counters end in.
std::uint32_t answeredThrough = 0;

// A reply (or error) to the request of this sequence has been taken: the server handled
// every request up to it.
void heard(std::uint32_t sequence) {
    if (sequenceAfter(sequence, answeredThrough)) answeredThrough = sequence;
}

std::vector<xcb_get_property_cookie_t> askProperty(xcb_connection_t* c,
                                                   const std::vector<::Window>& windows,
                                                   Atom property, std::uint32_t longs) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (::Window w : windows)
        cookies.push_back(xcb_get_property(c, 0, static_cast<xcb_window_t>(w),
                                           static_cast<xcb_atom_t>(property),
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, longs));
    return cookies;
}

// The bytes of an 8-bit property; nullopt when absent or on error (which clears answered).
std::optional<std::string> takeBytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                     bool& answered) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> r{xcb_get_property_reply(c, cookie, &error)};
    std::free(error);
    answered = answered && r.reply;
    if (!r.reply || r.reply->type == XCB_NONE || r.reply->format != 8) return std::nullopt;
    auto data = static_cast<const char*>(xcb_get_property_value(r.reply));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r.reply)));
}

std::vector<::Window> takeWindows(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> r{xcb_get_property_reply(c, cookie, &error)};
    std::free(error);
    std::vector<::Window> result;
    if (!r.reply || r.reply->format != 32) return result;
    auto items = static_cast<const std::uint32_t*>(xcb_get_property_value(r.reply));
    int count = xcb_get_property_value_length(r.reply) / 4;
    for (int i = 0; i < count; ++i) result.push_back(items[i]);
    return result;
}

}  // namespace

RootListing listRoot(::Display* dpy, bool withClientList) {
    xcb_connection_t* c = connectionOf(dpy);
    xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(dpy));
    xcb_query_tree_cookie_t tree = xcb_query_tree(c, root);
    xcb_get_property_cookie_t list{};
    if (withClientList)
        list = xcb_get_property(c, 0, root,
                                static_cast<xcb_atom_t>(atoms().netClientListStacking),
                                XCB_GET_PROPERTY_TYPE_ANY, 0, 65536);
    RootListing listing;
    listing.sequence = tree.sequence;
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, tree, &error)};
    std::free(error);
    if (t.reply) {
        xcb_window_t* children = xcb_query_tree_children(t.reply);
        int count = xcb_query_tree_children_length(t.reply);
        listing.children.assign(children, children + count);
        listing.read = true;
        heard(tree.sequence);
    }
    if (withClientList) {
        listing.managed = takeWindows(c, list);
        heard(list.sequence);
    }
    return listing;
}

std::vector<::Window> parentsOf(::Display* dpy, const std::vector<::Window>& windows) {
    xcb_connection_t* c = connectionOf(dpy);
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (::Window w : windows) cookies.push_back(xcb_query_tree(c, static_cast<xcb_window_t>(w)));
    std::vector<::Window> parents;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, cookie, &error)};
        std::free(error);
        parents.push_back(t.reply ? t.reply->parent : None);
    }
    if (!cookies.empty()) heard(cookies.back().sequence);
    return parents;
}

std::vector<bool> inputOutput(::Display* dpy, const std::vector<::Window>& windows,
                              std::vector<bool>* answered) {
    xcb_connection_t* c = connectionOf(dpy);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (::Window w : windows)
        cookies.push_back(xcb_get_window_attributes(c, static_cast<xcb_window_t>(w)));
    std::vector<bool> result;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_get_window_attributes_reply_t> a{
            xcb_get_window_attributes_reply(c, cookie, &error)};
        std::free(error);
        result.push_back(a.reply && a.reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT);
        if (answered) answered->push_back(a.reply != nullptr);
    }
    if (!cookies.empty()) heard(cookies.back().sequence);
    return result;
}

std::vector<bool> carriesClientProperty(::Display* dpy, const std::vector<::Window>& windows,
                                        std::vector<bool>* answered) {
    xcb_connection_t* c = connectionOf(dpy);
    std::vector<xcb_list_properties_cookie_t> cookies;
    for (::Window w : windows)
        cookies.push_back(xcb_list_properties(c, static_cast<xcb_window_t>(w)));
    std::vector<bool> result;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        Owned<xcb_list_properties_reply_t> l{xcb_list_properties_reply(c, cookie, &error)};
        std::free(error);
        bool client = false;
        if (l.reply) {
            xcb_atom_t* names = xcb_list_properties_atoms(l.reply);
            int count = xcb_list_properties_atoms_length(l.reply);
            for (int i = 0; i < count && !client; ++i)
                client = names[i] == atoms().wmState || names[i] == atoms().kwClass ||
                         names[i] == XA_WM_CLASS;
        }
        result.push_back(client);
        if (answered) answered->push_back(l.reply != nullptr);
    }
    if (!cookies.empty()) heard(cookies.back().sequence);
    return result;
}

std::vector<std::optional<std::string>> classesOf(::Display* dpy,
                                                  const std::vector<::Window>& windows,
                                                  std::vector<bool>* answered) {
    xcb_connection_t* c = connectionOf(dpy);
    // Both properties of every window in one go.
    auto own = askProperty(c, windows, atoms().kwClass, 65536);
    auto hints = askProperty(c, windows, XA_WM_CLASS, 65536);
    std::vector<std::optional<std::string>> result;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        bool ok = true;
        auto kwClass = takeBytes(c, own[i], ok);
        auto hint = takeBytes(c, hints[i], ok);
        if (answered) answered->push_back(ok);
        if (kwClass) result.push_back(kwClass);
        else if (hint) result.push_back(classOfHint(*hint));
        else result.push_back(std::nullopt);
    }
    if (!hints.empty()) heard(hints.back().sequence);
    return result;
}

bool requestsUnanswered(::Display* dpy) {
    // XNextRequest counts the requests sent through XCB too (Xlib takes the connection back
    // to tell); XLastKnownRequestProcessed counts only the replies and events Xlib read.
    auto sent = static_cast<std::uint32_t>(XNextRequest(dpy) - 1);
    heard(static_cast<std::uint32_t>(XLastKnownRequestProcessed(dpy)));
    return sequenceAfter(sent, answeredThrough);
}

}  // namespace plat::x11
