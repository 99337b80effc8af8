/*
 * Creates a virtual keyboard through uinput and writes key changes to it, or writes the same
 * records to a FIFO. Opening first closes what the device held, then checks the node's type and
 * sets up a character device. The created flag is set only after setup succeeds, and closeUinput
 * uses it to decide whether there is a kernel device to destroy.
 */
#include "uinput.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace evdev {

namespace {

// The reason arrives as a finished string, so closing the node cannot disturb the errno it was
// made from.
bool refuse(UinputDevice& d, std::string& error, const std::string& why) {
    error = d.path + ": " + why;
    closeUinput(d);
    return false;
}

bool setUp(int fd) {
    if (ioctl(fd, UI_SET_EVBIT, EV_KEY) != 0 || ioctl(fd, UI_SET_EVBIT, EV_SYN) != 0) return false;
    // Event types and keys must be declared before UI_DEV_CREATE, which fixes what the device can
    // report. Code 0 is KEY_RESERVED and is left out.
    for (int code = 1; code <= KEY_MAX; ++code)
        if (ioctl(fd, UI_SET_KEYBIT, code) != 0) return false;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    // The zeroed struct and the bound one short of the field keep the name terminated.
    std::strncpy(setup.name, "keyWarden buttons", UINPUT_MAX_NAME_SIZE - 1);
    return ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
}

}  // namespace

std::vector<input_event> uinputKeyRecords(std::uint16_t code, bool down) {
    if (code > KEY_MAX) return {};
    input_event key{}, sync{};
    key.type = EV_KEY;
    key.code = code;
    key.value = down ? 1 : 0;
    sync.type = EV_SYN;
    sync.code = SYN_REPORT;
    return {key, sync};
}

bool openUinput(UinputDevice& d, std::string& error) {
    closeUinput(d);
    d.fd = open(d.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        error = "cannot open " + d.path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(d.fd, &st) != 0) return refuse(d, error, std::strerror(errno));
    if (S_ISFIFO(st.st_mode)) return true;
    if (!S_ISCHR(st.st_mode)) return refuse(d, error, "not a uinput device");
    if (!setUp(d.fd))
        return refuse(d, error, std::string("cannot make a key device: ") + std::strerror(errno));
    d.created = true;
    return true;
}

bool writeUinputKey(UinputDevice& d, std::uint16_t code, bool down) {
    std::vector<input_event> records = uinputKeyRecords(code, down);
    if (d.fd < 0 || records.empty()) return false;
    std::size_t size = records.size() * sizeof(input_event);
    // Both records in one write: a pipe takes writes below PIPE_BUF whole, the node each record.
    ssize_t n;
    do {
        n = write(d.fd, records.data(), size);
    } while (n < 0 && errno == EINTR);
    // A short write counts as failure, and so does a full pipe, which O_NONBLOCK reports at once
    // instead of waiting.
    return n == static_cast<ssize_t>(size);
}

void closeUinput(UinputDevice& d) {
    if (d.fd < 0) return;
    if (d.created) ioctl(d.fd, UI_DEV_DESTROY);
    close(d.fd);
    d.fd = -1;
    d.created = false;
}

}  // namespace evdev
