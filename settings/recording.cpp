// The recording switch's state machine (REC_IDLE -> REC_ARMED -> REC_RUNNING -> REC_IDLE).
#include "settings/recording.h"

#include <QWidget>

#include "plat/sound.h"
#include "plat/text.h"
#include "settings/app_state.h"
#include "settings/service_link.h"
#include "shared/injection.h"
#include "shared/log.h"
#include "shared/macro_control.h"
#include "shared/profile.h"

namespace kw {

// toFileName works on a copy, so the current profile keeps its own name.
std::string recordingAppName() {
    if (appState.defaultSelected) return {};
    std::u16string name = appState.currentProfile;
    toFileName(name);
    return plat::toAnsi(name);
}

// Each 16-bit half of the value is one channel: 0x6666 is 26214, two fifths of 65535.
void recordingSignal() {
    // Two fifths of full scale on both channels, whatever the user's volume is.
    setSoundVolume(0x66666666);
    plat::playSound(u"\\Windows\\alarm1.wav");
    restoreSoundVolume();
}

// Arming happens elsewhere; from there two presses lead back to idle. A press while idle changes
// nothing.
bool onRecordHotKey() {
    switch (appState.recState) {
    case REC_IDLE:
        return false;
    case REC_ARMED:
        beginMacroRecording();
        recordingSignal();
        appState.recState = REC_RUNNING;
        return true;
    case REC_RUNNING: {
        writeLog("stop recording");
        std::string name = recordingAppName();
        // The recording is finished before the list is refilled, so that the refill comes after
        // the new macro has been handled. The dialog may be closed by now, hence the check.
        finishMacroRecording(name.c_str());
        postToService(MSG_RECORD_DISARM);
        if (QWidget* dialog = appState.macrosDialog) {
            if (appState.refillMacroList) appState.refillMacroList(dialog);
            dialog->raise();
            dialog->activateWindow();
        }
        recordingSignal();
        appState.recState = REC_IDLE;
        return true;
    }
    }
    // Any other state value counts as a press not taken.
    return false;
}

}  // namespace kw
