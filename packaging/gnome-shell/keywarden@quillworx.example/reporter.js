// keyWarden's window reporter: GNOME Shell gives no client the window list, so this exports it
// on the session bus. Only reporting and four requests live here; keyWarden decides the rest.
// A script, not a module: each shell's extension.js loads this one file (43 and 44 through the
// extension's importer, 45 and later through the script importer GJS keeps beside modules).
'use strict';

const BUS_NAME = 'org.quillworx.KeyWarden.Shell';
const OBJECT_PATH = '/org/quillworx/KeyWarden/Windows';
const INTERFACE = `<node>
  <interface name="org.quillworx.KeyWarden.Windows">
    <!-- (id, title, wm_class, pid, focused, fullscreen, minimized), top of the stack first -->
    <method name="GetWindows"><arg type="a(tssubbb)" direction="out" name="windows"/></method>
    <method name="Activate"><arg type="t" name="id" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Close"><arg type="t" name="id" direction="in"/><arg type="b" direction="out"/></method>
    <method name="SetFullscreen"><arg type="t" name="id" direction="in"/><arg type="b" name="on" direction="in"/><arg type="b" direction="out"/></method>
    <method name="ShowDesktop"><arg type="b" name="show" direction="in"/><arg type="b" direction="out"/></method>
    <!-- the list as GetWindows gives it, sent on every change -->
    <signal name="Changed"><arg type="a(tssubbb)" name="windows"/></signal>
  </interface>
</node>`;
// 'shown': a new window is listed once it has its place on the screen.
const WINDOW_SIGNALS = ['shown', 'notify::title', 'notify::wm-class', 'notify::fullscreen',
    'notify::minimized', 'unmanaged'];

// Made with the shell's own modules ({GLib, Gio, Meta, Main}): before 45 they come from the shell's
// script imports, from 45 on from its modules.
var WindowReporter = class {
    constructor({GLib, Gio, Meta, Main}) {
        Object.assign(this, {GLib, Gio, Meta, Main});
    }

    enable() {
        const {Gio} = this;
        this._windows = new Map();  // window -> its signal ids
        this._hidden = [];          // windows ShowDesktop minimized, to bring back
        this._focused = null;       // and the one that had the focus
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._displayIds = [
            global.display.connect('notify::focus-window', () => this._changed()),
            global.display.connect('restacked', () => this._changed()),
            global.display.connect('window-created', (d, w) => {
                this._follow(w);
                this._changed();
            }),
        ];
        for (const w of this._all())
            this._follow(w);
    }

    disable() {
        for (const id of this._displayIds)
            global.display.disconnect(id);
        for (const [w, ids] of this._windows)
            ids.forEach(id => w.disconnect(id));
        this._windows.clear();
        this.Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
    }

    _all() {
        const {Meta} = this;
        return global.get_window_actors().map(a => a.meta_window)
            .filter(w => !w.skip_taskbar && w.get_window_type() !== Meta.WindowType.DESKTOP);
    }

    _follow(w) {
        if (this._windows.has(w))
            return;
        const ids = WINDOW_SIGNALS.map(s => w.connect(s, () => {
            if (s === 'unmanaged') {
                ids.forEach(id => w.disconnect(id));
                this._windows.delete(w);
            }
            this._changed();
        }));
        this._windows.set(w, ids);
    }

    // Sent at once, with the list, so that a reader knows the change without asking a shell
    // that is busy drawing it, and before any answer given after the change. Readers take
    // many signals as one.
    _changed() {
        this._object?.emit_signal('Changed',
            new this.GLib.Variant('(a(tssubbb))', [this.GetWindows()]));
    }

    _find(id) {
        return this._all().find(w => w.get_id() === id) ?? null;
    }

    // Not a window being unmanaged: its signal tells it gone.
    GetWindows() {
        const listed = this._all().filter(w => this._windows.has(w));
        const stacked = global.display.sort_windows_by_stacking(listed).reverse();
        return stacked.map(w => [w.get_id(), w.get_title() ?? '', w.get_wm_class() ?? '',
            Math.max(w.get_pid(), 0), w.has_focus(), w.is_fullscreen(), w.minimized]);
    }

    Activate(id) {
        const w = this._find(id);
        if (w)
            this.Main.activateWindow(w);
        return w !== null;
    }

    Close(id) {
        const w = this._find(id);
        if (w)
            w.delete(global.get_current_time());
        return w !== null;
    }

    SetFullscreen(id, on) {
        const w = this._find(id);
        if (w && on)
            w.make_fullscreen();
        else if (w)
            w.unmake_fullscreen();
        return w !== null;
    }

    // Shows the desktop: the active workspace's windows are minimized; not showing it any more
    // brings back those it minimized.
    ShowDesktop(show) {
        if (!show) {
            this._hidden.filter(w => this._windows.has(w)).forEach(w => w.unminimize());
            // The window that had the focus gets it back, as it was before.
            if (this._focused && this._windows.has(this._focused))
                this.Main.activateWindow(this._focused);
            this._hidden = [];
            this._focused = null;
            return true;
        }
        this._focused = global.display.focus_window;
        const workspace = global.workspace_manager.get_active_workspace();
        this._hidden = this._all().filter(w => !w.minimized && w.located_on_workspace(workspace));
        this._hidden.forEach(w => w.minimize());
        return true;
    }
};
