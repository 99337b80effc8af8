// keyWarden's process-wide state: its windows, the help prefix, the recording switch and which
// profile is being edited.
#pragma once
#include <cstdint>
#include <string>

#include "plat/types.h"

class QWidget;

namespace kw {

inline constexpr std::u16string_view kSettingsTitle = u"keyWarden";
inline constexpr std::u16string_view kMessageCaption = u"keyWarden";

enum RecState : std::int32_t { REC_IDLE = 0, REC_ARMED = 1, REC_RUNNING = 2 };

struct SettingsAppState {
    QWidget* mainWindow = nullptr;       // class "keyWARDENCls", title "keyWarden"
    plat::Window mainWindowId = plat::kNoWindow;
    QWidget* frameDialog = nullptr;      // the three-page frame; none once destroyed
    QWidget* buttonsPage = nullptr;
    QWidget* settingsPage = nullptr;     // none until first shown
    QWidget* macrosDialog = nullptr;     // the Macros dialog opened last
    // Set by the Macros dialog: refills its macro list once a recording has ended.
    void (*refillMacroList)(QWidget* macrosDialog) = nullptr;
    std::u16string helpPrefix;           // "file:keyWarden.htm#" or "file:keyWarden_de.htm#"
    RecState recState = REC_IDLE;
    bool defaultSelected = true;         // the default profile is being edited
    std::u16string currentProfile;       // application being edited, without a leading "*"
    bool noDefaultsShown = false;        // "Disable default settings" of that profile
};

extern SettingsAppState appState;

// Posts a service message (both parameters 0) to keyRouter's window when it exists.
bool postToService(std::uint32_t message);

}  // namespace kw
