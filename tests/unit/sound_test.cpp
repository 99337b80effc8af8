// Sound: the wave-out volume kept by the platform and its update from the user's setting.
#include <gtest/gtest.h>

#include "plat/registry.h"
#include "plat/sound.h"
#include "support/device_root.h"

namespace {

struct Sound : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    void TearDown() override { kwtest::removeDeviceRoot(root); }
};

TEST_F(Sound, VolumeIsKeptAndFollowsTheUserSetting) {
    std::uint32_t volume = 0;
    EXPECT_TRUE(plat::waveOutGetVolume(volume));
    EXPECT_EQ(volume, 0xFFFFFFFFu);  // full until set
    EXPECT_TRUE(plat::waveOutSetVolume(0x80004000u));
    EXPECT_TRUE(plat::waveOutGetVolume(volume));
    EXPECT_EQ(volume, 0x80004000u);

    plat::audioUpdateFromRegistry();  // no user setting: unchanged
    EXPECT_TRUE(plat::waveOutGetVolume(volume));
    EXPECT_EQ(volume, 0x80004000u);

    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, u"ControlPanel\\Volume", key));
    ASSERT_TRUE(plat::regSetDword(key, u"Volume", 0x11112222u));
    plat::audioUpdateFromRegistry();
    EXPECT_TRUE(plat::waveOutGetVolume(volume));
    EXPECT_EQ(volume, 0x11112222u);
}

TEST_F(Sound, PlayingNeedsAnExistingFile) {
    EXPECT_FALSE(plat::playSound(u"\\Windows\\alarm1.wav"));
    EXPECT_FALSE(plat::playSound(u"\\..\\alarm1.wav"));
    kwtest::writeHostFile(root.path + "/Windows/alarm1.wav", "RIFF");
    EXPECT_TRUE(plat::playSound(u"\\windows\\ALARM1.WAV"));  // asynchronous; silent without a device
}

}  // namespace
