// The registry: typed round trips, the size rule, case-insensitive names, key deletion, a
// corrupt database, two writing processes, and the kwreg tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/registry.h"
#include "plat/text.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

using plat::RegRoot;
using plat::RegType;

// Each test runs against a registry of its own: the member initializer makes a fresh device root
// before SetUp runs, so the key SetUp creates and the tests share lands in a new database under
// that root. A base with shared setup such as this suits only tests that expect a working
// registry.
struct Registry : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    plat::RegKey key;
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so tests may use the key without
        // checking it.
        ASSERT_TRUE(plat::regCreateKey(RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key));
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }
};

TEST_F(Registry, ValuesRoundTripWithTheirTypes) {
    // The leading zero and the bytes above 0x7F would show up any handling of binary data as text.
    const std::uint8_t blob[] = {0, 1, 0xFF, 0x80};
    EXPECT_TRUE(plat::regSetDword(key, u"delay", 700));
    EXPECT_TRUE(plat::regSetString(key, u"lang", u"Español"));
    EXPECT_TRUE(plat::regSetValue(key, u"blob", RegType::binary, blob, sizeof blob));
    // A null pointer with size 0 stores a real, empty value; the query further down must find it
    // and report size 0.
    EXPECT_TRUE(plat::regSetValue(key, u"empty", RegType::binary, nullptr, 0));

    std::uint32_t delay = 0;
    EXPECT_TRUE(plat::regGetDword(key, u"delay", delay));
    EXPECT_EQ(delay, 700u);
    std::u16string lang;
    EXPECT_TRUE(plat::regGetString(key, u"lang", lang, 260));
    EXPECT_EQ(lang, u"Español");

    // REG_SZ is UTF-16LE with its terminator.
    std::uint8_t raw[32];
    std::uint32_t size = sizeof raw;
    RegType type = RegType::none;
    ASSERT_TRUE(plat::regQueryValue(key, u"lang", &type, raw, &size));
    EXPECT_EQ(type, RegType::sz);
    // Seven letters and the terminator are 8 units of 2 bytes, so 16 bytes. The ñ is unit 4, so
    // its low byte is at offset 8, and the terminator fills offsets 14 and 15.
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(raw[0], 'E');
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[8], 0xF1);  // ñ
    EXPECT_EQ(raw[14] | raw[15], 0);

    // The size goes in as the buffer's capacity and comes back as the value's length, so it has to
    // be reset before each query.
    size = sizeof raw;
    ASSERT_TRUE(plat::regQueryValue(key, u"blob", &type, raw, &size));
    EXPECT_EQ(type, RegType::binary);
    EXPECT_EQ(std::memcmp(raw, blob, sizeof blob), 0);
    size = sizeof raw;
    EXPECT_TRUE(plat::regQueryValue(key, u"empty", &type, raw, &size));
    EXPECT_EQ(size, 0u);

    // A reader of a different type gets nothing and keeps its value.
    EXPECT_FALSE(plat::regGetDword(key, u"lang", delay));
    EXPECT_EQ(delay, 700u);
    // A dword is exactly 4 bytes; 3 are refused.
    EXPECT_FALSE(plat::regSetValue(key, u"bad", RegType::dword, blob, 3));
}

TEST_F(Registry, AValueLargerThanTheBufferIsNotTaken) {
    ASSERT_TRUE(plat::regSetString(key, u"path", u"\\Windows\\notes.exe"));  // 18 units + terminator
    char buf[16];
    // The fill pattern reveals a partial copy: after the refused query all 16 bytes must still be
    // 'x'.
    std::memset(buf, 'x', sizeof buf);
    std::uint32_t size = sizeof buf;
    RegType type = RegType::none;
    EXPECT_FALSE(plat::regQueryValue(key, u"path", &type, buf, &size));
    // The needed size is reported even on failure, (18 + 1) * 2 = 38 bytes, so a caller can
    // allocate and ask again.
    EXPECT_EQ(size, 38u);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(16, 'x'));

    size = 0;
    EXPECT_TRUE(plat::regQueryValue(key, u"path", &type, nullptr, &size));  // size only
    EXPECT_EQ(size, 38u);
    EXPECT_EQ(type, RegType::sz);

    std::u16string text = u"unchanged";
    // The limit counts bytes and includes the terminator: 36 would hold the 18 characters alone
    // and fails, 38 fits exactly.
    EXPECT_FALSE(plat::regGetString(key, u"path", text, 36));
    EXPECT_EQ(text, u"unchanged");
    EXPECT_TRUE(plat::regGetString(key, u"path", text, 38));
    EXPECT_EQ(text, u"\\Windows\\notes.exe");
    EXPECT_FALSE(plat::regGetString(key, u"missing", text, 40));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
    plat::RegKey same;
    ASSERT_TRUE(plat::regOpenKey(RegRoot::currentUser, u"SOFTWARE\\QuillWorx\\KEYWARDEN", same));
    EXPECT_EQ(same.id, key.id);
    EXPECT_TRUE(plat::regSetDword(key, u"Button1", 0xC1));
    EXPECT_TRUE(plat::regSetDword(same, u"BUTTON1", 0xC2));  // the same value
    std::vector<plat::RegValue> values;
    ASSERT_TRUE(plat::regEnumValues(key, values));
    ASSERT_EQ(values.size(), 1u);
    // Writing under another spelling replaces the value and its stored spelling, so the one entry
    // left carries the later name.
    EXPECT_EQ(values[0].name, u"BUTTON1");
    EXPECT_EQ(values[0].data, (std::vector<std::uint8_t>{0xC2, 0, 0, 0}));

    plat::RegKey other;
    // The two roots are separate trees: a path made under the current user does not exist under
    // the local machine.
    EXPECT_FALSE(plat::regOpenKey(RegRoot::localMachine, u"Software\\quillWorx\\keyWarden", other));
    EXPECT_FALSE(plat::isValid(other));
}

TEST_F(Registry, DeletingAKeyTakesItsTree) {
    plat::RegKey child, sibling;
    ASSERT_TRUE(plat::regCreateKey(RegRoot::currentUser, u"Software\\quillWorx\\keyWarden\\Sub\\Deep", child));
    ASSERT_TRUE(plat::regCreateKey(RegRoot::currentUser, u"Software\\Other", sibling));
    EXPECT_TRUE(plat::regSetDword(child, u"v", 1));
    EXPECT_TRUE(plat::regSetDword(key, u"v", 1));

    std::vector<std::u16string> names;
    plat::RegKey software;
    ASSERT_TRUE(plat::regOpenKey(RegRoot::currentUser, u"software", software));
    ASSERT_TRUE(plat::regEnumSubKeys(software, names));
    // Enumeration gives immediate children only, in name order rather than creation order, since
    // Other was created last.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Other", u"quillWorx"}));

    EXPECT_TRUE(plat::regDeleteKey(RegRoot::currentUser, u"Software\\quillWorx"));
    EXPECT_FALSE(plat::regOpenKey(RegRoot::currentUser, u"Software\\quillWorx\\keyWarden\\Sub", child));
    std::uint32_t v = 0;
    // The handle was opened before the delete; reads and writes through it must fail rather than
    // bring the key back.
    EXPECT_FALSE(plat::regGetDword(key, u"v", v));
    EXPECT_FALSE(plat::regSetDword(key, u"v", 2));  // its key is gone
    EXPECT_TRUE(plat::regOpenKey(RegRoot::currentUser, u"Software\\Other", sibling));
    // An empty path would name the root itself, which cannot be deleted.
    EXPECT_FALSE(plat::regDeleteKey(RegRoot::currentUser, u""));
    EXPECT_FALSE(plat::regDeleteKey(RegRoot::currentUser, u"Software\\quillWorx"));
}

TEST_F(Registry, DatabaseIsPrivateToItsUser) {
    EXPECT_TRUE(plat::regSetDword(key, u"x", 1));
    for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"}) {
        struct stat st;
        ASSERT_EQ(stat((root.path + file).c_str(), &st), 0) << file;
        // The mask 077 keeps the group and other bits: mode 0600 gives 0, while 0644 would give
        // 044 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << file;
    }
}

// Uses no fixture, because the fixture's SetUp needs a key creation that must fail here. The bad
// file has to be in place before the first registry call.
TEST(RegistryCorrupt, EveryCallFailsCleanly) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::writeHostFile(root.path + "/registry.db", std::string(8192, '\x5A'));
    plat::RegKey key;
    EXPECT_FALSE(plat::regCreateKey(RegRoot::currentUser, u"Software", key));
    EXPECT_FALSE(plat::regOpenKey(RegRoot::localMachine, u"Platform", key));
    // No key can be opened, so an id is set by hand to let the value calls be tried as well.
    key.id = 1;
    std::uint32_t v = 5;
    EXPECT_FALSE(plat::regGetDword(key, u"x", v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(plat::regSetDword(key, u"x", 1));
    std::vector<plat::RegValue> values;
    EXPECT_FALSE(plat::regEnumValues(key, values));
    // The damaged file must be left byte for byte as it was, not replaced by a new database.
    EXPECT_EQ(kwtest::readHostFile(root.path + "/registry.db"), std::string(8192, '\x5A'));
    kwtest::removeDeviceRoot(root);
}

// The expected name p1_999 and its value 100999 below depend on this count.
constexpr int kPerProcess = 1000;

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    // Separate programs: a forked child would share the parent's SQLite state, which SQLite
    // forbids.
    kwtest::Child writers[2];
    // Both writers are started before either is waited for, so that their writes can overlap.
    for (int p = 0; p < 2; ++p)
        writers[p] = kwtest::spawn(kwtest::binPath("kwregwriter"),
                                   {std::to_string(p), std::to_string(kPerProcess)});
    for (auto& w : writers) EXPECT_EQ(kwtest::waitExit(w, 120000), 0);
    std::vector<plat::RegValue> values;
    ASSERT_TRUE(plat::regEnumValues(key, values));
    // The count is 2000 only if no write was lost and the two writers used distinct names.
    EXPECT_EQ(values.size(), 2u * kPerProcess);
    std::uint32_t v = 0;
    EXPECT_TRUE(plat::regGetDword(key, u"p1_999", v));
    EXPECT_EQ(v, 100999u);
    EXPECT_TRUE(plat::regGetDword(key, u"p0_0", v));
    // v held 100999 until this read, so the 0 must come from the stored value.
    EXPECT_EQ(v, 0u);
}

// Runs kwreg; returns its exit code and its first output line.
std::pair<int, std::string> kwreg(const std::vector<std::string>& args) {
    kwtest::Child child = kwtest::spawn(kwtest::binPath("kwreg"), args, true);
    // The empty search text matches any line, so this takes the first one.
    std::string line = kwtest::readLineContaining(child, "", 5000);
    int code = kwtest::waitExit(child, 5000);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return {code, line};
}

TEST_F(Registry, KwregReadsAndWritesTheSameRegistry) {
    const std::string k = "HKCU\\Software\\quillWorx\\keyWarden";
    EXPECT_EQ(kwreg({"set", k, "delay", "dword", "0x2BC"}).first, 0);
    EXPECT_EQ(kwreg({"set", "HKEY_CURRENT_USER\\software\\QUILLWORX\\keyWarden", "lang", "sz", "Grüße"}).first, 0);
    EXPECT_EQ(kwreg({"set", k, "map", "binary", "0a 1B ff"}).first, 0);

    std::uint32_t delay = 0;
    EXPECT_TRUE(plat::regGetDword(key, u"delay", delay));
    EXPECT_EQ(delay, 700u);
    EXPECT_TRUE(plat::regSetDword(key, u"button1", 193));

    // 193 is 0xC1, printed as eight hex digits; the lookup also ignores the case of the name.
    EXPECT_EQ(kwreg({"get", k, "BUTTON1"}), (std::pair<int, std::string>{0, "dword 0x000000C1"}));
    EXPECT_EQ(kwreg({"get", k, "lang"}), (std::pair<int, std::string>{0, "sz Grüße"}));
    EXPECT_EQ(kwreg({"get", k, "map"}), (std::pair<int, std::string>{0, "binary 0a1bff"}));
    EXPECT_EQ(kwreg({"delete", k, "map"}).first, 0);
    EXPECT_EQ(kwreg({"get", k, "map"}).first, 1);
    EXPECT_EQ(kwreg({"list", "HKLM\\Nothing"}).first, 1);

    struct Usage {
        std::vector<std::string> args;
    };
    // Bad usage exits with 2, unlike the 1 for something not found. 4294967296 is one more than a
    // dword can hold, and "abc" has an odd number of hex digits.
    const Usage usage[] = {
        {{}},
        {{"get"}},
        {{"get", "HKXX\\Software", "x"}},
        {{"set", k, "n", "dword", "4294967296"}},
        {{"set", k, "n", "dword", "-1"}},
        {{"set", k, "n", "binary", "abc"}},
        {{"set", k, "n", "qword", "1"}},
        {{"frobnicate", k}},
    };
    for (const auto& u : usage) EXPECT_EQ(kwreg(u.args).first, 2) << testing::PrintToString(u.args);
}

}  // namespace
