// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtspiCaretSource.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "Base/Log.h"

namespace travo::atspi {

namespace {

// One detached thread, started by the first successful probe and shared by later sources, owns
// libatspi together with its GLib context and loop. Events arriving there keep a reference to the
// focused element up to date, and queries are posted to the same thread as tasks whose answers
// come back through a future. Because the focus is touched on that thread alone, it needs no lock.
// Answers are in screen coordinates until the calling side subtracts the source's origin. Startup
// reports through a promise before the loop begins, and create() holds its mutex until then.
constexpr int kCallTimeoutMillis = 100;               // every accessibility call
constexpr int kBusProbeTimeoutMillis = 500;           // asking the session bus where the accessibility bus is
constexpr auto kQueryWait = std::chrono::seconds(1);  // a whole caret query, several calls
constexpr int kFocusSearchLimit = 4000;               // accessibles visited when looking for the focus

}  // namespace

// The thread that owns libatspi. Everything below runs on it, except post().
struct AtspiCaretSource::Worker {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Written before the startup promise is fulfilled and read after its future is obtained, so
    // create() sees the final value.
    bool ready = false;
    AtspiAccessible* focused = nullptr;  // a reference we own

    void run(std::promise<bool> started);
    // Takes a reference of its own, so the caller keeps whatever it held. Null clears the focus.
    void setFocused(AtspiAccessible* object) {
        if (object == focused) return;
        if (object) g_object_ref(object);
        if (focused) g_object_unref(focused);
        focused = object;
    }
    static void onEvent(AtspiEvent* event, void* self);
    AtspiAccessible* findFocused();
    std::optional<Rect> caret();
    std::optional<Rect> passwordField();
    // Makes `focused` the element with the focus now, searching when no event said so.
    void refreshFocus() {
        // The remembered element is asked again because an event may have been overtaken.
        // findFocused() returns an owned reference and setFocused() adds another, so the local one
        // is released. If the search finds nothing, `focused` becomes null.
        if (!focused || !hasFocus(focused)) {
            AtspiAccessible* f = findFocused();
            setFocused(f);
            if (f) g_object_unref(f);
        }
    }
    static bool hasFocus(AtspiAccessible* object);

    // Runs `task` on the worker thread.
    void post(std::function<void()> task) {
        // GLib carries a bare pointer, so the task lives on the heap until the destroy callback
        // deletes it. G_SOURCE_REMOVE makes it run once. The captured state must stay valid until
        // then, however long the queue is.
        auto* boxed = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
};

void AtspiCaretSource::Worker::run(std::promise<bool> started) {
    g_main_context_push_thread_default(context);
    int init = atspi_init();
    // 0 is success and 1 means it was already initialised; both are usable.
    if (init == 0 || init == 1) {
        // atspi_init attaches the bus to the default context, which belongs to the application's
        // own main loop (Qt's, for instance); move it onto ours.
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMillis, kCallTimeoutMillis);
        // The listener holds a bare `this`. That works because the static pointer in create()
        // keeps the worker beyond the life of any one source.
        AtspiEventListener* listener = atspi_event_listener_new(&Worker::onEvent, this, nullptr);
        atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
        atspi_event_listener_register(listener, "object:text-caret-moved", nullptr);
        ready = true;
    }
    // Must come before the loop, which does not return while it runs: create() is blocked on this
    // value. On failure the thread simply ends, and no source is handed out that could post to it.
    started.set_value(ready);
    if (ready) g_main_loop_run(loop);
}

void AtspiCaretSource::Worker::onEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<Worker*>(data);
    if (event->source) {
        if (g_str_has_prefix(event->type, "object:state-changed:focused")) {
            // A loss of focus counts only when it comes from the remembered element. If focus
            // moves from A to B and B's gain arrives first, A's late loss must not clear B.
            if (event->detail1) self->setFocused(event->source);
            else if (event->source == self->focused) self->setFocused(nullptr);
        } else {
            self->setFocused(event->source);  // the caret moved: that element has the focus
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);  // handed over to the callback
}

namespace {

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    // An element that gives no state set is treated as lacking the state.
    if (!states) return false;
    bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

}  // namespace

// Walks the active window of every application for the focused element: used when no focus
// event has arrived since the source started.
AtspiAccessible* AtspiCaretSource::Worker::findFocused() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    int visited = 0;
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; a < apps && !found; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app) continue;
        int windows = atspi_accessible_get_child_count(app, nullptr);
        for (int w = 0; w < windows && !found; ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
            if (!window) continue;
            if (hasState(window, ATSPI_STATE_ACTIVE)) {
                std::vector<AtspiAccessible*> pending{window};
                // The loop below releases each node it pops, this window included, while the
                // window's own reference is released after the loop. Hence the extra one.
                g_object_ref(window);
                while (!pending.empty()) {
                    AtspiAccessible* node = pending.back();
                    pending.pop_back();
                    // The count runs across all windows and applications. Once the focus is found
                    // or the limit reached, the loop goes on just to release what is still
                    // pending.
                    if (!found && ++visited < kFocusSearchLimit) {
                        if (hasState(node, ATSPI_STATE_FOCUSED)) {
                            // Skips the release below: this reference passes to the caller.
                            found = node;
                            continue;
                        }
                        int children = atspi_accessible_get_child_count(node, nullptr);
                        // Pushed last to first so that they are popped first to last, with a
                        // child's whole subtree searched before its next sibling.
                        for (int c = children - 1; c >= 0; --c)
                            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, c, nullptr))
                                pending.push_back(child);
                    }
                    g_object_unref(node);
                }
            }
            g_object_unref(window);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;  // a reference the caller owns
}

bool AtspiCaretSource::Worker::hasFocus(AtspiAccessible* object) { return hasState(object, ATSPI_STATE_FOCUSED); }

std::optional<Rect> AtspiCaretSource::Worker::caret() {
    refreshFocus();
    if (!focused) return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(focused);
    if (!text) return std::nullopt;
    std::optional<Rect> result;
    GError* error = nullptr;
    int offset = atspi_text_get_caret_offset(text, &error);
    if (!error && offset >= 0) {
        AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &error);
        // Only the height is tested, as a character of zero width still places the caret.
        if (r && !error && r->height > 0) {
            result = Rect(r->x, r->y, r->width, r->height);
        } else if (offset > 0) {
            // Past the last character some toolkits report nothing; the caret then sits at the
            // right edge of the character before it.
            g_clear_error(&error);
            // The error was cleared first because GLib expects it to be null on entry. A preceding
            // character at x = 100 and 8 wide puts the caret at x = 108 with zero width.
            AtspiRect* before = atspi_text_get_character_extents(text, offset - 1, ATSPI_COORD_TYPE_SCREEN, &error);
            if (before && !error && before->height > 0)
                result = Rect(before->x + before->width, before->y, 0, before->height);
            g_free(before);
        }
        g_free(r);
    }
    g_clear_error(&error);
    g_object_unref(text);
    return result;
}

// Three answers that callers must keep apart: an empty rectangle means no password field has the
// focus, a filled one is the field's extents, and none means it could not be determined.
std::optional<Rect> AtspiCaretSource::Worker::passwordField() {
    refreshFocus();
    if (!focused) return Rect();
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(focused, &error);
    if (error) {
        g_clear_error(&error);
        return std::nullopt;
    }
    if (role != ATSPI_ROLE_PASSWORD_TEXT) return Rect();
    AtspiComponent* component = atspi_accessible_get_component_iface(focused);
    if (!component) return std::nullopt;
    std::optional<Rect> result;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    // Extents without area give no answer rather than an empty rectangle, which would read as "not
    // a password field".
    if (r && !error && r->width > 0 && r->height > 0) result = Rect(r->x, r->y, r->width, r->height);
    g_free(r);
    g_clear_error(&error);
    g_object_unref(component);
    return result;
}

// --- Source

bool AtspiCaretSource::accessibilityBusReachable() {
    // An address given directly is taken as it stands, without trying to connect.
    if (const char* direct = std::getenv("AT_SPI_BUS_ADDRESS"); direct && *direct) return true;
    // Without a session bus address libdbus would try to launch a bus of its own; don't.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!(session && *session) && !(runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)))
        return false;
    DBusError error;
    dbus_error_init(&error);
    // A private connection can be closed here without disturbing the shared one that other code in
    // the process may use.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    // libdbus ends the process by default when a bus connection drops, which a mere probe must not
    // cause.
    dbus_connection_set_exit_on_disconnect(bus, false);
    bool reachable = false;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(bus, call, kBusProbeTimeoutMillis, &error)
                              : nullptr;
    const char* address = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address &&
        *address) {
        // `address` points into the reply's memory, so the reply is released only after this.
        // Opening the connection shows that something is listening there.
        DBusConnection* a11y = dbus_connection_open_private(address, &error);
        if (a11y) {
            reachable = true;
            dbus_connection_close(a11y);
            dbus_connection_unref(a11y);
        }
    }
    dbus_error_free(&error);
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return reachable;
}

std::unique_ptr<AtspiCaretSource> AtspiCaretSource::create(Point origin) {
    // libatspi is initialised once per process and its bus never let go, so its thread lives as
    // long as the process; later sources share it.
    static std::mutex mutex;
    static std::shared_ptr<Worker> shared;
    // Held through startup, so a second caller waits for the first one's outcome and can't
    // initialise libatspi again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!shared) {
        // Nothing is stored here, so a later call probes again. A failed initialisation, by
        // contrast, is remembered below.
        if (!accessibilityBusReachable()) return nullptr;
        auto worker = std::make_shared<Worker>();
        worker->context = g_main_context_new();
        worker->loop = g_main_loop_new(worker->context, false);
        std::promise<bool> started;
        auto ready = started.get_future();
        std::thread thread([w = worker.get(), p = std::move(started)]() mutable { w->run(std::move(p)); });
        // Named before detaching, since the handle is no longer valid afterwards.
        pthread_setname_np(thread.native_handle(), "travo-atspi");
        thread.detach();
        // Kept even when it failed: libatspi can't be initialised a second time.
        shared = worker;
        if (!ready.get()) log::info("caret: the accessibility bus could not be used");
    }
    if (!shared->ready) return nullptr;
    std::unique_ptr<AtspiCaretSource> source(new AtspiCaretSource());
    source->worker_ = shared;
    source->origin_ = origin;
    return source;
}

// Gives up this source's share of the worker; the thread carries on for later sources.
AtspiCaretSource::~AtspiCaretSource() = default;

std::optional<Rect> AtspiCaretSource::focusedCaret() {
    // Shared with the task because the wait below may give up first. The task then still runs and
    // fulfils a promise that nobody reads, where one on this stack would be gone.
    auto result = std::make_shared<std::promise<std::optional<Rect>>>();
    auto future = result->get_future();
    Worker* w = worker_.get();
    w->post([w, result] { result->set_value(w->caret()); });
    if (future.wait_for(kQueryWait) != std::future_status::ready) return std::nullopt;
    std::optional<Rect> rect = future.get();
    // With an origin of (1920, 0), a caret at screen x = 2000 comes back as x = 80.
    if (rect) rect->origin = {rect->origin.x - origin_.x, rect->origin.y - origin_.y};
    return rect;
}

std::optional<Rect> AtspiCaretSource::focusedPasswordField() {
    auto result = std::make_shared<std::promise<std::optional<Rect>>>();
    auto future = result->get_future();
    Worker* w = worker_.get();
    w->post([w, result] { result->set_value(w->passwordField()); });
    if (future.wait_for(kQueryWait) != std::future_status::ready) return std::nullopt;
    std::optional<Rect> rect = future.get();
    // An empty rectangle is a verdict, not a place, so it is not shifted. A timeout above returns
    // none, the "could not be determined" answer.
    if (rect && !rect->isEmpty()) rect->origin = {rect->origin.x - origin_.x, rect->origin.y - origin_.y};
    return rect;
}

}  // namespace travo::atspi
