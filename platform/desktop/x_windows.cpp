#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "xlib_connection.h"

namespace {

constexpr long kSourcePager = 2;  // asks the manager to obey, as a task bar would
constexpr unsigned long kIconicState = 3;

// One property's items, of the format asked (32 bits arrive as longs).
template <class Item>
std::vector<Item> Property(Display* d, Window w, Atom name, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    // The length is counted in 32-bit units, so at most 65536 of them (256 KB) are read and
    // anything longer is cut off. A failed request and a missing property both come back as an
    // empty vector.
    if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actualType, &format, &count, &after, &data) !=
        Success)
        return items;
    if (data && actualType == type) {
        auto* first = reinterpret_cast<Item*>(data);
        items.assign(first, first + count);
    }
    // Xlib can hand back a buffer even when the type differs and no items were taken, so it is
    // freed outside the check above.
    if (data) XFree(data);
    return items;
}

// The pointer is the address of Connection::lost, handed over in Open, so it must stay valid for
// as long as the display is watched.
void MarkLost(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

struct XWindows::Connection {
    Display* display = nullptr;
    Window root = 0;
    std::atomic<bool> lost{false};
    Atom activeWindow, clientList, supportingCheck, wmPid, wmState, netWmName, utf8String, windowType, typeDesktop,
        typeDock, netWmState, stateHidden;

    ~Connection() {
        CloseXDisplay(display, lost);
    }

    // A loss is learned in two ways: MarkLost sets the flag, or the state check here finds it, and
    // then this sets the flag and marks the display itself. Some methods ask again at their end,
    // so that a loss during their requests turns the result into false.
    bool Usable() {
        if (!lost && XConnectionState(display) == XConnection::Lost) {
            lost = true;
            XMarkConnectionLost(display);
        }
        return !lost;
    }

    // False creates an atom nobody has named yet, so a property that no program sets simply reads
    // as empty later.
    Atom Intern(const char* name) { return XInternAtom(display, name, False); }
};

XWindows::XWindows(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

XWindows::~XWindows() = default;

std::unique_ptr<XWindows> XWindows::Open(const char* displayName, std::string* why) {
    auto c = std::make_unique<Connection>();
    c->display = OpenXDisplay(displayName, &MarkLost, &c->lost);
    if (!c->display) {
        if (why) *why = std::string("cannot open X display \"") + (displayName ? displayName : XDisplayName(nullptr)) + "\"";
        return nullptr;
    }
    c->root = DefaultRootWindow(c->display);
    c->activeWindow = c->Intern("_NET_ACTIVE_WINDOW");
    c->clientList = c->Intern("_NET_CLIENT_LIST");
    c->supportingCheck = c->Intern("_NET_SUPPORTING_WM_CHECK");
    c->wmPid = c->Intern("_NET_WM_PID");
    c->wmState = c->Intern("WM_STATE");
    c->netWmName = c->Intern("_NET_WM_NAME");
    c->utf8String = c->Intern("UTF8_STRING");
    c->windowType = c->Intern("_NET_WM_WINDOW_TYPE");
    c->typeDesktop = c->Intern("_NET_WM_WINDOW_TYPE_DESKTOP");
    c->typeDock = c->Intern("_NET_WM_WINDOW_TYPE_DOCK");
    c->netWmState = c->Intern("_NET_WM_STATE");
    c->stateHidden = c->Intern("_NET_WM_STATE_HIDDEN");
    return std::unique_ptr<XWindows>(new XWindows(std::move(c)));
}

int XWindows::Descriptor() const { return ConnectionNumber(m_connection->display); }

bool XWindows::Serve() {
    Connection& c = *m_connection;
    if (!c.Usable()) return false;
    // Nothing is selected; what arrives is replies' leftovers and errors, dropped.
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
    }
    // Asked again because the connection may have gone while the events were read.
    return c.Usable();
}

bool XWindows::ManagerRunning() {
    Connection& c = *m_connection;
    if (!c.Usable()) return false;
    // The check window names itself too while its manager lives; a stale one left by a manager
    // that ended does not.
    auto check = Property<long>(c.display, c.root, c.supportingCheck, XA_WINDOW);
    if (check.empty() || check[0] == 0) return false;
    auto self = Property<long>(c.display, Window(check[0]), c.supportingCheck, XA_WINDOW);
    // Both properties must name the same window: if the root names 0x400001, window 0x400001 must
    // name 0x400001 as well. An empty answer from either counts as no manager.
    return !self.empty() && self[0] == check[0];
}

XWindowId XWindows::FrontWindow() {
    Connection& c = *m_connection;
    if (!c.Usable()) return 0;
    if (ManagerRunning()) {
        auto active = Property<long>(c.display, c.root, c.activeWindow, XA_WINDOW);
        // A manager with no active window may also store 0 here, which passes through as "none".
        return active.empty() ? 0 : XWindowId(active[0]);
    }
    Window focus = 0;
    int revert;
    XGetInputFocus(c.display, &focus, &revert);
    // None and PointerRoot are special focus values, not windows, and the root has no top-level
    // window above it; the walk below needs a window under the root.
    if (focus == None || focus == PointerRoot || focus == c.root) return 0;
    // The focus may sit in a child; its top-level window is the root's child above it.
    for (Window w = focus;;) {
        Window root, parent, *children = nullptr;
        unsigned count;
        // If the focus is 30, inside 20, inside 10, and 10 is a child of the root, the walk
        // returns 10. A window that vanishes on the way ends it with 0. Each step gets its own
        // child list, which has to be freed even though it is not used.
        if (!XQueryTree(c.display, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
}

std::vector<XWindowId> XWindows::ManagedWindows() {
    Connection& c = *m_connection;
    std::vector<XWindowId> windows;
    if (!c.Usable()) return windows;
    if (ManagerRunning()) {
        for (long w : Property<long>(c.display, c.root, c.clientList, XA_WINDOW)) windows.push_back(XWindowId(w));
        return windows;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // The children come in stacking order, bottom one first, and unmapped windows are among them.
    if (XQueryTree(c.display, c.root, &root, &parent, &children, &count) && children) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::string XWindows::Title(XWindowId window) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return {};
    auto utf8 = Property<char>(c.display, window, c.netWmName, c.utf8String);
    if (!utf8.empty()) return std::string(utf8.begin(), utf8.end());
    char* name = nullptr;
    std::string title;
    // An absent or empty _NET_WM_NAME leads here, to the older WM_NAME, whose bytes are copied
    // without conversion.
    if (XFetchName(c.display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

XWindowState XWindows::State(XWindowId window) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return XWindowState::Withdrawn;
    // A manager keeps WM_STATE; without one, a mapped window is a normal one.
    auto state = Property<long>(c.display, window, c.wmState, c.wmState);
    // WM_STATE is both the property's name and its type. When present it settles the answer alone:
    // a value other than normal or iconic means Withdrawn, whatever the map state says.
    if (!state.empty()) {
        if (state[0] == NormalState) return XWindowState::Normal;
        if (static_cast<unsigned long>(state[0]) == kIconicState) return XWindowState::Minimised;
        return XWindowState::Withdrawn;
    }
    for (long atom : Property<long>(c.display, window, c.netWmState, XA_ATOM)) {
        if (Atom(atom) == c.stateHidden) return XWindowState::Minimised;
    }
    XWindowAttributes attributes;
    // IsViewable requires all ancestors to be mapped too, so a mapped window inside an unmapped
    // parent counts as Withdrawn.
    if (XGetWindowAttributes(c.display, window, &attributes) && attributes.map_state == IsViewable)
        return XWindowState::Normal;
    return XWindowState::Withdrawn;
}

bool XWindows::IsDesktopOrDock(XWindowId window) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return false;
    // A window may list several types, and one match among them is enough.
    for (long atom : Property<long>(c.display, window, c.windowType, XA_ATOM)) {
        if (Atom(atom) == c.typeDesktop || Atom(atom) == c.typeDock) return true;
    }
    return false;
}

pid_t XWindows::OwnerProcess(XWindowId window) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return 0;
    // The server's record cannot be forged by the client; _NET_WM_PID can, and is missing for
    // clients on other hosts, so it only fills in.
    int event, error;
    if (XResQueryExtension(c.display, &event, &error)) {
        // Any resource of a client identifies it to the server, so the window's own id serves as
        // the client to look up.
        XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        pid_t pid = 0;
        if (XResQueryClientIds(c.display, 1, &wanted, &count, &values) == Success) {
            // Stops at the first positive id; an entry that carries no process id gives -1 and is
            // passed over.
            for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
            XResClientIdsDestroy(count, values);
        }
        if (pid > 0) return pid;
    }
    auto pid = Property<long>(c.display, window, c.wmPid, XA_CARDINAL);
    return pid.empty() ? 0 : pid_t(pid[0]);
}

bool XWindows::Activate(XWindowId window) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return false;
    if (ManagerRunning()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = c.activeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = kSourcePager;
        event.xclient.data.l[1] = CurrentTime;
        // The request goes to the root with the substructure masks because the manager listens
        // there; `window` in the event only names the target.
        XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(c.display, window);
        // The focus can go only to a viewable window; wait for the map before asking.
        XSync(c.display, False);
        XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
    }
    XSync(c.display, False);
    // True means the request reached the server over a live connection, not that the window is now
    // in front: a manager may decline.
    return c.Usable();
}

bool XWindows::ClassHint(XWindowId window, std::string& instanceName, std::string& className) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return false;
    XClassHint hint{};
    if (!XGetClassHint(c.display, window, &hint)) return false;
    // Xlib allocates the two strings separately, so each is copied and then freed by itself.
    // Either may be null and then becomes empty; when there is no hint the caller's strings stay
    // as they were.
    instanceName = hint.res_name ? hint.res_name : "";
    className = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return true;
}

bool XWindows::Geometry(XWindowId window, XWindowRect& rect) {
    Connection& c = *m_connection;
    if (!c.Usable() || !window) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(c.display, window, &attributes)) return false;
    // A managed window sits inside its frame: its origin on the root comes from a translation.
    Window child;
    int x = 0, y = 0;
    // The attributes' own x and y are relative to the parent, so only the size is taken from them.
    // With a frame at (100, 50) and the window at (4, 24) inside it, without borders, the result
    // is (104, 74).
    if (!XTranslateCoordinates(c.display, window, c.root, 0, 0, &x, &y, &child)) return false;
    rect = {x, y, attributes.width, attributes.height};
    // `rect` is already filled when this reports a loss, so the result decides whether it may be
    // used.
    return c.Usable();
}

XWindowRect XWindows::ScreenRect() {
    Connection& c = *m_connection;
    if (!c.Usable()) return {};
    const int screen = DefaultScreen(c.display);
    // These read the sizes Xlib keeps with the display, without a request to the server.
    return {0, 0, DisplayWidth(c.display, screen), DisplayHeight(c.display, screen)};
}

std::string ProgramPathOfProcess(pid_t pid) {
    if (pid <= 0) return {};
    const std::string proc = "/proc/" + std::to_string(pid);
    char buffer[4096];
    ssize_t n = ::readlink((proc + "/exe").c_str(), buffer, sizeof buffer);
    // readlink adds no terminator, so the length it returns bounds the string. A result that fills
    // the whole buffer may have been cut short and is not used; the command line is tried instead.
    if (n > 0 && size_t(n) < sizeof buffer) {
        std::string path(buffer, size_t(n));
        constexpr std::string_view kDeleted = " (deleted)";
        // Linux adds this mark when the file has been removed or replaced under a running program:
        // "/usr/bin/app (deleted)" becomes "/usr/bin/app".
        if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
        return path;
    }
    // Another user's process hides its executable but not its command line.
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    std::string first;
    // Arguments in cmdline end with a zero byte, so reading up to the first one gives the
    // program's word alone. If the file cannot be opened or is empty, `first` stays empty.
    std::getline(cmdline, first, '\0');
    return first;
}
