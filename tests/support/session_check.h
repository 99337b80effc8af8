// The session check as a user runs it (keywarden-session --check runs devhost --check): its
// rows by capability, for comparing with what a session's end-to-end tests observe.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/lines.h"
#include "support/process.h"

namespace kwtest {

struct SessionCheck {
    int status = -1;
    std::string session;                      // the text after "session: "
    std::map<std::string, std::string> rows;  // capability -> "yes (…)" or "no - …"
};

inline SessionCheck runSessionCheck() {
    SessionCheck check;
    Helper h;
    h.child = spawn(binPath("devhost"), {"--check"}, true);
    h.lines.child = &h.child;
    h.lines.pump(30000);  // until the check ends its output
    check.status = waitExit(h.child, 5000);
    for (const std::string& line : h.lines.seen) {
        std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "session")
            check.session = value;
        else
            check.rows[name] = value;
    }
    return check;
}

// Each expected row's value starts with its expected text ("yes", "yes (served by)", "no - …").
inline void expectRows(const SessionCheck& check, const std::map<std::string, std::string>& expected) {
    for (const auto& [capability, start] : expected) {
        auto row = check.rows.find(capability);
        if (row == check.rows.end()) {
            ADD_FAILURE() << "no row " << capability;
            continue;
        }
        EXPECT_EQ(row->second.substr(0, start.size()), start) << capability << ": " << row->second;
    }
}

}  // namespace kwtest
