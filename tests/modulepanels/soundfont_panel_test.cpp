// The SoundFont modules' document side: a bank file that cannot be played is refused with a
// message that says why, after the file's name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modulepanels/Ctl_Soundfont_base.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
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

}  // namespace
