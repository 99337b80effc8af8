// Counts the requests one X client sends, as the server sees them (the RECORD extension, on
// two connections of the counter's own). The client is named by any resource id of its, such
// as a window it created: the other connections of the same process are not counted. For
// tests that pin down that a call costs nothing on the wire.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kwtest {

struct RequestCount {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    bool started = false;
    bool ended = false;
    std::vector<int> requests;  // the major opcode of each

    static void intercept(XPointer self, XRecordInterceptData* d) {
        auto* count = reinterpret_cast<RequestCount*>(self);
        if (d->category == XRecordStartOfData) count->started = true;
        if (d->category == XRecordEndOfData) count->ended = true;
        if (d->category == XRecordFromClient && d->data_len > 0)
            count->requests.push_back(d->data[0]);
        XRecordFreeData(d);
    }

    // Reads what the recording sent until done holds; false after two seconds.
    bool pumpUntil(const bool& done) {
        for (int i = 0; i < 400 && !done; ++i) {
            XRecordProcessReplies(data);
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done;
    }

    // False when the server lacks RECORD or the recording did not start.
    bool start(XID ofClient) {
        control = XOpenDisplay(nullptr);
        data = XOpenDisplay(nullptr);
        int major = 0, minor = 0;
        if (!control || !data || !XRecordQueryVersion(control, &major, &minor)) return false;
        XRecordRange* range = XRecordAllocRange();
        range->core_requests = {1, 127};
        range->ext_requests = {{128, 255}, {0, 65535}};
        XRecordClientSpec client = ofClient;
        context = XRecordCreateContext(control, 0, &client, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        if (!context || !XRecordEnableContextAsync(data, context, intercept,
                                                   reinterpret_cast<XPointer>(this)))
            return false;
        return pumpUntil(started);
    }

    // Requests counted since start; every one the server handled before this call is in.
    std::vector<int> stop() {
        if (context) {
            XRecordDisableContext(control, context);
            XSync(control, False);
            pumpUntil(ended);
            XRecordFreeContext(control, context);
            context = 0;
        }
        return requests;
    }

    void close() {
        stop();
        if (data) XCloseDisplay(data);
        if (control) XCloseDisplay(control);
        data = control = nullptr;
    }

    ~RequestCount() { close(); }
};

// The major opcodes of the requests the client sent while call ran; {-1} when they could not
// be counted.
template <typename Call>
std::vector<int> requestsDuring(XID client, Call call) {
    RequestCount count;
    if (!count.start(client)) return {-1};
    call();
    return count.stop();
}

}  // namespace kwtest
