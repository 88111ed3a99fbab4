// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenCastPortal.h"

#include <atomic>
#include <cmath>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "Base/HostClock.h"
#include "Base/Log.h"

namespace travo::platform {

namespace {

// Asks the desktop's screen-cast portal over D-Bus for shared screens or windows and hands back a
// session holding their PipeWire nodes and a connection to read them. The order is fixed: create
// the session, select sources, start, then open the PipeWire remote, each step naming the session
// the first one made. The first three answer later through a signal on a Request object, so they
// share one helper that subscribes, calls and then waits on a private main context. That wait also
// ends on a deadline, on the portal leaving the bus or on the caller's cancel flag. The session
// object owns the bus reference, the portal session and the descriptor, so an early return
// releases whatever was obtained so far.
constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

// Portal constants: source types and cursor modes are bit masks.
constexpr uint32_t kSourceMonitor = 1, kSourceWindow = 2;
constexpr uint32_t kCursorHidden = 1, kCursorMetadata = 4;
constexpr uint32_t kPersistUntilRevoked = 2;

// Owns one reference to a GVariant and may hold null. Hand it a full reference, not a floating
// value that another GVariant is about to consume.
struct VariantRef {
    GVariant* v = nullptr;
    VariantRef() = default;
    explicit VariantRef(GVariant* v_) : v(v_) {}
    VariantRef(VariantRef&& o) noexcept : v(o.v) { o.v = nullptr; }
    // Swapping leaves the old value in `o`, whose destructor then drops it, so nothing leaks and
    // self-assignment is harmless.
    VariantRef& operator=(VariantRef&& o) noexcept {
        std::swap(v, o.v);
        return *this;
    }
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
};

// Frees the GError a GLib call fills in through `&error.e`. GLib wants that pointer null on entry,
// so an object may serve a second call only if the first one set no error.
struct ErrorRef {
    GError* e = nullptr;
    ~ErrorRef() {
        if (e) g_error_free(e);
    }
};

// The main context this thread waits on, thread-default while the object lives, so that the
// Response signals subscribed here are dispatched to it.
class WaitContext {
public:
    // The context is pushed on the constructing thread's stack and must be popped by that same
    // thread in reverse order, so keep this object a local variable.
    WaitContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~WaitContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    // Iterates until `done` or the deadline; false on time-out.
    template <typename Done>
    bool runUntil(double seconds, Done done) {
        const double deadline = hostNow() + seconds;
        // `done` is tested before the clock, so an answer that came with the last wake-up still
        // counts after the deadline, and a condition already true returns without iterating.
        while (!done()) {
            if (hostNow() >= deadline) return false;
            // Wakes at least ten times a second to look at the clock.
            GSource* tick = g_timeout_source_new(100);
            g_source_set_callback(
                tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(tick, context_);
            // Blocks until some source is ready. Without the tick, a quiet bus would keep it here
            // past the deadline, and a cancel flag set by another thread would go unseen.
            g_main_context_iteration(context_, TRUE);
            // Another source may have ended the iteration, leaving the tick attached. Destroying
            // it each round keeps ticks from piling up in the context.
            g_source_destroy(tick);
            g_source_unref(tick);
        }
        return true;
    }

private:
    GMainContext* context_;
};

// Tells a portal that isn't there from one that failed. Unknown method, interface, property or
// object count too: the service can be running without offering screen casts.
bool isMissingPortal(const GError* e) {
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// `e` may be null, when a step failed without a GError; the text then says "no answer".
Error portalError(const char* step, const GError* e) {
    if (e && isMissingPortal(e)) return Error(ScreenCastPortal::missingPortalMessage(), "Portal");
    return Error(std::string("The screen-sharing portal failed at ") + step + ": " + (e ? e->message : "no answer"),
                 "Portal");
}

// On success the caller owns a reference to the shared session connection and must unref it.
Result<GDBusConnection*> sessionBus() {
    ErrorRef error;
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.e);
    if (!c)
        return Error(std::string("No D-Bus session bus answers, so the screen-sharing portal can't be asked (") +
                         (error.e ? error.e->message : "unknown error") + ").",
                     "Portal");
    return c;
}

// The process id keeps tokens of different processes apart, and the atomic counter those of
// different threads and calls. Process 4242 gets a token ending in "4242_1" first, then "4242_2".
std::string newToken() {
    static std::atomic<int> counter{0};
    return "zentrope" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// The object path of the Request the portal makes for `token` (its documented naming).
std::string requestPath(GDBusConnection* c, const std::string& token) {
    // A connection named ":1.42" becomes "1_42", since a D-Bus object path element can't hold a
    // dot. The path is then "/org/freedesktop/portal/desktop/request/1_42/" followed by the token.
    std::string sender = g_dbus_connection_get_unique_name(c) + 1;  // without the leading ':'
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

// Filled in by the Response handler while the wait iterates. `answered` is what tells a real reply
// from the initial values.
struct PortalReply {
    bool answered = false;
    uint32_t code = 2;
    VariantRef results;
};

// One portal method that answers through a Request object: calls it with `parameters` (built for
// the handle token) and waits for the Response signal.
Result<VariantRef> callRequest(GDBusConnection* c, WaitContext& wait, const char* method,
                               const std::function<GVariant*(const std::string& token)>& parameters,
                               double timeoutSeconds, bool* portalGone, const std::atomic<bool>* cancelled) {
    const std::string token = newToken();
    const std::string path = requestPath(c, token);
    PortalReply reply;
    // Subscribing before the call matters: the portal may send Response before the method call
    // returns. The signal then waits in the thread-default context until `runUntil` dispatches it.
    // The handler writes to the local `reply`, so every way out must unsubscribe first.
    guint subscription = g_dbus_connection_signal_subscribe(
        c, kBusName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
            auto* r = static_cast<PortalReply*>(data);
            GVariant* results = nullptr;
            // "@a{sv}" gives a new reference to the results, which the VariantRef takes over.
            g_variant_get(params, "(u@a{sv})", &r->code, &results);
            r->results = VariantRef(results);
            r->answered = true;
        },
        &reply, nullptr);
    ErrorRef error;
    // The returned handle only shows that the call was accepted; the outcome comes with the
    // signal. The floating value from `parameters` is consumed by the call.
    VariantRef handle(g_dbus_connection_call_sync(c, kBusName, kObjectPath, kScreenCast, method, parameters(token),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error.e));
    if (!handle.v) {
        g_dbus_connection_signal_unsubscribe(c, subscription);
        return portalError(method, error.e);
    }
    // `cancelled` may be null, which means the caller can't give up early.
    auto given = [&] { return cancelled && cancelled->load(); };
    // True here means only that the wait ended before its deadline: by a reply, the portal
    // vanishing or a cancel. Hence `reply.answered` is checked separately below, and a reply that
    // did arrive wins over a cancel.
    bool answered = wait.runUntil(timeoutSeconds, [&] { return reply.answered || *portalGone || given(); });
    g_dbus_connection_signal_unsubscribe(c, subscription);
    if (!reply.answered) {
        if (!answered || given()) {  // no answer in time, or given up: withdraw the request so no dialog stays up
            // Nobody waits for the answer to Close, so the flush below makes sure the message has
            // left before returning.
            g_dbus_connection_call(c, kBusName, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            g_dbus_connection_flush_sync(c, nullptr, nullptr);
            if (given()) return Error(ScreenCastPortal::cancelledMessage(), "Portal");
            return Error(std::string("The screen-sharing portal didn't answer ") + method + " within " +
                             std::to_string(int(timeoutSeconds)) + " seconds.",
                         "Portal");
        }
        return Error("The screen-sharing portal stopped while it was being asked.", "Portal");
    }
    // Code 1 is the user's refusal and gets its own message, 0 is success, and anything else ended
    // without a choice.
    if (reply.code == 1) return Error(ScreenCastPortal::refusedMessage(), "Portal");
    if (reply.code != 0)
        return Error(std::string("The screen-sharing portal ended ") + method + " without sharing the screen.", "Portal");
    return std::move(reply.results);
}

Result<uint32_t> uintProperty(GDBusConnection* c, const char* name) {
    ErrorRef error;
    VariantRef reply(g_dbus_connection_call_sync(c, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                                 g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error.e));
    if (!reply.v) return portalError("reading its version", error.e);
    GVariant* inner = nullptr;
    // Properties.Get wraps the value in a variant; "v" unpacks it as a new reference, owned by
    // `value`.
    g_variant_get(reply.v, "(v)", &inner);
    VariantRef value(inner);
    if (!g_variant_is_of_type(value.v, G_VARIANT_TYPE_UINT32))
        return Error(ScreenCastPortal::missingPortalMessage(), "Portal");
    return g_variant_get_uint32(value.v);
}

// Builds an a{sv} dictionary; an empty list gives an empty one. The builder takes over the
// floating values, and the result is floating itself, to be consumed by the enclosing
// `g_variant_new`.
GVariant* options(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    for (const auto& [key, value] : entries) g_variant_builder_add(&b, "{sv}", key, value);
    return g_variant_builder_end(&b);
}

}  // namespace

const char* ScreenCastPortal::missingPortalMessage() {
    return "The desktop's screen-sharing portal isn't available. Install xdg-desktop-portal and the portal of "
           "your desktop (xdg-desktop-portal-gnome on GNOME, xdg-desktop-portal-kde on KDE Plasma, "
           "xdg-desktop-portal-wlr on wlroots desktops), then log in again.";
}

const char* ScreenCastPortal::refusedMessage() { return "Screen sharing was not allowed."; }

const char* ScreenCastPortal::cancelledMessage() { return "Screen sharing was given up before it was answered."; }

// Asks without creating a session, so no dialog appears. It holds its own bus reference and drops
// it once the property is read.
Result<uint32_t> ScreenCastPortal::availableVersion() {
    auto bus = sessionBus();
    if (!bus) return bus.error();
    auto version = uintProperty(*bus, "version");
    g_object_unref(*bus);
    return version;
}

// Closes the portal session before dropping the connection it is closed through. The handle is
// empty when `open` failed before a session was made, and then there is nothing to close. The call
// blocks for up to 5 seconds, and its outcome is ignored.
PortalSession::~PortalSession() {
    auto* c = static_cast<GDBusConnection*>(connection_);
    if (c && !sessionHandle_.empty()) {
        VariantRef ignored(g_dbus_connection_call_sync(c, kBusName, sessionHandle_.c_str(),
                                                       "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }
    if (c) g_object_unref(c);
    if (fd_ >= 0) close(fd_);
}

Result<std::unique_ptr<PortalSession>> ScreenCastPortal::open(const Request& request) {
    auto bus = sessionBus();
    if (!bus) return bus.error();
    std::unique_ptr<PortalSession> session(new PortalSession());
    // From here the session owns the bus reference, so the early returns below need no unref.
    session->connection_ = *bus;
    GDBusConnection* c = *bus;

    auto version = uintProperty(c, "version");
    // Only the version is required. If the source types can't be read the request goes out
    // unfiltered, and if the cursor modes can't be read only the hidden cursor is assumed.
    if (!version) return version.error();
    auto sourceTypes = uintProperty(c, "AvailableSourceTypes");
    auto cursorModes = uintProperty(c, "AvailableCursorModes");
    const uint32_t cursorModesAvailable = cursorModes ? *cursorModes : kCursorHidden;

    WaitContext wait;
    // The portal vanishing while we wait (it crashed, the session ended) ends the wait.
    bool portalGone = false;
    guint watch = g_bus_watch_name_on_connection(
        c, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer gone) { *static_cast<bool*>(gone) = true; }, &portalGone, nullptr);
    // Declared after `wait` and `portalGone`, so it is destroyed first: the watch ends while its
    // context and the flag it writes to still exist.
    struct Unwatch {
        guint id;
        ~Unwatch() { g_bus_unwatch_name(id); }
    } unwatch{watch};
    // The vanished handler also runs when the name has no owner at the start. With the portal
    // present nothing sets the flag, so this lasts the full half second.
    wait.runUntil(0.5, [&] { return portalGone; });  // the watcher's first answer: is the name owned now?
    if (portalGone) return Error(missingPortalMessage(), "Portal");

    auto created = callRequest(
        c, wait, "CreateSession",
        [](const std::string& token) {
            return g_variant_new("(@a{sv})", options({{"handle_token", g_variant_new_string(token.c_str())},
                                                      {"session_handle_token", g_variant_new_string(token.c_str())}}));
        },
        request.stepTimeoutSeconds, &portalGone, request.cancelled.get());
    if (!created) return created.error();
    const gchar* handle = nullptr;
    // "&s" borrows the string from `created`, so it is copied into the session on success. From
    // then on an early return also closes the portal session.
    if (!g_variant_lookup(created->v, "session_handle", "&s", &handle) || !handle)
        return Error("The screen-sharing portal made no session.", "Portal");
    session->sessionHandle_ = handle;

    uint32_t types = request.sources == Sources::monitor  ? kSourceMonitor
                     : request.sources == Sources::window ? kSourceWindow
                                                          : kSourceMonitor | kSourceWindow;
    // Keeps only what the desktop offers: both kinds (3) against monitors only (1) gives 1.
    // Windows (2) against 1 gives 0, and the next line falls back to monitors.
    if (sourceTypes) types &= *sourceTypes;
    if (types == 0) types = kSourceMonitor;
    // Metadata is preferred, else the cursor is hidden. Available modes 7 contain 4, so metadata
    // is asked for; 3 doesn't, so hidden (1) is. With 2 neither is offered, and the option is left
    // out below.
    session->cursorAsMetadata_ = (cursorModesAvailable & kCursorMetadata) != 0;
    const uint32_t cursorMode = session->cursorAsMetadata_ ? kCursorMetadata : kCursorHidden;
    const std::string sessionPath = session->sessionHandle_;
    auto selected = callRequest(
        c, wait, "SelectSources",
        [&](const std::string& token) {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(types));
            g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
            if (cursorModesAvailable & cursorMode)
                g_variant_builder_add(&b, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode));
            // Version 4 keeps the choice: the dialog is shown once, later runs pass the token.
            if (*version >= 4) {
                g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
                if (request.restoreToken && !request.restoreToken->empty())
                    g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(request.restoreToken->c_str()));
            }
            return g_variant_new("(o@a{sv})", sessionPath.c_str(), g_variant_builder_end(&b));
        },
        request.stepTimeoutSeconds, &portalGone, request.cancelled.get());
    if (!selected) return selected.error();

    auto started = callRequest(
        c, wait, "Start",
        [&](const std::string& token) {
            return g_variant_new("(os@a{sv})", sessionPath.c_str(), "",
                                 options({{"handle_token", g_variant_new_string(token.c_str())}}));
        },
        request.dialogTimeoutSeconds, &portalGone, request.cancelled.get());
    if (!started) return started.error();

    GVariant* streams = g_variant_lookup_value(started->v, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    // Owns the array while the loop reads from it; null when the reply has no "streams", which
    // ends in the "shared nothing" error.
    VariantRef streamsRef(streams);
    if (streams) {
        GVariantIter it;
        g_variant_iter_init(&it, streams);
        guint32 node = 0;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&it, "(u@a{sv})", &node, &props)) {
            // The iterator hands out a new reference on each pass, so each is released at the end
            // of its own pass.
            VariantRef propsRef(props);
            PortalStream s;
            s.nodeID = node;
            gint32 x = 0, y = 0, w = 0, h = 0;
            // Position, size and source type are optional: a missing one, or a size that isn't
            // positive, leaves the PortalStream's default in place.
            if (g_variant_lookup(props, "position", "(ii)", &x, &y)) s.position = Point{double(x), double(y)};
            if (g_variant_lookup(props, "size", "(ii)", &w, &h) && w > 0 && h > 0) s.size = Size{double(w), double(h)};
            guint32 type = 0;
            if (g_variant_lookup(props, "source_type", "u", &type)) s.isWindow = type == kSourceWindow;
            session->streams_.push_back(s);
        }
    }
    if (session->streams_.empty()) return Error("The screen-sharing portal shared nothing.", "Portal");
    const gchar* token = nullptr;
    // An empty token counts as none, so `restoreToken_` is set only to something a later request
    // can pass on.
    if (g_variant_lookup(started->v, "restore_token", "&s", &token) && token && *token)
        session->restoreToken_ = std::string(token);

    ErrorRef error;
    GUnixFDList* fds = nullptr;
    // This method answers directly, not through a Request, so it bypasses `callRequest`; its time
    // limit is converted to milliseconds (30 s becomes 30000).
    VariantRef remote(g_dbus_connection_call_with_unix_fd_list_sync(
        c, kBusName, kObjectPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(o@a{sv})", sessionPath.c_str(), options({})), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        int(request.stepTimeoutSeconds * 1000), nullptr, &fds, nullptr, &error.e));
    if (!remote.v) {
        if (fds) g_object_unref(fds);
        return portalError("OpenPipeWireRemote", error.e);
    }
    gint32 index = -1;
    g_variant_get(remote.v, "(h)", &index);
    // The reply's "h" is an index into the descriptor list, not a descriptor. `g_unix_fd_list_get`
    // duplicates the entry, so the session's copy stays open after the list is released. `error`
    // can be reused because the call above succeeded and left it null.
    session->fd_ = fds ? g_unix_fd_list_get(fds, index, &error.e) : -1;
    if (fds) g_object_unref(fds);
    if (session->fd_ < 0) return portalError("OpenPipeWireRemote", error.e);
    return session;
}

}  // namespace travo::platform
