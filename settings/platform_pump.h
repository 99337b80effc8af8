// Serves the platform's messages (posted messages, hot keys, timers) inside Qt's event loop.
#pragma once

class QObject;

namespace kw {

// Watches the platform's connection and timers for as long as owner lives.
void servePlatformMessages(QObject* owner);

}  // namespace kw
