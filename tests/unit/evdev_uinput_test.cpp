// The uinput device keys are passed on through: the records of a key change, and what a
// reader of the node gets, read back with our own evdev reader. A FIFO stands in for the node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "keys.h"
#include "records.h"
#include "uinput.h"

namespace {

// Checks the uinput writer in two ways: as the pure list of records for a key change, and as bytes
// sent through a node. The fixture gives each node test its own temporary folder, device and
// reader. In the FIFO test a key change goes through writeUinputKey into the pipe, comes out as
// raw bytes, is cut into records and translated back into key changes. The last test offers paths
// that cannot serve as a node and expects openUinput to leave the device closed.
TEST(Uinput, AKeyChangeIsTheKeyThenItsReport) {
    for (bool down : {true, false}) {
        std::vector<input_event> r = evdev::uinputKeyRecords(KEY_UP, down);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].type, EV_KEY);
        EXPECT_EQ(r[0].code, KEY_UP);
        EXPECT_EQ(r[0].value, down ? 1 : 0);
        EXPECT_EQ(r[1].type, EV_SYN);
        EXPECT_EQ(r[1].code, SYN_REPORT);
        EXPECT_EQ(r[1].value, 0);
    }
    // KEY_MAX is the last code accepted; one above it gives an empty list rather than a lone
    // report.
    EXPECT_EQ(evdev::uinputKeyRecords(KEY_MAX, true).size(), 2u);
    EXPECT_TRUE(evdev::uinputKeyRecords(KEY_MAX + 1, true).empty());
}

class UinputNode : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/kwuinput-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override {
        // Also runs on a device that a test has already closed or that never opened.
        evdev::closeUinput(device);
        if (reader >= 0) close(reader);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    evdev::UinputDevice device;
    int reader = -1;
};

TEST_F(UinputNode, AFifoGetsTheRecordsThatOurReaderTurnsBackIntoKeys) {
    device.path = dir + "/uinput";
    ASSERT_EQ(mkfifo(device.path.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(evdev::openUinput(device, error)) << "nobody reads the FIFO yet";
    EXPECT_NE(error.find("cannot open " + device.path), std::string::npos) << error;

    // The reader must exist before the next openUinput, because a FIFO refuses a non-blocking,
    // write-only open while no one reads it.
    reader = open(device.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(evdev::openUinput(device, error)) << error;
    EXPECT_FALSE(device.created);
    ASSERT_TRUE(evdev::writeUinputKey(device, KEY_UP, true));
    ASSERT_TRUE(evdev::writeUinputKey(device, KEY_UP, false));
    ASSERT_TRUE(evdev::writeUinputKey(device, KEY_MACRO1, true));
    EXPECT_FALSE(evdev::writeUinputKey(device, KEY_MAX + 1, true));

    char bytes[1024];
    ssize_t n = read(reader, bytes, sizeof bytes);
    // Three accepted changes of two records each make six; the refused code must not leave even a
    // partial record in the pipe.
    ASSERT_EQ(n, static_cast<ssize_t>(6 * sizeof(input_event)));
    evdev::RecordCutter cutter;
    std::vector<input_event> records;
    evdev::cutRecords(cutter, bytes, static_cast<std::size_t>(n), records);
    evdev::KeyTranslator translator;
    std::vector<evdev::KeyChange> changes;
    for (const input_event& e : records) evdev::translateKeyEvent(translator, e, changes);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[0].code == KEY_UP && changes[0].down);
    EXPECT_TRUE(changes[1].code == KEY_UP && !changes[1].down);
    EXPECT_TRUE(changes[2].code == KEY_MACRO1 && changes[2].down);

    evdev::closeUinput(device);
    EXPECT_FALSE(evdev::writeUinputKey(device, KEY_UP, true)) << "a closed device takes nothing";
}

TEST_F(UinputNode, WhatIsNoUinputNodeIsRefused) {
    std::string file = dir + "/file", error;
    close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
    for (const std::string& path : {file, dir + "/missing", dir}) {
        device.path = path;
        EXPECT_FALSE(evdev::openUinput(device, error)) << path;
        EXPECT_EQ(device.fd, -1) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "nothing was written into the file";
}

}  // namespace
