// New appointment, task or contact through the first appointment program the device has
// (PITools, then Agenda Fusion, then the desktop's calendar or contacts application), and the voice recording
// toggle in the Notes program, which plays the record macros.
#include <cstdint>
#include <cstdio>
#include <string>

#include "plat/desktop.h"
#include "plat/desktop_services.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/action_families.h"
#include "service/service_state.h"
#include "service/window_services.h"
#include "shared/log.h"
#include "shared/settings.h"

namespace kw {

namespace {

using CreateDatedItemProc = std::int32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t,
                                             std::uint32_t);
using CreateContactProc = std::int32_t (*)(std::uint32_t);

// 0x412CFDDC00000000 is the double 949998.0, 1 January 4501: Pocket Outlook's "no date".
constexpr std::uint32_t kNoDateLow = 0;
constexpr std::uint32_t kNoDateHigh = 0x412CFDDC;

constexpr std::u16string_view kAgendaFusionKey =
    u"Software\\Apps\\Developer One, Inc. Agenda Fusion";
constexpr std::uint32_t kInstallDirBytes = 520;

constexpr std::uint32_t kNotesStartMs = 1000;
constexpr std::size_t kNameChars = 100;
constexpr std::uint32_t kVoiceBarStyle = 0x50800000;  // child, visible, border

// Back end 1. False when neither library loads.
bool createWithPITools(char kindDigit) {
    plat::Module library = plat::loadLibrary(u"PITools.dll");
    if (library == nullptr) library = plat::loadLibrary(u"PINewEditUI.dll");
    if (library == nullptr) return false;
    if (kindDigit == '1' || kindDigit == '2') {
        const char* name = kindDigit == '1' ? "CreateAppointmentExtern" : "CreateTaskExtern";
        auto create = reinterpret_cast<CreateDatedItemProc>(plat::getProcAddress(library, name));
        if (create != nullptr) create(kNoDateLow, kNoDateHigh, 0, 1);
    } else {
        auto create = reinterpret_cast<CreateContactProc>(
            plat::getProcAddress(library, "CreateContactExtern"));
        if (create != nullptr) create(0);
    }
    plat::freeLibrary(library);
    return true;
}

// Back end 2. False when the program's folder is not recorded.
bool createWithAgendaFusion(char kindDigit) {
    plat::RegKey key;
    if (!plat::regOpenKey(plat::RegRoot::localMachine, kAgendaFusionKey, key)) return false;
    std::u16string folder;
    bool found = plat::regGetString(key, u"InstallDir", folder, kInstallDirBytes);
    if (found) folder = folder.substr(0, folder.find(u'\0'));
    if (!found || folder.empty()) {
        plat::regCloseKey(key);
        return false;
    }
    std::u16string_view commandLine = kindDigit == '1'   ? u"N_APPOINTMENT"
                                      : kindDigit == '2' ? u"N_TASK"
                                                         : u"N_CONTACT";
    plat::createProcess(folder + u"\\AgendaFusion.exe", commandLine);
    plat::regCloseKey(key);
    return true;
}

// Back end 3: the calendar object model does not exist here; the desktop's default calendar
// or contacts application takes its place, and where there is none the user is told.
void createWithObjectModel(char kindDigit) {
    plat::DesktopService service = kindDigit == '1'   ? plat::DesktopService::newAppointment
                                   : kindDigit == '2' ? plat::DesktopService::newTask
                                                      : plat::DesktopService::newContact;
    if (plat::performDesktopService(service)) return;
    sayNotAvailable(kindDigit == '1'   ? "<New Appointment>"
                    : kindDigit == '2' ? "<New Task>"
                                       : "<New Contact>");
}

plat::Window findNotes() { return plat::findWindow(u"Notes", u"Notes"); }

bool voiceBarShowing(plat::Window notes) {
    plat::Window child = plat::getWindow(notes, plat::GW_CHILD);
    if (child == plat::kNoWindow) return false;
    return plat::equalsNoCase(plat::getClassName(child, kNameChars), u"VoiceBar") &&
           plat::getWindowLong(child, plat::GWL_STYLE) == kVoiceBarStyle;
}

void playRecordMacro(std::u16string_view file) {
    playMacro(installDir + u"\\" + std::u16string(file));
}

}  // namespace

void sayNotAvailable(std::string_view actionName) {
    std::string name(actionName);
    std::fprintf(stderr, "keyRouter: %s is not available on this system\n", name.c_str());
    writeLogf("action: %s not available", name.c_str());
}

void createOutlookItem(char kindDigit) {
    ServiceState& state = serviceState;
    if (state.hasPITools) {
        if (createWithPITools(kindDigit)) return;
    } else if (state.hasAgendaFusion) {
        if (createWithAgendaFusion(kindDigit)) return;
    }
    createWithObjectModel(kindDigit);
}

void toggleVoiceRecording() {
    ServiceState& state = serviceState;
    plat::Window notes = findNotes();
    if (notes == plat::kNoWindow) {
        // Notes went away since the last use: the toggle starts over.
        if (state.recordToggle) {
            state.recordToggle = false;
            return;
        }
        plat::createProcess(u"notes.exe", u"");
        plat::sleep(kNotesStartMs);
        notes = findNotes();
    }
    if (notes == plat::kNoWindow) return;
    plat::setForegroundWindow(notes);
    plat::setFocus(notes);

    bool showing = voiceBarShowing(notes);
    if (!state.recordToggle) {
        playRecordMacro(showing ? u"rec_start.mac" : u"rec_active.mac");
        state.recordToggle = true;
    } else {
        if (showing) playRecordMacro(u"rec_stop.mac");
        state.recordToggle = false;
    }
}

}  // namespace kw
