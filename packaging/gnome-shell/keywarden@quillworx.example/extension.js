// keyWarden's window reporter: GNOME Shell gives no client the window list, so this exports it
// on the session bus. Only reporting and four requests live here; keyWarden decides the rest.
'use strict';

const {Gio, Meta} = imports.gi;
const Main = imports.ui.main;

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
    <signal name="Changed"/>
  </interface>
</node>`;
const WINDOW_SIGNALS = ['notify::title', 'notify::wm-class', 'notify::fullscreen',
    'notify::minimized', 'unmanaged'];

class WindowReporter {
    enable() {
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
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
    }

    _all() {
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

    // Sent at once, so that it goes out before any answer given after the change: a reader
    // that has that answer has the signal too. Readers take many signals as one.
    _changed() {
        this._object?.emit_signal('Changed', null);
    }

    _find(id) {
        return this._all().find(w => w.get_id() === id) ?? null;
    }

    GetWindows() {
        const stacked = global.display.sort_windows_by_stacking(this._all()).reverse();
        return stacked.map(w => [w.get_id(), w.get_title() ?? '', w.get_wm_class() ?? '',
            Math.max(w.get_pid(), 0), w.has_focus(), w.is_fullscreen(), w.minimized]);
    }

    Activate(id) {
        const w = this._find(id);
        if (w)
            Main.activateWindow(w);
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
                Main.activateWindow(this._focused);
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
}

function init() {
    return new WindowReporter();
}
