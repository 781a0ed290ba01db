// The SoundFont modules' document side: a bank file that cannot be played is refused with a
// message that says why, after the file's name (and the name with ".sf2" it was looked for as);
// a file chosen through [LOAD] that is refused leaves the bank that plays, its choices and the
// value; the value splits into the file name (commas included) and the settings, old values as
// before, and a name that ends in a comma and numbers is the file that exists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modulepanels/Ctl_Soundfont_base.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "tests/modules/signal/soundfont_image.h"

namespace {

sf_image::bytes g_image;  // what the opener below hands out

std::unique_ptr<platform::File> OpenImage(const std::u16string&) {
    return std::make_unique<platform::MemFile>(g_image.data(), g_image.size());
}

std::unique_ptr<platform::File> OpenNothing(const std::u16string&) {
    return nullptr;
}

TEST(SoundfontPanel, ARefusedBankSaysWhyAfterItsName) {
    sf_image::bank sf3 = sf_image::SmallBank();
    sf3.version_major = 3;
    sf_image::bytes cut = sf_image::SmallBank().Build();
    cut.resize(cut.size() - 30);
    const struct {
        sf_image::bytes image;
        Ctl_Soundfont_base::file_opener open;
        std::u16string says;
    } cases[] = {
        {sf3.Build(), &OpenImage, u"(SF3)"},
        {cut, &OpenImage, u"damaged"},
        {sf_image::bytes(64, 'x'), &OpenImage, u"not a SoundFont 2 bank"},
        {{}, &OpenImage, u"not a SoundFont 2 bank"},
        {{}, &OpenNothing, u"Can't open"},
    };
    platform::set_message_box_echo(false);
    for (const auto& c : cases) {
        g_image = c.image;
        Ctl_SamplePlay2 doc;
        doc.SetValueFromText(0, u"bank.sf2");
        platform::clear_message_boxes();
        doc.LoadFromValue(c.open);
        const auto boxes = platform::recorded_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::u16string& text = boxes[0].text;
        EXPECT_NE(text.find(u": Can't load file: bank.sf2. "), std::u16string::npos);
        EXPECT_NE(text.find(c.says), std::u16string::npos);
        EXPECT_EQ(doc.BankHolder().Newest(), nullptr);
    }
    platform::clear_message_boxes();
    platform::set_message_box_echo(true);
}

// Banks by name: "good" names the small bank, any other name a text that is no bank; the
// names asked for are kept.
std::vector<std::u16string> g_asked;
std::unique_ptr<platform::File> OpenByName(const std::u16string& name) {
    g_asked.push_back(name);
    g_image = name.find(u"good") != std::u16string::npos ? sf_image::SmallBank().Build() : sf_image::bytes(64, 'x');
    return std::make_unique<platform::MemFile>(g_image.data(), g_image.size());
}

// The settings text of 16 channels, channel 1 on `program`.
std::u16string Settings(int program) {
    std::u16string s;
    for (int c = 0; c < 16; ++c)
        s += c == 0 ? u",  0   " + std::u16string(1, static_cast<char16_t>(u'0' + program)) + u" 1" : u",  0   0 1";
    return s + u",";
}

TEST(SoundfontPanel, TheValueSplitsIntoAFileNameWithItsCommasAndTheSettings) {
    const std::u16string written = Settings(1);
    const struct {
        std::u16string value, file, settings;
    } cases[] = {
        {u"bank.sf2", u"bank.sf2", u""},
        {u"bank.sf2" + written, u"bank.sf2", written},
        {u"/b/bank", u"/b/bank", u""},
        // Older and shorter settings texts still read.
        {u"bank.sf2,  0   5", u"bank.sf2", u",  0   5"},
        {u"bank.sf2,", u"bank.sf2", u","},
        {u"bank.sf2,0 5 1,1 2 0,", u"bank.sf2", u",0 5 1,1 2 0,"},
        // Names with commas, alone and with the written settings.
        {u"sp ace,comma.sf2", u"sp ace,comma.sf2", u""},
        {u"/d/sp ace,comma.sf2" + written, u"/d/sp ace,comma.sf2", written},
        {u"a,b,c.sf2,  0   5", u"a,b,c.sf2", u",  0   5"},
        {u"/d/take, 2" + written, u"/d/take, 2", written},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string file, settings;
        Ctl_Soundfont_base::SplitValue(c.value, file, settings);
        EXPECT_EQ(file, c.file) << platform::utf16_to_utf8(c.value);
        EXPECT_EQ(settings, c.settings) << platform::utf16_to_utf8(c.value);
    }
}

// A bank whose name holds a comma loads under its whole name, with and without settings, and
// a [LOAD] choice of such a name stays whole in the value.
TEST(SoundfontPanel, ABankWhoseNameHoldsACommaLoads) {
    Ctl_Soundfont_base::SetDefaultOpener(&OpenByName);
    for (const std::u16string& value : {std::u16string(u"sp ace,comma good.sf2"), u"sp ace,comma good.sf2" + Settings(1)}) {
        Ctl_SamplePlay2 doc;
        g_asked.clear();
        doc.SetValueFromText(0, value);
        EXPECT_EQ(g_asked, std::vector<std::u16string>{u"sp ace,comma good.sf2"});
        ASSERT_NE(doc.Bank(), nullptr);
        EXPECT_EQ(doc.LoadedFileName(), u"sp ace,comma good.sf2");
    }
    Ctl_SamplePlay2 doc;
    doc.LoadChosen(u"/d/take, 2 good", &OpenByName);
    ASSERT_NE(doc.Bank(), nullptr);
    EXPECT_EQ(doc.LoadedFileName(), u"/d/take, 2 good");
    std::u16string value, file, settings;
    doc.GetValueText(value, -1);
    Ctl_Soundfont_base::SplitValue(value, file, settings);
    EXPECT_EQ(file, u"/d/take, 2 good");
    Ctl_Soundfont_base::SetDefaultOpener(nullptr);
}

// A file chosen through [LOAD] that is no bank: the message names it, and the bank that
// played, its channel choices and the value (what the state keeps) stay.
TEST(SoundfontPanel, ARefusedLoadChoiceKeepsTheBankThatPlays) {
    platform::set_message_box_echo(false);
    Ctl_Soundfont_base::SetDefaultOpener(&OpenByName);
    Ctl_SamplePlay2 doc;
    const std::u16string value = u"good.sf2" + Settings(1);
    doc.SetValueFromText(0, value);
    const CSoundFont* bank = doc.Bank();
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(doc.ChannelSetting(0).program, 1);
    platform::clear_message_boxes();
    doc.LoadChosen(u"text.sf2", &OpenByName);
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Can't load file: text.sf2. "), std::u16string::npos);
    EXPECT_EQ(doc.Bank(), bank);
    EXPECT_EQ(doc.LoadedFileName(), u"good.sf2");
    EXPECT_EQ(doc.ChannelSetting(0).program, 1);
    std::u16string now;
    doc.GetValueText(now, -1);
    EXPECT_EQ(now, value);
    // A bank chosen then replaces it; the value names it, with the settings it starts from
    // (every channel on bank 0, program 0, channel 10 on the drums).
    doc.LoadChosen(u"other good.sf2", &OpenByName);
    EXPECT_EQ(doc.LoadedFileName(), u"other good.sf2");
    doc.GetValueText(now, -1);
    std::u16string start;
    for (int c = 0; c < 16; ++c) start += c == 9 ? u",128   0 1" : u",  0   0 1";
    EXPECT_EQ(now, u"other good.sf2" + start + u",");
    platform::clear_message_boxes();
    platform::set_message_box_echo(true);
    Ctl_Soundfont_base::SetDefaultOpener(nullptr);
}

// Banks that exist by name: the names in g_existing open the small bank, others nothing. The
// names asked for are kept.
std::vector<std::u16string> g_existing;
std::unique_ptr<platform::File> OpenExisting(const std::u16string& name) {
    g_asked.push_back(name);
    for (const std::u16string& e : g_existing)
        if (e == name) {
            g_image = sf_image::SmallBank().Build();
            return std::make_unique<platform::MemFile>(g_image.data(), g_image.size());
        }
    return nullptr;
}

// A value that ends in a comma and numbers is a name alone or a name and short settings: the
// player loads the one that exists, the longest name first, and without one reads it as before
// (the settings from the first such comma). A name without an extension that opens nowhere is
// told with the name it was looked for as.
TEST(SoundfontPanel, ANameEndingInACommaAndNumbersIsTheFileThatExists) {
    const struct {
        std::u16string value;
        std::vector<std::u16string> existing;
        std::u16string loaded;  // empty: none
    } cases[] = {
        {u"Piano, 2", {u"Piano, 2"}, u"Piano, 2"},
        {u"Piano, 2", {u"Piano"}, u"Piano"},
        {u"Piano, 2", {u"Piano", u"Piano, 2"}, u"Piano, 2"},
        {u"a, 1, 2", {u"a, 1"}, u"a, 1"},
        {u"/d/Piano, 2.sf2,  0   5", {u"/d/Piano, 2.sf2"}, u"/d/Piano, 2.sf2"},
        {u"Piano, 2", {}, u""},
    };
    platform::set_message_box_echo(false);
    Ctl_Soundfont_base::SetDefaultOpener(&OpenExisting);
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.value));
        g_existing = c.existing;
        platform::clear_message_boxes();
        Ctl_SamplePlay2 doc;
        doc.SetValueFromText(0, c.value);
        EXPECT_EQ(doc.LoadedFileName(), c.loaded);
        EXPECT_EQ(doc.Bank() != nullptr, !c.loaded.empty());
        const auto boxes = platform::recorded_message_boxes();
        if (c.loaded.empty()) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(u"Can't load file: Piano. Can't open the SoundFont file. (looked for as "
                                         u"Piano.sf2)"),
                      std::u16string::npos)
                << platform::utf16_to_utf8(boxes[0].text);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    Ctl_Soundfont_base::SetDefaultOpener(nullptr);
    platform::clear_message_boxes();
    platform::set_message_box_echo(true);
}

// Bank 0 holds presets at programs 40 ("Forty") and 41 only, and the drums' bank 128 none.
sf_image::bytes NoProgramZeroBank() {
    sf_image::bank b = sf_image::SmallBank();
    b.presets = {{"Forty", 40, 0, 0}, {"Forty-one", 41, 0, 1}, {"EOP", 0, 0, 2}};
    return b.Build();
}

// A new bank that lacks a channel's program starts that channel at the bank's first playable
// program, whether it is chosen through [LOAD] or named by a value without settings: the
// panel shows it, the value keeps it and the voices are told it. A channel whose bank has no
// playable preset at all (the drums here) keeps its bank and program.
TEST(SoundfontPanel, ANewBankStartsItsChannelsAtAPlayablePreset) {
    g_image = NoProgramZeroBank();
    Ctl_Soundfont_base::SetDefaultOpener(&OpenImage);
    const struct {
        const char* what;
        bool chosen;
    } cases[] = {{"chosen through [LOAD]", true}, {"named by a value without settings", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ctl_SamplePlay2 doc;
        if (c.chosen)
            doc.LoadChosen(u"forty.sf2");
        else
            doc.SetValueFromText(0, u"forty.sf2");
        ASSERT_NE(doc.Bank(), nullptr);
        for (int ch = 0; ch < 16; ++ch) {
            EXPECT_EQ(doc.ChannelSetting(ch).bank, ch == 9 ? 128 : 0) << ch;
            EXPECT_EQ(doc.ChannelSetting(ch).program, ch == 9 ? 0 : 40) << ch;
            EXPECT_EQ(doc.BankHolder().ChannelProgram(ch), ch == 9 ? 0 : 40) << ch;
        }
        std::vector<std::u16string> texts;
        for (const auto& t : doc.PanelTexts()) texts.push_back(t.text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), u"41 - Forty"), texts.end());
        if (c.chosen) {
            std::u16string value;
            doc.GetValueText(value, -1);
            EXPECT_EQ(value.substr(0, 29), u"forty.sf2,  0  40 1,  0  40 1");
        }
    }
    // A bank whose presets all lie in bank 2: the panel's channel (here the drums' channel 10)
    // starts at that bank's first program; the other channels keep their banks.
    sf_image::bank only_bank_two = sf_image::SmallBank();
    only_bank_two.presets = {{"Organ", 3, 2, 0}, {"Organ 2", 4, 2, 1}, {"EOP", 0, 0, 2}};
    g_image = only_bank_two.Build();
    Ctl_SamplePlay2 doc;
    doc.SetValueFromText(0, u"forty.sf2");
    doc.OnMenuCommand(0, Ctl_Soundfont_base::kFirstChoice + 9);  // the channel menu is pending: channel 10
    ASSERT_EQ(doc.CurrentChannel(), 9);
    doc.LoadChosen(u"organ.sf2");
    ASSERT_EQ(doc.LoadedFileName(), u"organ.sf2");
    EXPECT_EQ(doc.ChannelSetting(9).bank, 2);
    EXPECT_EQ(doc.ChannelSetting(9).program, 3);
    EXPECT_EQ(doc.ChannelSetting(0).bank, 0);
    Ctl_Soundfont_base::SetDefaultOpener(nullptr);
}

// A bank chosen in the file dialog is taken by the path chosen, with or without an extension;
// the value then names it so, and a fresh panel given that value loads the same file, also
// where a file of that name with ".sf2" lies beside it. A stored name without an extension
// that names no file is still looked for with ".sf2" added.
TEST(SoundfontPanel, ABankChosenWithoutAnExtensionIsTakenAsItIs) {
    const std::string dir = tl_test::ProcessTempDir() + "soundfont-no-extension/";
    std::filesystem::create_directories(dir);
    const auto bank_named = [](const std::string& preset) {
        sf_image::bank b = sf_image::SmallBank();
        b.presets[0].name = preset;
        return b.Build();
    };
    tl_test::WriteFileBytes(dir + "plain", bank_named("Plain"));
    tl_test::WriteFileBytes(dir + "twin", bank_named("Twin"));
    tl_test::WriteFileBytes(dir + "twin.sf2", bank_named("Twin sf2"));
    tl_test::WriteFileBytes(dir + "completed.sf2", bank_named("Completed"));
    const struct {
        std::string chosen;
        std::u16string shows;
    } cases[] = {
        {"plain", u"1 - Plain"},
        {"twin", u"1 - Twin"},
        {"twin.sf2", u"1 - Twin sf2"},
        {"completed", u"1 - Completed"},
    };
    platform::set_message_box_echo(false);
    platform::clear_message_boxes();
    const auto shown = [](const Ctl_Soundfont_base& doc) {
        for (const auto& t : doc.PanelTexts())
            if (t.y == 24) return t.text;
        return std::u16string();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::u16string path = platform::utf8_to_utf16(dir + c.chosen);
        Ctl_SamplePlay2 doc;
        doc.LoadChosen(path);
        ASSERT_NE(doc.Bank(), nullptr) << (platform::recorded_message_boxes().empty()
                                               ? std::string()
                                               : platform::utf16_to_utf8(platform::recorded_message_boxes()[0].text));
        EXPECT_EQ(doc.LoadedFileName(), path);
        EXPECT_EQ(shown(doc), c.shows);
        std::u16string value;
        doc.GetValueText(value, -1);
        Ctl_SamplePlay2 fresh;
        fresh.SetValueFromText(0, value);
        ASSERT_NE(fresh.Bank(), nullptr);
        EXPECT_EQ(shown(fresh), c.shows);
    }
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
    platform::set_message_box_echo(true);
    std::filesystem::remove_all(dir);
}

}  // namespace
