// Buttons from evdev: the key translation of recorded input_event streams (frames, repeats,
// dropped events), the stream cut at any byte, the code -> virtual-key table as the registry
// writes it, and a device node's stand-ins (a pipe, a regular file) at open, end and reopen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "key_device.h"
#include "keymap.h"
#include "keys.h"
#include "records.h"
#include "support/evdev.h"

using namespace evdev;

namespace {

input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return kwtest::evdevRecord(type, code, value);
}
// In evdev a value of 1 is a press, 0 a release and 2 an auto-repeat.
input_event key(std::uint16_t code, std::int32_t value) { return ev(EV_KEY, code, value); }
input_event syn() { return ev(EV_SYN, SYN_REPORT, 0); }
input_event dropped() { return ev(EV_SYN, SYN_DROPPED, 0); }

// A change as text, so a whole sequence compares and prints at once: "656+" or "656-".
std::string shown(const std::vector<KeyChange>& changes) {
    std::string out;
    for (const KeyChange& c : changes)
        out += (out.empty() ? "" : " ") + std::to_string(c.code) + (c.down ? "+" : "-");
    return out;
}

// The translator is passed by reference and keeps its held keys and any open frame, so a stream
// can be fed in several calls.
std::string translate(KeyTranslator& t, const std::vector<input_event>& events) {
    std::vector<KeyChange> out;
    for (const input_event& e : events) translateKeyEvent(t, e, out);
    return shown(out);
}

struct StreamCase {
    const char* name;
    std::vector<input_event> events;
    const char* changes;
};

TEST(EvdevKeyTranslation, RecordedStreams) {
    // Changes come out only when SYN_REPORT closes the frame, in the order the keys arrived. A key
    // event counts only if it alters the held state, so repeats, a second press and a stray
    // release vanish. KEY_CNT is the first code past the range, and values 7 and -1 are neither
    // press nor release.
    const StreamCase cases[] = {
        {"press and release of a code X cannot carry",
         {ev(EV_MSC, MSC_SCAN, 0x90001), key(KEY_MACRO1, 1), syn(), key(KEY_MACRO1, 0), syn()},
         "656+ 656-"},
        {"nothing before the frame ends", {key(KEY_MACRO1, 1)}, ""},
        {"auto-repeat is no change",
         {key(KEY_PROG1, 1), syn(), key(KEY_PROG1, 2), syn(), key(KEY_PROG1, 2), syn(),
          key(KEY_PROG1, 0), syn()},
         "148+ 148-"},
        {"a press of a key already down is no change",
         {key(KEY_PROG1, 1), syn(), key(KEY_PROG1, 1), syn(), key(KEY_PROG1, 0), syn()},
         "148+ 148-"},
        {"a release of a key never pressed is no change", {key(KEY_PROG2, 0), syn()}, ""},
        {"two keys in one frame, in order",
         {key(KEY_PROG2, 1), key(KEY_MACRO5, 1), syn(), key(KEY_MACRO5, 0), key(KEY_PROG2, 0),
          syn()},
         "149+ 660+ 660- 149-"},
        {"codes beyond the key range, other values and other types are ignored",
         {key(KEY_CNT, 1), key(0xFFFF, 1), key(KEY_PROG3, 7), key(KEY_PROG3, -1),
          ev(EV_ABS, ABS_X, 5), ev(EV_REL, REL_X, 1), syn()},
         ""},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each case, so a key left held by one stream cannot affect the next.
        KeyTranslator t;
        EXPECT_EQ(translate(t, c.events), c.changes);
    }
}

TEST(EvdevKeyTranslation, DroppedEventsAreSkippedUntilTheNextReportThenResynced) {
    KeyTranslator t;
    // Held before the drop; the drop loses the frame it starts in and everything up to the
    // next SYN_REPORT, including that frame's release of the held key.
    EXPECT_EQ(translate(t, {key(KEY_MACRO1, 1), syn(), key(KEY_MACRO2, 1), dropped(),
                            key(KEY_MACRO1, 0), key(KEY_MACRO3, 1)}),
              "656+");
    EXPECT_FALSE(t.needsResync) << "the drop has not ended yet";
    // This report ends the drop: it gives no changes itself but asks for the resync.
    EXPECT_EQ(translate(t, {syn()}), "");
    ASSERT_TRUE(t.needsResync);

    // The device now says: MACRO1 up, MACRO3 down.
    KeyState now;
    // A default KeyState has no key down, so only MACRO3 is marked and MACRO1 counts as released.
    now[KEY_MACRO3] = true;
    std::vector<KeyChange> out;
    // Compares the device's state with the held keys and emits the differences: 656 was held and
    // is up, 658 is down and was not held. MACRO2's press was lost with its frame, and since the
    // device says it is up, nothing is reported for it.
    resyncKeys(t, now, out);
    EXPECT_EQ(shown(out), "656- 658+");
    EXPECT_FALSE(t.needsResync);
    // The release is reported only because the resync recorded 658 as held.
    EXPECT_EQ(translate(t, {key(KEY_MACRO3, 0), syn()}), "658-") << "frames count again";
}

TEST(EvdevKeyTranslation, AStreamCutAtAnyByteGivesTheSameChanges) {
    const std::vector<input_event> stream{key(KEY_MACRO1, 1), syn(), key(KEY_MACRO1, 2), syn(),
                                          key(KEY_MACRO1, 0), syn()};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t size = stream.size() * sizeof(input_event);
    // Runs from 1 to size - 1, so both parts hold at least one byte.
    for (std::size_t cut = 1; cut < size; ++cut) {
        SCOPED_TRACE(cut);
        RecordCutter cutter;
        std::vector<input_event> records;
        cutRecords(cutter, bytes, cut, records);
        // Only whole records come out and the rest waits in the cutter. With 24-byte records, a
        // cut at 30 gives one record and leaves 6 bytes for the next call.
        EXPECT_EQ(records.size(), cut / sizeof(input_event));
        cutRecords(cutter, bytes + cut, size - cut, records);
        ASSERT_EQ(records.size(), stream.size());
        EXPECT_TRUE(cutter.partial.empty());
        KeyTranslator t;
        // The repeat in the middle of the stream adds nothing, so only the press and the release
        // remain.
        EXPECT_EQ(translate(t, records), "656+ 656-");
    }
}

TEST(EvdevKeyMap, DefaultGivesTheApplicationButtonsToProgrammableKeys) {
    KeyMap map = defaultKeyMap();
    EXPECT_EQ(map[KEY_PROG1], 0xC1);
    EXPECT_EQ(map[KEY_PROG4], 0xC4);
    EXPECT_EQ(map[KEY_MACRO1], 0xC5);
    EXPECT_EQ(map[KEY_MACRO5], 0xC9);
    EXPECT_EQ(map[KEY_ASSISTANT], 0xCF);
    EXPECT_EQ(map[KEY_A], 0) << "keyboard keys stay unmapped";
    int mapped = 0;
    // Zero in the map means unmapped, so counting the other values shows that no key beyond the
    // intended ones got a button.
    for (std::uint8_t vk : map) mapped += vk != 0;
    EXPECT_EQ(mapped, 15);
}

TEST(EvdevKeyMap, RegistryText) {
    struct Case {
        const char16_t* text;
        // Only these codes are checked; a value of 0 says that the code must have stayed unmapped.
        std::vector<std::pair<unsigned, unsigned>> entries;  // code, vk
        std::size_t errors;
    };
    // Numbers may be decimal or hex, blanks and empty items are skipped, and a later entry for a
    // code replaces an earlier one. Each bad item adds one error and parsing goes on: the long row
    // has eight of them, yet its last item still maps 149 to 0xC2. Numbers too large for the type
    // are errors and do not wrap round.
    const Case cases[] = {
        {u"0x290=0xC5; 148=0xC1", {{KEY_MACRO1, 0xC5}, {KEY_PROG1, 0xC1}}, 0},
        {u" 656 = 0xc1 ;;\t149=200 ;", {{KEY_MACRO1, 0xC1}, {KEY_PROG2, 200}}, 0},
        {u"656=0xC1;656=0xC2", {{KEY_MACRO1, 0xC2}}, 0},
        {u"", {{KEY_PROG1, 0}, {KEY_MACRO1, 0}}, 0},
        // Not CODE=VK, a code past the key range, vk 0 or over 0xFE, junk and non-ASCII digits.
        {u"656;=0xC1;0x300=0xC1;656=0;656=0xFF;656=0xC1x;abc=1;\u0661=1;149=0xC2",
         {{KEY_MACRO1, 0}, {KEY_PROG2, 0xC2}}, 8},
        {u"99999999999999999999=1;1=99999999999999999999", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        std::vector<std::string> errors;
        KeyMap map = parseKeyMap(c.text, errors);
        for (auto [code, vk] : c.entries) EXPECT_EQ(map[code], vk) << code;
        EXPECT_EQ(errors.size(), c.errors);
    }
}

TEST(EvdevKeyMap, DeviceListSplitsAtSemicolonsOnly) {
    // Colons belong to by-path names, so they cannot separate items. Blanks around an item are
    // trimmed, while a backslash and a blank inside one are kept.
    auto paths = parseDeviceList(
        u" /dev/input/by-path/platform-gpio-keys-event ;;/dev/input/by-path/pci-0000:00:14.0-usb-"
        u"0:1:1.0-event-kbd;\\buttons pipe ");
    // Fatal, because the paths are indexed next.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], u"/dev/input/by-path/platform-gpio-keys-event");
    EXPECT_EQ(paths[1], u"/dev/input/by-path/pci-0000:00:14.0-usb-0:1:1.0-event-kbd");
    EXPECT_EQ(paths[2], u"\\buttons pipe");
    EXPECT_TRUE(parseDeviceList(u" ; ").empty());
}

// ---- device nodes: a pipe stands in for one ----

class EvdevKeyDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kw-evdev-keys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    void TearDown() override {
        // Both ends are closed only if still open, because a failed ASSERT can end a test at any
        // stage.
        if (writer >= 0) close(writer);
        std::vector<KeyChange> ignored;
        if (device.fd >= 0) closeKeyDevice(device, ignored);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string makeFifo() {
        std::string path = folder + "/buttons";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // Call it only after openKeyDevice: opening a pipe for writing with O_NONBLOCK fails while
    // nobody has it open for reading.
    void plugIn() {
        writer = open(device.path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer, 0) << "the reader end must be open";
    }
    void send(const void* data, std::size_t size) {
        // One write must take everything; a short count would leave a cut record in the pipe and
        // upset the checks that follow.
        ASSERT_EQ(write(writer, data, size), static_cast<ssize_t>(size));
    }
    void send(const std::vector<input_event>& events) {
        send(events.data(), events.size() * sizeof(input_event));
    }
    // Closing the only writer is what makes the reader see the end of the stream. Resetting the
    // descriptor keeps TearDown from closing it a second time.
    void unplug() {
        close(writer);
        writer = -1;
    }
    // The text is replaced on each call, so it holds the changes of this read alone.
    ReadResult readChanges(std::string& changes) {
        std::vector<KeyChange> out;
        ReadResult r = readKeyDevice(device, out);
        changes = shown(out);
        return r;
    }

    std::string folder;
    KeyDevice device;
    int writer = -1;
};

TEST_F(EvdevKeyDevice, APipeIsReadUntilItsWriterLeavesAndThenTakenAgain) {
    device.path = makeFifo();
    std::vector<KeyChange> atOpen;
    std::string error;
    // Has to succeed while the pipe has no writer yet, as plugIn needs the reader to be there
    // first.
    ASSERT_TRUE(openKeyDevice(device, atOpen, error)) << error;
    EXPECT_FALSE(device.grabbed) << "a pipe has nothing to grab";
    EXPECT_TRUE(atOpen.empty());

    plugIn();
    std::string changes;
    send({key(KEY_MACRO1, 1), syn()});
    EXPECT_EQ(readChanges(changes), ReadResult::read);
    EXPECT_EQ(changes, "656+");

    // Unplugged in the middle of an event while the key is held: the device has ended, the
    // held key is released, and the half record is not taken into the next stream.
    input_event release = key(KEY_MACRO1, 0);
    send(&release, sizeof release / 2);
    unplug();
    // The half record yields no change, and the end by itself does not release the key; that is
    // left to closeKeyDevice.
    EXPECT_EQ(readChanges(changes), ReadResult::ended);
    EXPECT_EQ(changes, "");
    std::vector<KeyChange> atClose;
    closeKeyDevice(device, atClose);
    EXPECT_EQ(shown(atClose), "656-");
    EXPECT_EQ(device.fd, -1);

    // The same KeyDevice is opened again. Bytes left over from the half record would shift every
    // record of the new stream and garble its codes.
    ASSERT_TRUE(openKeyDevice(device, atOpen, error)) << error;
    plugIn();
    send({key(KEY_MACRO2, 1), syn(), key(KEY_MACRO2, 0), syn()});
    EXPECT_EQ(readChanges(changes), ReadResult::read);
    EXPECT_EQ(changes, "657+ 657-");
}

TEST_F(EvdevKeyDevice, ASyncDroppedOnAPipeReleasesWhatWasHeld) {
    device.path = makeFifo();
    std::vector<KeyChange> atOpen;
    std::string error;
    ASSERT_TRUE(openKeyDevice(device, atOpen, error)) << error;
    plugIn();
    std::string changes;
    // MACRO1's release falls in the dropped stretch and is skipped. The "656-" expected below
    // therefore comes from the resync, which treats every key as up, and MACRO2's press is then an
    // ordinary change.
    send({key(KEY_MACRO1, 1), syn(), dropped(), key(KEY_MACRO1, 0), syn(), key(KEY_MACRO2, 1),
          syn()});
    EXPECT_EQ(readChanges(changes), ReadResult::read);
    // A pipe cannot be asked for its keys: after the drop none counts as held.
    EXPECT_EQ(changes, "656+ 656- 657+");
}

TEST_F(EvdevKeyDevice, NodesThatAreNoInputDeviceAreRefusedWithAReason) {
    std::string file = folder + "/event0";
    // The file holds a valid press, so if opening ever read from it, a "656+" would turn up in the
    // output.
    std::vector<input_event> press{key(KEY_MACRO1, 1), syn()};
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, press.data(), sizeof(input_event) * 2),
                  static_cast<ssize_t>(sizeof(input_event) * 2));
        close(fd);
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    // The cases fail at different stages: the type of the file, a path that does not open, and for
    // /dev/null the exclusive grab.
    const Case cases[] = {
        {file, "a regular file, not an input device"},
        {folder, "not an input device"},
        {folder + "/missing", "No such file or directory"},
        {"/dev/null", "cannot take it exclusively"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KeyDevice d;
        d.path = c.path;
        std::vector<KeyChange> out;
        std::string error;
        EXPECT_FALSE(openKeyDevice(d, out, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        // After a failed open the descriptor is -1, so the caller has nothing to close.
        EXPECT_EQ(d.fd, -1);
        EXPECT_TRUE(out.empty()) << "nothing of the file was read";
    }
}

}  // namespace
