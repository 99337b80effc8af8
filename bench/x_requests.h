// Counts the X requests of chosen processes and the round trips they wait for, as the server
// sees them (the RECORD extension on connections of the benchmark's own): every request
// their clients send, and every run of replies to one client, since a client that waits for a
// reply sends nothing meanwhile (requests sent together and answered together are one round
// trip). The clients of a process are found through X-Resource.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>
#include <sys/types.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

struct XTraffic {
    long requests = 0;
    long roundTrips = 0;
};

class XRequestCounter {
public:
    // False when the server lacks RECORD or X-Resource, or none of pids has a client.
    bool start(const std::vector<pid_t>& pids) {
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        int major = 0, minor = 0, event = 0, error = 0;
        if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor) ||
            !XResQueryExtension(control_, &event, &error))
            return false;
        std::vector<XRecordClientSpec> clients = clientsOf(pids);
        if (clients.empty()) return false;
        XRecordRange* range = XRecordAllocRange();
        range->core_requests = {1, 127};
        range->ext_requests = {{128, 255}, {0, 255}};
        range->core_replies = {1, 127};
        range->ext_replies = {{128, 255}, {0, 255}};
        context_ = XRecordCreateContext(control_, 0, clients.data(),
                                        static_cast<int>(clients.size()), &range, 1);
        XFree(range);
        XSync(control_, False);
        if (!context_) return false;
        thread_ = std::thread([this] {
            XRecordEnableContext(data_, context_, &XRequestCounter::intercept,
                                 reinterpret_cast<XPointer>(this));
        });
        // Recording runs once the server has answered the enabling request.
        for (int i = 0; i < 200 && !started(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return started();
    }

    XTraffic stop() {
        if (context_) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
        }
        if (thread_.joinable()) thread_.join();
        if (context_) XRecordFreeContext(control_, context_);
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
        control_ = data_ = nullptr;
        context_ = 0;
        std::lock_guard lock(mutex_);
        return traffic_;
    }

private:
    std::vector<XRecordClientSpec> clientsOf(const std::vector<pid_t>& pids) {
        std::vector<XRecordClientSpec> result;
        int count = 0;
        XResClient* all = nullptr;
        if (!XResQueryClients(control_, &count, &all)) return result;
        for (int i = 0; i < count; ++i) {
            // Client 0 is the server itself; asked for, it would stand for every client.
            if (all[i].resource_base == 0) continue;
            XResClientIdSpec wanted{all[i].resource_base, XRES_CLIENT_ID_PID_MASK};
            long n = 0;
            XResClientIdValue* ids = nullptr;
            if (XResQueryClientIds(control_, 1, &wanted, &n, &ids) != Success) continue;
            for (long k = 0; k < n; ++k)
                if (XResGetClientIdType(&ids[k]) == XRES_CLIENT_ID_PID &&
                    std::find(pids.begin(), pids.end(), XResGetClientPid(&ids[k])) != pids.end())
                    result.push_back(all[i].resource_base);
            XResClientIdsDestroy(n, ids);
        }
        XFree(all);
        return result;
    }

    bool started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    static void intercept(XPointer self, XRecordInterceptData* d) {
        auto* counter = reinterpret_cast<XRequestCounter*>(self);
        {
            std::lock_guard lock(counter->mutex_);
            bool& waiting = counter->answered_[d->id_base];
            if (d->category == XRecordStartOfData) counter->started_ = true;
            if (d->category == XRecordFromClient) {
                ++counter->traffic_.requests;
                waiting = false;
            } else if (d->category == XRecordFromServer && d->data_len > 0 &&
                       d->data[0] == X_Reply) {
                if (!waiting) ++counter->traffic_.roundTrips;
                waiting = true;
            }
        }
        XRecordFreeData(d);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    bool started_ = false;
    std::map<XID, bool> answered_;  // per client: the last record was a reply
    XTraffic traffic_;
};

}  // namespace bench
