// Tests of the object archive: primitives, texts, counts, object graphs, class and schema
// checks, hostile data, release of partly read objects, and the per-load file version.

#include "platform/archive/CArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/StdWStringArchive.h"
#include "support/ArchiveTestObjects.h"

namespace {

using Cause = CArchiveException::Cause;

// Little-endian byte builder for hand-made archives.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& new_class(unsigned schema, std::string_view name) {
        u16(0xFFFF).u16(schema).u16(static_cast<unsigned>(name.size()));
        for (char c : name) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    // An ArchiveTestNode record with no children, no link and no tags.
    Bytes& empty_node_body(std::int32_t value = 0) {
        u32(static_cast<std::uint32_t>(value)).u8(0);  // value, empty ANSI name
        for (int i = 0; i < 4; ++i) u32(0);            // rectangle
        return u16(0).u16(0).u16(0);                   // children, null link, tags
    }
};

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterArchiveTestClasses(registry);
        live_before = ArchiveTestNode::live_count;
    }
    void TearDown() override {
        EXPECT_EQ(ArchiveTestNode::live_count, live_before) << "objects leaked or lost";
    }

    // Reads one owned object from `data`; on an archive error releases what the load made and
    // answers the cause (none on success, with `out` holding the object).
    Cause Load(const std::vector<std::uint8_t>& data, const CRuntimeClass* cls, CObject** out = nullptr) {
        CArchive ar(data.data(), data.size(), registry);
        try {
            CObject* object = ar.ReadOwnedObject(cls);
            ar.ReleaseUnclaimedObjects();  // nothing that a well-formed graph leaves unclaimed here
            if (out) {
                *out = object;
            } else {
                delete object;
            }
            return CArchiveException::none;
        } catch (const CArchiveException& e) {
            ar.ReleaseUnclaimedObjects();
            return e.m_cause;
        }
    }

    static std::vector<std::uint8_t> Store(const CObject* object) {
        CArchive ar;
        ar.WriteObject(object);
        return ar.TakeStoredBytes();
    }

    CClassRegistry registry;
    int live_before = 0;
};

TEST_F(ArchiveTest, PrimitivesRoundTripLittleEndian) {
    CArchive out;
    out << true << false << std::int8_t(-5) << std::uint8_t(200) << std::int16_t(-30000)
        << std::uint16_t(0xBEEF) << std::int32_t(-123456789) << std::uint32_t(0xDEADBEEF)
        << std::int64_t(-(std::int64_t(1) << 40)) << std::uint64_t(0x0123456789ABCDEFull) << 1.5f << -2.25
        << char16_t(0x20AC);
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    ASSERT_EQ(bytes.size(), 2u + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 2);
    EXPECT_EQ(bytes[6], 0xEF);  // uint16 0xBEEF, low byte first
    EXPECT_EQ(bytes[7], 0xBE);

    CArchive in(bytes.data(), bytes.size(), registry);
    bool t, f;
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
    float fl;
    double db;
    char16_t ch;
    in >> t >> f >> i8 >> u8 >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> fl >> db >> ch;
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i16, -30000);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i64, -(std::int64_t(1) << 40));
    EXPECT_EQ(u64, 0x0123456789ABCDEFull);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(db, -2.25);
    EXPECT_EQ(ch, char16_t(0x20AC));
    EXPECT_TRUE(in.IsAtEnd());

    // A bool is true for any byte but 0; a short value throws and consumes nothing.
    const std::uint8_t odd[] = {0x02, 0x01, 0x00, 0x00};
    CArchive in2(odd, sizeof odd, registry);
    in2 >> t;
    EXPECT_TRUE(t);
    std::int32_t too_long;
    try {
        in2 >> too_long;
        FAIL() << "no end-of-file error";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(in2.BytesLeft(), 3u);
}

TEST_F(ArchiveTest, WrongDirectionThrows) {
    CArchive storing;
    std::int32_t v;
    try {
        storing >> v;
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    const std::uint8_t data[] = {0};
    CArchive loading(data, 1, registry);
    try {
        loading << v;
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
}

TEST_F(ArchiveTest, RectangleReadsAsOneBlock) {
    CArchive out;
    out.WriteRect(ArchiveTestRect{1, -2, 300, 400});
    std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    ASSERT_EQ(bytes.size(), 16u);
    {
        CArchive in(bytes.data(), bytes.size(), registry);
        ArchiveTestRect r;
        in.ReadRect(r);
        EXPECT_EQ(r, (ArchiveTestRect{1, -2, 300, 400}));
    }
    // Cut short by one byte: end of file, and nothing is consumed or written.
    CArchive in(bytes.data(), 15, registry);
    ArchiveTestRect r{9, 9, 9, 9};
    try {
        in.ReadRect(r);
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(r, (ArchiveTestRect{9, 9, 9, 9}));
}

// Texts of the lengths where the prefix changes form, in both stored forms.
struct TextCase {
    std::uint32_t length;
    std::vector<std::uint8_t> prefix;  // length prefix after the UTF-16 marker, or alone
};

class ArchiveTextTest : public ArchiveTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ArchiveTextTest, BothFormsRoundTripWithExpectedPrefix) {
    const TextCase& c = GetParam();
    std::u16string wide(c.length, u'x');
    for (std::uint32_t i = 0; i < c.length; ++i) wide[i] = static_cast<char16_t>(0x100 + i % 0x3000);
    std::string narrow(c.length, 'a');
    for (std::uint32_t i = 0; i < c.length; ++i) narrow[i] = static_cast<char>('a' + i % 26);
    if (c.length) narrow[0] = static_cast<char>(0x80);  // the euro sign in Windows-1252

    CArchive out;
    out.WriteString(wide);
    out.WriteAnsiString(narrow);
    out << std::int32_t(77);
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();

    std::vector<std::uint8_t> wide_head = {0xFF, 0xFE, 0xFF};
    wide_head.insert(wide_head.end(), c.prefix.begin(), c.prefix.end());
    ASSERT_TRUE(std::equal(wide_head.begin(), wide_head.end(), bytes.begin()));
    const std::size_t narrow_at = wide_head.size() + 2 * std::size_t(c.length);
    ASSERT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin() + narrow_at));

    CArchive in(bytes.data(), bytes.size(), registry);
    EXPECT_EQ(in.ReadString(), wide);
    const std::u16string read_narrow = in.ReadString();
    ASSERT_EQ(read_narrow.size(), c.length);
    if (c.length) {
        EXPECT_EQ(read_narrow[0], char16_t(0x20AC));
        EXPECT_EQ(read_narrow.substr(1), std::u16string(narrow.begin() + 1, narrow.end()));
    }
    std::int32_t tail;
    in >> tail;
    EXPECT_EQ(tail, 77);
    EXPECT_TRUE(in.IsAtEnd());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ArchiveTextTest,
                         ::testing::Values(TextCase{0, {0x00}}, TextCase{254, {0xFE}},
                                           TextCase{255, {0xFF, 0xFF, 0x00}},
                                           TextCase{65533, {0xFF, 0xFD, 0xFF}},
                                           TextCase{65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                                           TextCase{70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}));

TEST_F(ArchiveTest, Utf16TextHasTheDocumentedBytes) {
    CArchive out;
    WriteStdWStringToArchive(out, u"ab");
    const std::vector<std::uint8_t> expected = {0xFF, 0xFE, 0xFF, 0x02, 0x61, 0x00, 0x62, 0x00};
    EXPECT_EQ(out.GetStoredBytes(), expected);
    CArchive literal;
    literal << u"ab";  // a literal is a text, not a bool
    EXPECT_EQ(literal.GetStoredBytes(), expected);

    // The reader takes the single-byte form as well, and the UTF-16 prefix in its long forms.
    const std::vector<std::uint8_t> forms = {
        0x02, 'h',  'i',                                                   // ANSI, short
        0xFF, 0x02, 0x00, 'o',  'k',                                       // ANSI, 16-bit length
        0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00,                    // UTF-16, 16-bit length
        0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0,    0, 0, 0x42, 0x00,  // UTF-16, 32-bit length
    };
    CArchive in(forms.data(), forms.size(), registry);
    std::u16string text;
    ReadStdWStringFromArchive(in, text);
    EXPECT_EQ(text, u"hi");
    ReadStdWStringFromArchive(in, text);
    EXPECT_EQ(text, u"ok");
    EXPECT_EQ(in.ReadString(), u"A");
    EXPECT_EQ(in.ReadString(), u"B");
    EXPECT_TRUE(in.IsAtEnd());
}

TEST_F(ArchiveTest, StringArraysUseBothCountForms) {
    for (std::uint32_t count : {0u, 3u, 0xFFFEu, 0xFFFFu, 70000u}) {
        std::vector<std::u16string> texts(count);
        for (std::uint32_t i = 0; i < count; ++i) texts[i] = i % 7 ? u"" : u"seven";
        CArchive out;
        out.WriteStringArray(texts);
        const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
        const bool long_form = count >= 0xFFFF;
        EXPECT_EQ(bytes[0] == 0xFF && bytes[1] == 0xFF, long_form) << count;

        CArchive in(bytes.data(), bytes.size(), registry);
        std::vector<std::u16string> read;
        in.ReadStringArray(read);
        EXPECT_EQ(read, texts) << count;
        EXPECT_TRUE(in.IsAtEnd());
    }
}

// Hostile counts and lengths fail before anything is allocated for them.
TEST_F(ArchiveTest, HostileCountsAndLengthsAreEndOfFile) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},        // string array of 2^32-1 texts
        {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00},  // 2^28 texts, one byte left
        {0x05, 0x00, 0x00, 0x00},                    // five texts, three bytes
    };
    for (const auto& data : cases) {
        CArchive in(data.data(), data.size(), registry);
        std::vector<std::u16string> read;
        try {
            in.ReadStringArray(read);
            FAIL();
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
    const std::vector<std::vector<std::uint8_t>> texts = {
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00},  // 2^32-1 units
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x41},                          // 2^31-1 bytes
        {0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43},                    // odd byte short
        {0xFF, 0xFE},                                                              // marker cut
        {0x04, 'a', 'b', 'c'},
    };
    for (const auto& data : texts) {
        CArchive in(data.data(), data.size(), registry);
        try {
            in.ReadString();
            FAIL();
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
    const std::vector<std::uint8_t> list = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00};
    CArchive in(list.data(), list.size(), registry);
    std::vector<CObject*> objects;
    EXPECT_THROW(in.ReadObjectList(objects, nullptr, true), CArchiveException);
    EXPECT_TRUE(objects.empty());
}

// A graph with nesting, owned children, links back to ancestors and to siblings, nulls, a
// derived class and a versionable class survives writer -> reader.
TEST_F(ArchiveTest, ObjectGraphRoundTrip) {
    auto* root = new ArchiveTestNode;
    root->value = 1;
    root->name = u"root";
    root->rect = {1, 2, 3, 4};
    root->tags = {u"a", u"", u"\u00e9"};
    auto* child = new ArchiveTestNode;
    child->value = 2;
    auto* leaf = new ArchiveTestLeaf;
    leaf->value = 3;
    leaf->weight = 0.125;
    auto* versioned = new ArchiveTestVersioned;
    versioned->text = u"v";
    versioned->extra = 42;
    auto* other = new ArchiveTestOther;
    other->node = new ArchiveTestNode;
    other->node->value = 4;
    root->children = {child, leaf, nullptr};
    child->link = root;                      // back to an ancestor whose record is still open
    leaf->link = child;                      // back to a sibling
    leaf->children = {new ArchiveTestLeaf};  // the leaf's class, now by class index
    child->children = {};
    root->link = other;             // a new object through a non-owning reference
    other->node->link = versioned;  // a new versionable object inside it

    const std::vector<std::uint8_t> bytes = Store(root);
    CObject* read = nullptr;
    CArchive in(bytes.data(), bytes.size(), registry);
    read = in.ReadOwnedObject(&ArchiveTestNode::classInfo);
    EXPECT_TRUE(in.IsAtEnd());

    auto* r = dynamic_cast<ArchiveTestNode*>(read);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 1);
    EXPECT_EQ(r->name, u"root");
    EXPECT_EQ(r->rect, (ArchiveTestRect{1, 2, 3, 4}));
    EXPECT_EQ(r->tags, root->tags);
    ASSERT_EQ(r->children.size(), 3u);
    auto* c = dynamic_cast<ArchiveTestNode*>(r->children[0]);
    auto* l = dynamic_cast<ArchiveTestLeaf*>(r->children[1]);
    ASSERT_TRUE(c && l);
    EXPECT_EQ(r->children[2], nullptr);
    EXPECT_EQ(c->value, 2);
    EXPECT_EQ(c->link, r);
    EXPECT_EQ(l->value, 3);
    EXPECT_EQ(l->weight, 0.125);
    EXPECT_EQ(l->link, c);
    ASSERT_EQ(l->children.size(), 1u);
    EXPECT_NE(dynamic_cast<ArchiveTestLeaf*>(l->children[0]), nullptr);
    auto* o = dynamic_cast<ArchiveTestOther*>(r->link);
    ASSERT_TRUE(o && o->node);
    EXPECT_EQ(o->node->value, 4);
    auto* v = dynamic_cast<ArchiveTestVersioned*>(o->node->link);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->text, u"v");
    EXPECT_EQ(v->extra, 42);
    EXPECT_EQ(v->loaded_schema, 5u);
    EXPECT_EQ(in.GetObjectSchema(), CArchive::kNoSchema);

    // The two objects reached only through links are not owned by the graph: the archive
    // releases them.
    delete r;
    in.ReleaseUnclaimedObjects();
    delete root;
    delete other;
    delete versioned;
}

// More than 0x7FFE indices: back-references and class references take the escape form.
TEST_F(ArchiveTest, IndicesAboveTheShortFormUseTheEscape) {
    auto* root = new ArchiveTestNode;
    const int n = 0x8000;
    for (int i = 0; i < n; ++i) {
        auto* node = new ArchiveTestNode;
        node->value = i;
        root->children.push_back(node);
    }
    // A class first seen after index 0x7FFF, then used again by class reference, and a
    // link to a node whose index is above 0x7FFE.
    auto* late1 = new ArchiveTestLeaf;
    auto* late2 = new ArchiveTestLeaf;
    late2->link = root->children[n - 1];
    root->children.push_back(late1);
    root->children.push_back(late2);
    root->link = late1;

    const std::vector<std::uint8_t> bytes = Store(root);
    // The reference to late1 is the last thing before the tags: escape tag, then its index.
    const std::size_t at = bytes.size() - 2 - 6;
    EXPECT_EQ(bytes[at], 0xFF);
    EXPECT_EQ(bytes[at + 1], 0x7F);

    CObject* read = nullptr;
    ASSERT_EQ(Load(bytes, &ArchiveTestNode::classInfo, &read), CArchiveException::none);
    auto* r = static_cast<ArchiveTestNode*>(read);
    ASSERT_EQ(r->children.size(), std::size_t(n + 2));
    EXPECT_EQ(static_cast<ArchiveTestNode*>(r->children[n - 1])->value, n - 1);
    EXPECT_EQ(r->link, r->children[n]);
    auto* l2 = dynamic_cast<ArchiveTestLeaf*>(r->children[n + 1]);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->link, r->children[n - 1]);
    delete r;
    delete root;
}

TEST_F(ArchiveTest, VersionableClassAcceptsOtherSchemasNonVersionableDoesNot) {
    struct Case {
        const char* name;
        unsigned schema;
        Cause expected;
    };
    const Case cases[] = {
        {"ArchiveTestVersioned", 5, CArchiveException::none},
        {"ArchiveTestVersioned", 3, CArchiveException::none},
        {"ArchiveTestVersioned", 900, CArchiveException::none},
        {"ArchiveTestNode", 1, CArchiveException::none},
        {"ArchiveTestNode", 2, CArchiveException::badSchema},
        {"ArchiveTestNode", 0, CArchiveException::badSchema},
    };
    for (const Case& c : cases) {
        Bytes data;
        data.new_class(c.schema, c.name);
        if (std::string_view(c.name) == "ArchiveTestVersioned") {
            data.u8(1).u8('t');
            if (c.schema >= 4) data.u32(9);
        } else {
            data.empty_node_body();
        }
        CObject* object = nullptr;
        EXPECT_EQ(Load(data.b, nullptr, &object), c.expected) << c.name << " " << c.schema;
        if (auto* v = dynamic_cast<ArchiveTestVersioned*>(object)) {
            EXPECT_EQ(v->loaded_schema, c.schema);
            EXPECT_EQ(v->extra, c.schema >= 4 ? 9 : 0);
        }
        delete object;
    }
}

// Malformed references and class errors, each with the cause it must raise.
TEST_F(ArchiveTest, BadReferencesAndClassesRaiseTheirCauses) {
    struct Case {
        const char* what;
        Bytes data;
        const CRuntimeClass* requested;
        Cause expected;
    };
    const CRuntimeClass* node = &ArchiveTestNode::classInfo;
    const CRuntimeClass* leaf = &ArchiveTestLeaf::classInfo;
    std::vector<Case> cases;
    cases.push_back(
        {"unknown class name", Bytes().new_class(1, "NoSuchClass"), nullptr, CArchiveException::badClass});
    cases.push_back({"class name is case-sensitive",
                     Bytes().new_class(1, "archivetestnode").empty_node_body(), nullptr,
                     CArchiveException::badClass});
    cases.push_back({"class of another branch", Bytes().new_class(1, "ArchiveTestOther").u16(0), node,
                     CArchiveException::badClass});
    cases.push_back({"base where a derived class is asked for",
                     Bytes().new_class(1, "ArchiveTestNode").empty_node_body(), leaf,
                     CArchiveException::badClass});
    cases.push_back({"derived where the base is asked for",
                     Bytes().new_class(3, "ArchiveTestLeaf").empty_node_body().u32(0).u32(0), node,
                     CArchiveException::none});
    cases.push_back({"abstract class", Bytes().new_class(1, "ArchiveTestAbstract"), nullptr,
                     CArchiveException::badClass});
    cases.push_back({"back-reference to nothing", Bytes().u16(0x0005), nullptr, CArchiveException::badIndex});
    cases.push_back({"class index to nothing", Bytes().u16(0x8003), nullptr, CArchiveException::badIndex});
    cases.push_back({"class index 0", Bytes().u16(0x8000), nullptr, CArchiveException::badIndex});
    cases.push_back({"escaped object index to nothing", Bytes().u16(0x7FFF).u32(0x12345), nullptr,
                     CArchiveException::badIndex});
    cases.push_back({"escaped class index to nothing", Bytes().u16(0x7FFF).u32(0x80000009), nullptr,
                     CArchiveException::badIndex});
    cases.push_back({"escape cut short", Bytes().u16(0x7FFF).u16(1), nullptr, CArchiveException::endOfFile});
    cases.push_back({"class name longer than the data", Bytes().u16(0xFFFF).u16(1).u16(400).u8('A'), nullptr,
                     CArchiveException::endOfFile});
    cases.push_back({"record cut inside the rectangle",
                     Bytes().new_class(1, "ArchiveTestNode").u32(0).u8(0).u32(1).u32(2), nullptr,
                     CArchiveException::endOfFile});
    // Other(node = new Node whose link names the class entry 1 as an object).
    cases.push_back({"object reference to a class entry",
                     Bytes()
                         .new_class(1, "ArchiveTestOther")
                         .new_class(1, "ArchiveTestNode")
                         .u32(0)
                         .u8(0)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .u16(0)
                         .u16(1),
                     nullptr, CArchiveException::badIndex});
    // Other(node = class reference to entry 2, which is an object).
    cases.push_back({"class reference to an object entry",
                     Bytes().new_class(1, "ArchiveTestOther").u16(0x8002), nullptr,
                     CArchiveException::badIndex});
    // Node 2 (index 2) lists itself as its own child.
    cases.push_back(
        {"object owning itself",
         Bytes().new_class(1, "ArchiveTestNode").u32(0).u8(0).u32(0).u32(0).u32(0).u32(0).u16(1).u16(2),
         nullptr, CArchiveException::badIndex});
    // Node 2 lists child 3 twice.
    cases.push_back({"one object owned twice",
                     Bytes()
                         .new_class(1, "ArchiveTestNode")
                         .u32(0)
                         .u8(0)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .u16(2)
                         .u16(0x8001)
                         .empty_node_body()
                         .u16(3),
                     nullptr, CArchiveException::badIndex});
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.data.b, c.requested), c.expected) << c.what;
    }
}

TEST_F(ArchiveTest, DeepNestingIsRefused) {
    // Each level: a node whose first child is the next level, never closed.
    Bytes data;
    data.new_class(1, "ArchiveTestNode");
    for (int i = 0; i < 100000; ++i) {
        data.u32(0).u8(0).u32(0).u32(0).u32(0).u32(0).u16(1).u16(0x8001);
    }
    EXPECT_EQ(Load(data.b, nullptr), CArchiveException::genericException);

    // Nesting within the limit loads.
    Bytes ok;
    ok.new_class(1, "ArchiveTestNode");
    const int depth = CArchive::kMaxObjectDepth - 1;
    for (int i = 0; i < depth; ++i) ok.u32(0).u8(0).u32(0).u32(0).u32(0).u32(0).u16(1).u16(0x8001);
    ok.empty_node_body();
    for (int i = 0; i < depth; ++i) ok.u16(0).u16(0);  // link and tags of each open level
    EXPECT_EQ(Load(ok.b, nullptr), CArchiveException::none);
}

// A failure deep inside a graph releases every object made so far, owned or not.
TEST_F(ArchiveTest, FailedLoadReleasesEverything) {
    auto* root = new ArchiveTestNode;
    for (int i = 0; i < 5; ++i) {
        auto* child = new ArchiveTestNode;
        child->children = {new ArchiveTestLeaf, new ArchiveTestNode};
        root->children.push_back(child);
    }
    auto* other = new ArchiveTestOther;
    other->node = new ArchiveTestNode;
    static_cast<ArchiveTestNode*>(root->children[2])->link = other;  // unowned object mid-graph
    const std::vector<std::uint8_t> bytes = Store(root);
    const int alive = ArchiveTestNode::live_count;
    // Every cut point; a whole archive loads.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + cut);
        const Cause cause = Load(part, &ArchiveTestNode::classInfo);
        EXPECT_EQ(cause, cut == bytes.size() ? CArchiveException::none : CArchiveException::endOfFile) << cut;
        EXPECT_EQ(ArchiveTestNode::live_count, alive) << cut;
    }
    delete root;
    delete other;
}

// A reference whose class decides who keeps the object: objects of the classes the caller
// owns are claimed as ReadOwnedObject claims them (kept by the caller, a second owning
// reference refused), the others stay the archive's and go with its leftovers.
TEST_F(ArchiveTest, OwningByClassClaimsOnlyTheNamedClasses) {
    auto* leaf = new ArchiveTestLeaf;
    auto* node = new ArchiveTestNode;
    CArchive out;
    out.WriteObject(leaf);
    out.WriteObject(node);
    out.WriteObject(node);  // a second reference to the plain one
    out.WriteObject(leaf);  // and to the owned one
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    delete leaf;
    delete node;
    const int alive = ArchiveTestNode::live_count;
    auto owns_leaves = [](const CRuntimeClass* cls) { return cls == &ArchiveTestLeaf::classInfo; };
    CArchive in(bytes.data(), bytes.size(), registry);
    CObject* owned = in.ReadObjectOwningIf(owns_leaves);
    CObject* plain = in.ReadObjectOwningIf(owns_leaves);
    ASSERT_NE(dynamic_cast<ArchiveTestLeaf*>(owned), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(in.ReadObjectOwningIf(owns_leaves), plain);
    try {
        in.ReadObjectOwningIf(owns_leaves);
        ADD_FAILURE() << "a second owning reference was accepted";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    in.ReleaseUnclaimedObjects();
    EXPECT_EQ(ArchiveTestNode::live_count, alive + 1);  // the claimed leaf only
    delete owned;
}

TEST_F(ArchiveTest, WriterByNameMatchesWriterByObject) {
    ArchiveTestNode node;
    node.value = 5;
    const std::vector<std::uint8_t> by_object = Store(&node);

    CArchive out;
    const std::uint32_t index = out.WriteNewObjectHeader("ArchiveTestNode", 1);
    EXPECT_EQ(index, 2u);  // the class took index 1
    out << std::int32_t(5);
    out.WriteString(u"");
    out.WriteRect(ArchiveTestRect{});
    out.WriteCount(0);
    out.WriteObjectReference(0);
    out.WriteCount(0);
    EXPECT_EQ(out.TakeStoredBytes(), by_object);
}

TEST_F(ArchiveTest, FileVersionBelongsToTheLoadingArchiveOfThisThread) {
    EXPECT_EQ(GetFileVersion(), CArchive::kCurrentFileVersion);
    const std::uint8_t data[] = {0};
    {
        CArchive outer(data, 1, registry);
        EXPECT_EQ(GetFileVersion(), CArchive::kCurrentFileVersion);
        outer.SetFileVersion(60);
        EXPECT_EQ(GetFileVersion(), 60);
        std::int32_t other_thread = 0;
        std::thread([&] { other_thread = GetFileVersion(); }).join();
        EXPECT_EQ(other_thread, CArchive::kCurrentFileVersion);
        {
            // A chunk read inside the load has its own version.
            CArchive inner(data, 1, registry);
            EXPECT_EQ(GetFileVersion(), CArchive::kCurrentFileVersion);
            inner.SetFileVersion(90000);
            EXPECT_EQ(GetFileVersion(), 90000);
        }
        EXPECT_EQ(GetFileVersion(), 60);
        {
            // Storing archives do not count.
            CArchive storing;
            EXPECT_EQ(GetFileVersion(), 60);
        }
    }
    EXPECT_EQ(GetFileVersion(), CArchive::kCurrentFileVersion);

    // Archives that end out of order leave the chain intact.
    auto* a = new CArchive(data, 1, registry);
    a->SetFileVersion(1);
    auto* b = new CArchive(data, 1, registry);
    b->SetFileVersion(2);
    delete a;
    EXPECT_EQ(GetFileVersion(), 2);
    delete b;
    EXPECT_EQ(GetFileVersion(), CArchive::kCurrentFileVersion);
}

TEST_F(ArchiveTest, RegistryRefusesTwoClassesUnderOneName) {
    registry.Register(&ArchiveTestNode::classInfo);  // the same record again is fine
    EXPECT_EQ(registry.Find("ArchiveTestNode"), &ArchiveTestNode::classInfo);
    EXPECT_EQ(registry.Find("Nothing"), nullptr);
    static const CRuntimeClass impostor{"ArchiveTestNode", &CObject::classInfo, 1, false, nullptr};
    EXPECT_THROW(registry.Register(&impostor), std::logic_error);
    EXPECT_EQ(registry.Find("ArchiveTestNode"), &ArchiveTestNode::classInfo);
}

}  // namespace
