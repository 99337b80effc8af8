// For the tests only: a fresh headless shell opens the overview at start, and the overview keeps
// the focus from the windows the tests open.
'use strict';

const Main = imports.ui.main;

class NoOverview {
    enable() {
        if (Main.layoutManager._startingUp)
            this._id = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
        if (this._id)
            Main.layoutManager.disconnect(this._id);
        this._id = 0;
    }
}

function init() {
    return new NoOverview();
}
