/*
 * Checks how paths are split, how a plug-in's folder is derived from its binary, and which
 * relative names may be joined to a folder. Splitting and joining both accept slash and backslash.
 * The name check and the join are tested on the same table, because they have to agree on what is
 * refused.
 */
#include "platform/Path.h"

#include <gtest/gtest.h>

TEST(Path, FileNameAndFolderAcceptBothSeparators) {
    struct Case {
        std::u16string path, name, folder;
    };
    const Case cases[] = {
        {u"C:\\synth\\kick.wav", u"kick.wav", u"C:\\synth\\"},
        {u"/home/u/pad.so", u"pad.so", u"/home/u/"},
        {u"a/b\\c", u"c", u"a/b\\"},
        {u"plain", u"plain", u""},
        {u"dir\\", u"", u"dir\\"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::file_name_of(c.path), c.name);
        EXPECT_EQ(platform::folder_of(c.path), c.folder);
    }
    // The narrow overload follows the same rule: whichever separator comes last ends the folder,
    // here the slash after y.
    EXPECT_EQ(platform::file_name_of(std::string_view("x\\y/z.mid")), "z.mid");
}

TEST(Path, PluginFolder) {
    struct Case {
        const char* binary;
        const char* folder;
    };
    // The last dot of the file name starts the extension, so my.synth.so loses .so and keeps
    // .synth. Dots in a folder name, as in /x.d/, do not count.
    const Case cases[] = {
        {"/usr/lib/vst/Pad.so", "/usr/lib/vst/Pad"},
        {"/x/my.synth.so", "/x/my.synth"},
        {"/x/noext", "/x/noext"},
        {"/x.d/.hidden", "/x.d/.hidden"},  // a leading dot is no extension
        {"Pad.so", "Pad"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::plugin_folder(c.binary), c.folder) << c.binary;
}

TEST(Path, SafeRelativeNames) {
    struct Case {
        std::u16string name;
        bool safe;
    };
    const Case cases[] = {
        {u"kick.wav", true},
        {u"waves\\kick.wav", true},
        {u"waves/kick.wav", true},
        {u"..a", true},  // just a name starting with dots
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"..\\x", false},
        {u"a/../../x", false},
        {u"a\\..", false},
        {u"a/./b", false},
        {u"/etc/passwd", false},
        {u"\\x", false},
        {u"C:\\x", false},
        {u"C:x", false},
        {u"a//b", false},
        {u"a/", false},
        {std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::is_safe_relative_name(c.name), c.safe) << platform::to_native_path(c.name);
        // The join refuses with an empty optional, so a caller need not run the name check first.
        EXPECT_EQ(platform::path_in_folder("/tmp/p", c.name).has_value(), c.safe);
    }
}

TEST(Path, PathInFolder) {
    // Backslashes in the name become slashes in the result.
    EXPECT_EQ(platform::path_in_folder("/tmp/p", u"w\\k.wav").value(), "/tmp/p/w/k.wav");
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(platform::path_in_folder("/tmp/p/", u"k.wav").value(), "/tmp/p/k.wav");
    // The joined path is UTF-8, so U+00E9 turns into the two bytes C3 A9.
    EXPECT_EQ(platform::path_in_folder("/tmp/p", u"caf\u00e9").value(), "/tmp/p/caf\xC3\xA9");
}
