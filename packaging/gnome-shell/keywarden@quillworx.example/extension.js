// keyWarden's window reporter for GNOME Shell 43 and 44; the reporter itself is reporter.js.
'use strict';

const {GLib, Gio, Meta} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return new Me.imports.reporter.WindowReporter({GLib, Gio, Meta, Main});
}
