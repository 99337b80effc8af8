// Macro files as the tests write them: the records of the given samples, without a trailer.
#pragma once
#include <initializer_list>
#include <string>

#include "driver/macro_file.h"

namespace kwtest {

inline std::string macroBytes(std::initializer_list<tapshim::MacroSample> samples) {
    std::string out;
    for (const tapshim::MacroSample& s : samples) {
        auto r = tapshim::encodeSample(s);
        out.append(r.begin(), r.end());
    }
    return out;
}

}  // namespace kwtest
