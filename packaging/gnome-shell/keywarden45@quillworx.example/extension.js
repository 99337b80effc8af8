// keyWarden's window reporter for GNOME Shell 45 and later, where an extension is a module.
// The reporter is the script the 43–44 extension loads (installed here too), read through the
// script importer GJS keeps beside modules, so that its code exists once.
import GLib from 'gi://GLib';
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class KeyWardenExtension extends Extension {
    enable() {
        // As the shell itself loaded an extension's scripts before 45: a search path of the
        // extensions' folder for a moment, so the shell's own importer is left as it was.
        const searchPath = imports.searchPath;
        let reporter;
        try {
            imports.searchPath = [this.dir.get_parent().get_path()];
            reporter = imports[this.uuid].reporter;
        } finally {
            imports.searchPath = searchPath;
        }
        this._reporter = new reporter.WindowReporter({GLib, Gio, Meta, Main});
        this._reporter.enable();
    }

    disable() {
        this._reporter.disable();
        this._reporter = null;
    }
}
