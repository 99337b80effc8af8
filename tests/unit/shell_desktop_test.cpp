// What the Start menu popup reads of the desktop: the settings daemon's binary blob, its font
// name, the icon themes' folders, PNG and XPM files and their scaling, and the desktop entry behind a
// mirrored shortcut. Malformed input of every kind gives nothing, never a crash or a hang.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>

#include "desktop_font.h"
#include "icon_lookup.h"
#include "menu_icons.h"
#include "picture.h"
#include "xpm_icon.h"
#include "support/desktop_fixtures.h"
#include "support/device_root.h"
#include "xsettings.h"

namespace {

namespace fs = std::filesystem;
using kwshell::Picture;

// ---- settings blobs ------------------------------------------------------------------------

std::string sample(bool big) {
    // The first number is the type: 1 a string, 2 a colour, 0 an integer, whose value is the
    // fourth field. Gtk/FontName has to stay first, because the malformed cases below patch this
    // blob at fixed offsets.
    return kwtest::xsettingsBlob({{1, "Gtk/FontName", "Cantarell 11"},
                                  {2, "Gtk/Color", ""},
                                  {0, "Xft/DPI", "", 96 * 1024},
                                  {1, "Net/IconThemeName", "Adwaita"}},  // 17 bytes: padded
                                 big);
}

TEST(XSettingsBlob, ReadsStringsIntegersAndColoursInBothByteOrders) {
    for (bool big : {false, true}) {
        auto parsed = kwshell::parseXSettings(sample(big));
        ASSERT_TRUE(parsed) << "big endian " << big;
        EXPECT_EQ(parsed->strings["Gtk/FontName"], "Cantarell 11");
        EXPECT_EQ(parsed->strings["Net/IconThemeName"], "Adwaita");
        EXPECT_EQ(parsed->integers["Xft/DPI"], 96 * 1024);
        // Only the two string settings count; the colour between them is stepped over without
        // ending up among the strings.
        EXPECT_EQ(parsed->strings.size(), 2u);
    }
    // A blob with no settings is valid, unlike an empty string, which lacks even the header.
    EXPECT_TRUE(kwshell::parseXSettings(kwtest::xsettingsBlob({})));
}

TEST(XSettingsBlob, MalformedBlobsGiveNothing) {
    std::string whole = sample(false);
    // Overwrites bytes in a copy of the sample and keeps its length, so each patched case differs
    // from a valid blob in one field only. The first setting starts at 12 with its type; its
    // 12-byte name fills 16 to 27 and four more bytes precede the value's length at 32. The number
    // of settings is at 8: the sample has 4, so a 5 there asks for one more than follows.
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string b = whole;
        return b.replace(at, bytes.size(), bytes);
    };
    // Offsets in the sample: header 12 bytes; the first setting's name length at 14, its
    // value's length at 32.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header cut", whole.substr(0, 11)},
        {"unknown byte order", patched(0, "\x02")},
        {"more settings than bytes", patched(8, std::string("\xFF\xFF\xFF\x7F", 4))},
        {"one setting too many", patched(8, std::string("\x05", 1))},
        {"name past the end", patched(14, std::string("\xF0\xFF", 2))},
        {"value past the end", patched(32, std::string("\xFF\xFF\xFF\xFF", 4))},
        {"unknown type", patched(12, "\x03")},
        {"cut inside the last value", whole.substr(0, whole.size() - 3)},
        {"too large", whole + std::string(kwshell::kMaxXSettingsBytes, '\0')},
    };
    for (const Case& c : cases) EXPECT_FALSE(kwshell::parseXSettings(c.bytes)) << c.what;
}

// ---- font names ----------------------------------------------------------------------------

TEST(DesktopFontName, FamiliesStylesAndSize) {
    // A weight or slant of -1 means that the name does not mention it, and a size of 0 that it
    // gives none. Style words are taken off the end of the family, so "Bold 11" leaves an empty
    // family and is still accepted.
    struct Case {
        const char* text;
        const char* family;
        double size;
        bool pixels;
        int weight, slant;
    } cases[] = {
        {"Cantarell 11", "Cantarell", 11, false, -1, -1},
        {"DejaVu Sans Bold Italic 10.5", "DejaVu Sans", 10.5, false, FC_WEIGHT_BOLD, FC_SLANT_ITALIC},
        {"Noto Sans Semi-Bold 9", "Noto Sans", 9, false, FC_WEIGHT_DEMIBOLD, -1},
        {"Noto Sans,Sans 12", "Noto Sans,Sans", 12, false, -1, -1},
        {"Sans 14px", "Sans", 14, true, -1, -1},
        {"Bold 11", "", 11, false, FC_WEIGHT_BOLD, -1},
        {"Monospace", "Monospace", 0, false, -1, -1},
        {"  Ubuntu   10 ", "Ubuntu", 10, false, -1, -1},
    };
    for (const Case& c : cases) {
        auto name = kwshell::parseFontName(c.text);
        ASSERT_TRUE(name) << c.text;
        EXPECT_EQ(name->family, c.family) << c.text;
        EXPECT_EQ(name->size, c.size) << c.text;
        EXPECT_EQ(name->pixels, c.pixels) << c.text;
        EXPECT_EQ(name->weight, c.weight) << c.text;
        EXPECT_EQ(name->slant, c.slant) << c.text;
    }
    // "Bold" alone is refused although "Bold 11" passes: it yields neither a family nor a size.
    for (const char* bad : {"", "   ", "Sans 1000", "Bold"}) EXPECT_FALSE(kwshell::parseFontName(bad)) << bad;
}

// ---- files ---------------------------------------------------------------------------------

struct TempFolder {
    // A folder of its own for one test, deleted with everything in it when the object goes out of
    // scope.
    std::string path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kwshell-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs the string's
        // own buffer, and pattern holds the real path afterwards.
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        // With an error code remove_all reports a failed deletion without throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Creates the folders on the way and returns the full path, so a call can stand directly as
    // the argument of loadPicture.
    std::string write(const std::string& relative, const std::string& bytes) const {
        std::string full = path + "/" + relative;
        fs::create_directories(fs::path(full).parent_path());
        kwtest::writeHostFile(full, bytes);
        return full;
    }
};

std::array<std::uint8_t, 4> red(int, int) { return {255, 0, 0, 255}; }

// The PNG with its header claiming another size (and a CRC to match).
std::string withSize(std::string png, std::uint32_t width, std::uint32_t height) {
    // In a PNG the header chunk's type is at byte 12, the width at 16 and the height at 20, both
    // with the highest byte first: 100000 becomes 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // The CRC covers the 4 bytes of the chunk type and its 13 bytes of data, and is stored right
    // behind them at 29. Without a matching one the file would be refused as corrupt and the size
    // would not be tested.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// Pixels are four bytes in the order red, green, blue, alpha, row after row without padding: (2,
// 1) in a picture 3 wide starts at (1 * 3 + 2) * 4 = 20. Nothing checks the range, so tests check
// the size first. The pointer is into the picture and ends with it.
const std::uint8_t* pixelAt(const Picture& p, int x, int y) {
    return &p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4];
}

TEST(IconPicture, ReadsAPngAndRefusesWhatIsNotOneWithoutWaiting) {
    TempFolder dir;
    // Red grows with x and green with y, so swapped axes or channels would show: pixel (2, 1) must
    // be 200, 100, 7.
    std::string good = kwtest::pngBytes(3, 2, [](int x, int y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 100), static_cast<std::uint8_t>(y * 100), 7, 255};
    });
    auto read = kwshell::loadPicture(dir.write("good.png", good));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 3);
    EXPECT_EQ(read->height, 2);
    EXPECT_EQ(pixelAt(*read, 2, 1)[0], 200);
    EXPECT_EQ(pixelAt(*read, 2, 1)[1], 100);
    EXPECT_EQ(pixelAt(*read, 2, 1)[2], 7);

    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The loader has to refuse it without waiting, as it would for a broken icon in a
    // real theme folder.
    std::string fifo = dir.path + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // "header only" keeps 33 bytes, the signature of 8 and the header chunk of 25. "corrupt
    // header" changes the first byte of the height and leaves the CRC alone. "huge sides" has a
    // correct CRC, so its size is what must stop it: 100000 by 100000 pixels of four bytes would
    // be 40 GB.
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", dir.path + "/none.png"},
        {"a folder", dir.path},
        {"a FIFO", fifo},
        {"empty", dir.write("empty.png", "")},
        {"not a PNG", dir.write("gif.png", "GIF89a\x01\x00\x01\x00")},
        {"truncated", dir.write("cut.png", good.substr(0, good.size() / 2))},
        {"header only", dir.write("head.png", good.substr(0, 33))},
        {"huge sides", dir.write("huge.png", withSize(good, 100000, 100000))},
        {"one side too long", dir.write("long.png", kwtest::pngBytes(kwshell::kMaxIconSide + 1, 1, red))},
        {"corrupt header", dir.write("crc.png", good.substr(0, 20) + "\x7F" + good.substr(21))},
        {"too large a file", dir.write("big.png", good + std::string(kwshell::kMaxIconFileBytes, '\0'))},
    };
    auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) EXPECT_FALSE(kwshell::loadPicture(c.path)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a file made it wait";
    // The longest side is still allowed; one pixel more was refused above.
    EXPECT_TRUE(kwshell::loadPicture(dir.write("square.png", kwtest::pngBytes(kwshell::kMaxIconSide, kwshell::kMaxIconSide, red))));
}

// An XPM as desktops ship them: two characters a pixel, a transparent colour, names and hex.
const std::string kXpm =
    "/* XPM */\nstatic char * icon_xpm[] = {\n/* values */\n\"3 2 4 2\",\n"
    "\"  \tc None\",\n\". \tc #FF8000\",\n\"+.\tc dark grey m black\",\n\"@@\tc #00000000FFFF\",\n"
    "\"  . +.\",\n\"@@@@. \"};\n";

// The values "3 2 4 2" in kXpm are width, height, number of colours and characters a pixel. Its
// first row therefore splits into two spaces, ". " and "+.", its second into "@@", "@@" and ". ".
// Two of the colours have a space in their key, so a reader that trims or splits at blanks would
// go wrong.
TEST(IconPicture, ReadsAnXpmAndRefusesAMalformedOne) {
    TempFolder dir;
    auto read = kwshell::loadPicture(dir.write("icon.xpm", kXpm));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width, 3);
    ASSERT_EQ(read->height, 2);
    EXPECT_EQ(pixelAt(*read, 0, 0)[3], 0) << "None is transparent";
    EXPECT_EQ(pixelAt(*read, 1, 0)[0], 255);
    // 0x80 of #FF8000.
    EXPECT_EQ(pixelAt(*read, 1, 0)[1], 128);
    EXPECT_EQ(pixelAt(*read, 1, 0)[3], 255);
    // The colour #00000000FFFF has four hex digits a channel: red and green are 0000 and blue is
    // FFFF, which becomes 255.
    EXPECT_EQ(pixelAt(*read, 0, 1)[2], 255);
    EXPECT_EQ(pixelAt(*read, 2, 1)[1], 128);
    // Takes the text by value, so kXpm stays whole, and changes the first occurrence. If the text
    // to replace is not there, replace throws and the test fails instead of testing an unchanged
    // icon.
    auto replaced = [](std::string from, const std::string& what, const std::string& with) {
        return from.replace(from.find(what), what.size(), with);
    };
    // Apart from "no values", each case is kXpm with one change. "an unclosed string" cuts the
    // last 8 characters, which leaves the last row as its opening quote and a single pixel.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no values", "/* XPM */\nstatic char * x[] = {};\n"},
        {"a row missing", replaced(kXpm, "\"@@@@. \"", "")},
        {"a row too short", replaced(kXpm, "@@@@. ", "@@@@")},
        {"a pixel of no colour", replaced(kXpm, "@@@@. ", "@@@@xx")},
        {"a colour without a value", replaced(kXpm, "c #FF8000", "c")},
        {"an unclosed string", kXpm.substr(0, kXpm.size() - 8)},
        {"an unclosed comment", replaced(kXpm, "/* values */", "/* values")},
        {"huge sides", replaced(kXpm, "3 2 4 2", "100000 100000 4 2")},
        {"more rows than the text holds", replaced(kXpm, "3 2 4 2", "3 900000 4 2")},
        {"five characters a pixel", replaced(kXpm, "3 2 4 2", "3 2 4 5")},
        {"no size", replaced(kXpm, "3 2 4 2", "3 x 4 2")},
    };
    for (const Case& c : cases) EXPECT_FALSE(kwshell::decodeXpm(c.text)) << c.what;
    // This one goes through loadPicture: the name ending in .xpm does not make the contents an
    // icon.
    EXPECT_FALSE(kwshell::loadPicture(dir.write("text.xpm", "not an icon"))) << "neither PNG nor XPM";
}

TEST(IconPicture, ScalingAveragesByCoverageAndKeepsTheProportions) {
    // A 32 × 32 picture: blue top-left quarter, red elsewhere.
    Picture quarters;
    quarters.width = quarters.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The edge lies between columns 15 and 16, so at both scales below it falls between
            // two target pixels and the colours checked are pure.
            bool blue = x < 16 && y < 16;
            quarters.rgba.insert(quarters.rgba.end(), {std::uint8_t(blue ? 0 : 255), 0, std::uint8_t(blue ? 255 : 0), 255});
        }
    // Halving makes each target pixel the average of 2 × 2 source pixels, all of one colour here.
    Picture small = kwshell::scaleToFit(quarters, 16);
    ASSERT_EQ(small.width, 16);
    EXPECT_EQ(pixelAt(small, 0, 0)[2], 255);
    EXPECT_EQ(pixelAt(small, 15, 15)[0], 255);
    EXPECT_EQ(pixelAt(small, 15, 15)[3], 255);
    // Doubling spreads source column 15 over 30 and 31 and column 16 over 32 and 33, so 31 is the
    // last blue column and 32 the first red one.
    Picture big = kwshell::scaleToFit(quarters, 64);
    EXPECT_EQ(big.width, 64);
    EXPECT_EQ(pixelAt(big, 31, 31)[2], 255);
    EXPECT_EQ(pixelAt(big, 32, 31)[0], 255);

    // A transparent pixel's colour does not darken its neighbour.
    Picture halves{2, 1, {255, 255, 255, 255, 0, 0, 0, 0}};
    // Both pixels fall into one. The alpha is the plain average, 255 / 2, cut to 127. The colour
    // is weighted by alpha, so the transparent black counts nothing and white stays 255;
    // unweighted it would be 127 as well.
    Picture one = kwshell::scaleToFit(halves, 1);
    ASSERT_EQ(one.rgba.size(), 4u);
    EXPECT_EQ(one.rgba[0], 255);
    EXPECT_EQ(one.rgba[3], 127);

    // 40 * 10 pixels of four bytes are the 1600. The longer side sets the scale: 16 / 40 = 0.4,
    // and 10 * 0.4 gives the height 4.
    Picture wide{40, 10, std::vector<std::uint8_t>(1600, 255)};
    Picture fitted = kwshell::scaleToFit(wide, 16);
    EXPECT_EQ(fitted.width, 16);
    EXPECT_EQ(fitted.height, 4);
    // An empty picture stays empty; there are no sides to take a proportion from.
    EXPECT_EQ(kwshell::scaleToFit(Picture{}, 16).width, 0);
}

// ---- icon themes ---------------------------------------------------------------------------

// Base folders: the user's (~/.icons) with the theme "Mine", the system's with "Parent" and
// hicolor, and a pixmaps folder.
struct Themes {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the paths below are built from dir.path.
    TempFolder dir;
    std::string user = dir.path + "/home/.icons", system = dir.path + "/share/icons",
                pixmaps = dir.path + "/pixmaps";
    Themes() {
        // The entry ../../../outside leads from the theme's folder to the real folder "outside"
        // with escape.png in it, so a lookup that followed it would find a file. The size of
        // "huge" does not fit in 32 bits.
        dir.write("home/.icons/Mine/index.theme",
                  "[Icon Theme]\nName=Mine\nInherits=Parent\n"
                  "Directories=16x16/apps,48x48/apps,scalable/apps,../../../outside,huge\n\n"
                  "[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\n\n"
                  "[scalable/apps]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=512\n\n"
                  "[../../../outside]\nSize=16\n\n[huge]\nSize=99999999999\n");
        // Inherits Mine, which inherits Parent, so following parents without remembering them
        // would not end. The folder apps/32 shows that sizes come from the index and not from a
        // fixed pattern of folder names.
        dir.write("share/icons/Parent/index.theme",
                  "[Icon Theme]\nInherits=Mine,hicolor\nDirectories=apps/32\n[apps/32]\nSize=32\n");
        dir.write("share/icons/hicolor/index.theme",
                  "[Icon Theme]\nDirectories=16x16/apps,32x32/apps\n"
                  "[16x16/apps]\nSize=16\nType=Fixed\n[32x32/apps]\nSize=32\nType=Fixed\n");
        // The tests using these files compare paths and load no picture, so the contents need not
        // be an image.
        for (const char* file :
             {"home/.icons/Mine/48x48/apps/both.png", "share/icons/hicolor/16x16/apps/both.png",
              "home/.icons/Mine/16x16/apps/sized.png", "home/.icons/Mine/48x48/apps/sized.png",
              "home/.icons/Mine/scalable/apps/svgonly.svg", "share/icons/hicolor/32x32/apps/svgonly.png",
              "share/icons/Parent/apps/32/inherited.png", "share/icons/hicolor/32x32/apps/plain.png",
              "pixmaps/pixmap.png", "outside/escape.png", "home/.icons/Mine/huge/huge.png",
              "pixmaps/old.xpm", "share/icons/hicolor/16x16/apps/kinds.xpm", "share/icons/hicolor/16x16/apps/kinds.png"})
            dir.write(file, "png");
    }
    // The order of the base folders matters: the user's before the system's, with pixmaps last, as
    // iconBaseFolders lists them.
    kwshell::IconLookup lookup(const std::string& theme) const {
        return kwshell::prepareIconLookup({user, system, pixmaps}, theme);
    }
};

TEST(IconLookup, UserThemeThenItsParentsThenHicolorThenTheBaseFolders) {
    Themes t;
    kwshell::IconLookup mine = t.lookup("Mine");
    // A theme is searched at all its sizes before its parents are asked, which is why "both" at 16
    // gives the 48 pixel file. Within a theme the nearest size wins: 22 is 6 away from 16 and 26
    // from 48, while 40 is 8 away from 48 and 24 from 16. An absolute path comes back as it is;
    // the test creates no such file. Other names with a slash give nothing.
    struct Case {
        const char* icon;
        int size;
        std::string found;
    } cases[] = {
        {"both", 16, t.user + "/Mine/48x48/apps/both.png"},  // the theme's nearest beats hicolor's exact
        {"sized", 16, t.user + "/Mine/16x16/apps/sized.png"},
        {"sized", 22, t.user + "/Mine/16x16/apps/sized.png"},  // nearest
        {"sized", 40, t.user + "/Mine/48x48/apps/sized.png"},
        {"sized", 46, t.user + "/Mine/48x48/apps/sized.png"},  // within the default threshold
        {"svgonly", 16, t.system + "/hicolor/32x32/apps/svgonly.png"},  // SVG passed over
        {"inherited", 16, t.system + "/Parent/apps/32/inherited.png"},
        {"plain", 16, t.system + "/hicolor/32x32/apps/plain.png"},
        {"pixmap", 16, t.pixmaps + "/pixmap.png"},
        {"pixmap.png", 16, t.pixmaps + "/pixmap.png"},  // older entries name the file
        {"old", 16, t.pixmaps + "/old.xpm"},
        {"old.xpm", 16, t.pixmaps + "/old.xpm"},
        {"kinds", 16, t.system + "/hicolor/16x16/apps/kinds.png"},  // PNG before XPM
        {"/opt/app/icon.png", 16, "/opt/app/icon.png"},
        {"missing", 16, ""},
        {"escape", 16, ""},  // a folder climbing out of the theme is not searched
        {"huge", 16, ""},    // nor one of an impossible size
        {"../outside/escape", 16, ""},
        {"apps/plain", 16, ""},
        {"", 16, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kwshell::findIcon(mine, c.icon, c.size), c.found) << c.icon << " at " << c.size;

    // Without a theme of its own the desktop has hicolor; an unknown theme is hicolor too.
    for (const std::string& theme : {std::string(), std::string("Unknown"), std::string("../share/icons/Parent")}) {
        // Seen from the pixmaps folder, ../share/icons/Parent is the real Parent theme, so finding
        // "inherited" would show that a theme name had been followed as a path.
        kwshell::IconLookup plain = t.lookup(theme);
        EXPECT_EQ(kwshell::findIcon(plain, "both", 16), t.system + "/hicolor/16x16/apps/both.png") << theme;
        EXPECT_EQ(kwshell::findIcon(plain, "inherited", 16), "") << theme;
    }
    // Parent inherits Mine, which inherits Parent: each is read once.
    EXPECT_EQ(t.lookup("Parent").themes.size(), 3u);
}

TEST(IconLookup, BrokenThemeFilesAreLeftOut) {
    Themes t;
    // Without the [Icon Theme] group the file is no theme, although its folder holds a both.png
    // that would win over hicolor's if the theme were accepted.
    t.dir.write("home/.icons/Odd/index.theme", "no group at all\nDirectories=16x16/apps\n");
    t.dir.write("home/.icons/Odd/16x16/apps/both.png", "png");
    // Starts like a valid index; the 2 MiB of comment behind it make it too large.
    t.dir.write("home/.icons/Big/index.theme", "[Icon Theme]\nDirectories=a\n" + std::string(2 << 20, '#'));
    fs::create_directories(t.user + "/Pipe");
    // Reading this index like an ordinary file would block, as with the FIFO among the icons.
    ASSERT_EQ(mkfifo((t.user + "/Pipe/index.theme").c_str(), 0600), 0);
    for (const char* theme : {"Odd", "Big", "Pipe"}) {
        kwshell::IconLookup lookup = t.lookup(theme);
        EXPECT_EQ(lookup.themes.size(), 1u) << theme << ": only hicolor";
        EXPECT_EQ(kwshell::findIcon(lookup, "both", 16), t.system + "/hicolor/16x16/apps/both.png") << theme;
    }
}

TEST(IconLookup, BaseFoldersFollowTheEnvironment) {
    // The environment belongs to the whole process, so the three variables are saved here and put
    // back at the end for the tests that follow.
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        // Whether a variable was set is kept apart from its text, since an empty variable and a
        // missing one are different things to restore. The text is copied because setenv may
        // invalidate the pointer from getenv.
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    setenv("HOME", "/home/u", 1);
    setenv("XDG_DATA_HOME", "/data/u/", 1);
    // The relative folder is dropped, /b/ loses its closing slash and the second /a is not listed
    // again. The remaining folders keep their order.
    setenv("XDG_DATA_DIRS", "/a:relative:/b/:/a", 1);
    std::vector<std::string> expected = {"/home/u/.icons", "/data/u/icons", "/a/icons", "/b/icons", "/usr/share/pixmaps"};
    EXPECT_EQ(kwshell::iconBaseFolders(), expected);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    // Without the variables the defaults of the XDG base directory specification apply:
    // .local/share below HOME, then /usr/local/share and /usr/share.
    expected = {"/home/u/.icons", "/home/u/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons",
                "/usr/share/pixmaps"};
    // EXPECT and not ASSERT, which would leave the test on a failure and skip the restoring below.
    EXPECT_EQ(kwshell::iconBaseFolders(), expected);
    for (int i = 0; i < 3; ++i)
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
}

// An entry's id is its path below the applications folder with dashes in place of slashes. A dash
// may also belong to the file name, so entryFileOfId has to try out which ones stand for folders.
TEST(MenuIcons, AnEntryIdIsFoundInItsSubFolder) {
    TempFolder dir;
    std::string first = dir.path + "/one", second = dir.path + "/two";
    dir.write("one/plain.desktop", "x");
    dir.write("two/kde/org-tool.desktop", "x");
    // Has the same file name as the entry in kde, so the plain id must lead here and only the id
    // with the kde prefix into the sub folder.
    dir.write("two/org-tool.desktop", "x");
    dir.write("two/a/b/c.desktop", "x");
    std::vector<std::string> folders = {first, second};
    EXPECT_EQ(kwshell::entryFileOfId(folders, "plain.desktop"), first + "/plain.desktop");
    EXPECT_EQ(kwshell::entryFileOfId(folders, "kde-org-tool.desktop"), second + "/kde/org-tool.desktop");
    EXPECT_EQ(kwshell::entryFileOfId(folders, "org-tool.desktop"), second + "/org-tool.desktop");
    // Here both dashes stand for folders.
    EXPECT_EQ(kwshell::entryFileOfId(folders, "a-b-c.desktop"), second + "/a/b/c.desktop");
    // The folder searched is now the one above "one" and "two", so one/plain.desktop does exist
    // below it and is refused because an id may not contain a slash.
    for (const char* bad : {"missing.desktop", "", "../one/plain.desktop", "one/plain.desktop", ".."})
        EXPECT_EQ(kwshell::entryFileOfId({dir.path}, bad), "") << bad;
}

}  // namespace
