/*
 * Checks the process-wide defaults: the table of five XML entities, the fallback pin description
 * and the two recursive locks. The fallback test calls MakeStaticDefaults before it reads the
 * description, while the table and the locks are used without that call.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/StaticDefaults.h"
#include "registry/InterfaceObject.h"

namespace {

TEST(StaticDefaults, XmlEntityTable) {
    const struct {
        char16_t character;
        const char16_t* text;
        int32_t length;
    } expected[] = {{u'&', u"&amp;", 5},
                    {u'"', u"&quot;", 6},
                    {u'\'', u"&apos;", 6},
                    {u'<', u"&lt;", 4},
                    {u'>', u"&gt;", 4}};
    const auto& table = GetXmlEntityTable();
    ASSERT_EQ(table.size(), 5u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].character, expected[i].character) << i;
        EXPECT_EQ(std::u16string(table[i].text), expected[i].text) << i;
        EXPECT_EQ(table[i].length, expected[i].length) << i;
        // The text buffer must be zero from the entry's length up to index 9: for the four
        // characters of the '<' entry, indexes 4 to 9 are checked.
        for (int32_t k = table[i].length; k < 10; ++k) EXPECT_EQ(table[i].text[k], 0) << i;
    }
}

TEST(StaticDefaults, FallbackPinDescription) {
    MakeStaticDefaults();
    const InterfaceObject& fallback = GetFallbackPinDescription();
    EXPECT_EQ(fallback.GetName(), u"?");
    EXPECT_EQ(fallback.GetDatatype(), DT_AUDIO);
    EXPECT_EQ(fallback.GetDirection(), DR_IN);
    EXPECT_EQ(fallback.GetMetadata(), u"-1");
    EXPECT_EQ(fallback.GetFlags(), 0x1u);
    EXPECT_EQ(fallback.GetValueText(), u"");
    EXPECT_EQ(&fallback, &GetFallbackPinDescription());
}

TEST(StaticDefaults, LocksAreProcessWideAndRecursive) {
    EXPECT_EQ(&GetOlderPluginLock(), &GetOlderPluginLock());
    EXPECT_NE(&GetOlderPluginLock(), &GetHostedVstLock());
    std::lock_guard outer(GetHostedVstLock());
    // The same thread already holds this lock through outer, so try_lock succeeds only on a
    // recursive mutex; the unlock below balances it.
    EXPECT_TRUE(GetHostedVstLock().try_lock());
    GetHostedVstLock().unlock();
}

}  // namespace
