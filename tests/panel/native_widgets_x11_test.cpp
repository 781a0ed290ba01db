// The panel's edit box and drop-down list on a real X server (Xvfb), driven by a second X
// connection through the X test extension as a user would: typed keys (a non-ASCII letter of
// the server's keyboard layout among them) and a paste from another program's clipboard reach
// the bound parameter when TAB moves the focus on; a click and a key choose in the drop-down;
// and the editor closes cleanly while an in-place editor or a dropped list is open. Skipped
// when Xvfb is not installed.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "document/values/generic_parameter.h"
#include "document/values/variable.h"
#include "panel/CMyComboBox2.h"
#include "panel/CMyCombobox.h"
#include "panel/CMyEdit.h"
#include "panel/CMyEdit2.h"
#include "panel/CMyTextLabel2.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "platform/window/X11Screen.h"
#include "support/X11HostWindow.h"
#include "support/Xvfb.h"

using platform::window::X11Screen;

namespace {

class Parameter : public generic_parameter {
public:
    Parameter(int32_t datatype, std::u16string value, std::u16string list = {})
        : datatype_(datatype), value_(std::move(value)), list_(std::move(list)) {}
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return false; }
    bool ExtraBool2() override { return true; }
    bool IsEditable() override { return true; }
    std::u16string GetValueText() override { return value_; }
    void SetValueFromText(const std::u16string& text) override {
        value_ = text;
        sets.push_back(text);
    }
    std::u16string GetName() override { return u"p"; }
    void SetName(const std::u16string&) override {}
    int32_t GetDatatype() override { return datatype_; }
    std::u16string GetEnumListText() override { return list_; }
    std::u16string GetHint() override { return {}; }
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }
    std::vector<std::u16string> sets;

private:
    int32_t datatype_;
    std::u16string value_;
    std::u16string list_;
};

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// The user's side: its own connection, a window that can own the clipboard, and the keys and
// clicks of the X test extension. The editor's window lies at (kLeft, kTop) of the root.
constexpr int kLeft = 100, kTop = 80;

class User {
public:
    explicit User(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (d_ != nullptr) window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    }
    ~User() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool Ok() const { return d_ != nullptr; }
    void Click(int x, int y) {
        XTestFakeMotionEvent(d_, -1, kLeft + x, kTop + y, CurrentTime);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        Settle();
    }
    void Key(KeySym sym, KeySym modifier = 0) {
        if (modifier != 0) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, modifier), True, CurrentTime);
        KeyCode code = XKeysymToKeycode(d_, sym);
        if (code == 0) code = Remap(sym);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        if (modifier != 0) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, modifier), False, CurrentTime);
        Settle();
    }
    // Owns the clipboard with `utf8` and answers requests for it while `serve` runs.
    void OwnClipboard(const std::string& utf8) {
        clipboard_ = utf8;
        XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(d_, False);
    }
    void Serve(std::chrono::milliseconds how_long) {
        const auto end = std::chrono::steady_clock::now() + how_long;
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(d_) > 0) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clipboard_.data()),
                                static_cast<int>(clipboard_.size()));
                XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
                XSync(d_, False);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    // Gives a key symbol the server's keyboard has no key for to a spare key code, as a user's
    // layout with that letter would.
    KeyCode Remap(KeySym sym) {
        int min = 0, max = 0;
        XDisplayKeycodes(d_, &min, &max);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(min), max - min + 1, &per);
        KeyCode spare = 0;
        for (int code = max; code >= min && spare == 0; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
            if (empty) spare = static_cast<KeyCode>(code);
        }
        XFree(map);
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(d_, spare, 2, syms, 1);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the editor hears of the new layout
        return spare;
    }
    void Settle() {
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }

    Display* d_;
    ::Window window_ = 0;
    std::string clipboard_;
};

class X11Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_.Running()) GTEST_SKIP() << "no Xvfb";
        XSetErrorHandler(&ignore_x_errors);
        ::setenv("DISPLAY", x_.Display().c_str(), 1);
        host_ = XOpenDisplay(x_.Display().c_str());
        ASSERT_NE(host_, nullptr);
        parent_ = tl_test::MapHostWindow(host_, kLeft, kTop, 400, 300);
        screen_ = X11Screen::OpenChildOf(parent_, 400, 300);
        ASSERT_NE(screen_, nullptr);
        view_ = std::make_unique<CTessaLoomViewVST>();
        panel_ = new CMyView(nullptr);
        view_->AddOwnedChild(panel_);
    }
    void TearDown() override {
        CloseEditor();
        if (host_ != nullptr) XCloseDisplay(host_);
    }
    void OpenEditor() {
        view_->SetRect(RECT{0, 0, 400, 300});
        view_->SetParentWindow(&screen_->Root());
        view_->Attach();
        screen_->Pump();
    }
    // As the plug-in's editor closes: the tree first, then the X connection.
    void CloseEditor() {
        if (view_ != nullptr) {
            view_->Detach();
            view_->DeleteOwnedChildren();
            view_.reset();
        }
        screen_.reset();
    }
    // Runs the user's steps on a thread of their own while the editor is pumped as a host's
    // idle does.
    void Play(const std::function<void(User&)>& steps) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            User u(x_.Display());
            if (u.Ok()) steps(u);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            screen_->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        user.join();
        for (int i = 0; i < 5; ++i) screen_->Pump();
    }
    template <typename T>
    T* Add(T* v, const RECT& r) {
        v->SetRect(r);
        panel_->AddOwnedChild(v);
        return v;
    }

    tl_test::Xvfb x_;
    Display* host_ = nullptr;
    ::Window parent_ = 0;
    std::unique_ptr<X11Screen> screen_;
    std::unique_ptr<CTessaLoomViewVST> view_;
    CMyView* panel_ = nullptr;
};

TEST_F(X11Widgets, TypedKeysAndAPasteReachTheParameterOnTab) {
    Parameter p(1, u"");
    auto* edit = Add(new CMyEdit(1), RECT{10, 10, 200, 30});
    auto* next = Add(new CMyEdit(1), RECT{10, 50, 200, 70});
    edit->SetTabOrder(0);
    next->SetTabOrder(1);
    edit->SetParameter(&p);
    OpenEditor();
    Play([](User& u) {
        u.Click(30, 20);
        u.Key(XK_a);
        u.Key(XK_b);
        u.Key(XK_eacute);
        u.OwnClipboard("x\xC3\xBCz");
        u.Key(XK_v, XK_Control_L);
        u.Serve(std::chrono::milliseconds(400));
        u.Key(XK_Tab);
    });
    EXPECT_EQ(p.sets, (std::vector<std::u16string>{u"ab\u00E9x\u00FCz"}));
    EXPECT_EQ(edit->GetWindowText(), u"ab\u00E9x\u00FCz");
}

TEST_F(X11Widgets, AClickAndAKeyChooseInTheDropDown) {
    Parameter p(0, u"0", u"Off=0,On=5,Loud=9");
    auto* combo = Add(new CMyCombobox(RECT{10, 10, 150, 30}), RECT{10, 10, 150, 30});
    combo->SetParameter(&p);
    OpenEditor();
    Play([](User& u) {
        u.Click(40, 20);  // drops the list
        u.Key(XK_Down);
        u.Key(XK_Return);
    });
    EXPECT_EQ(p.sets, (std::vector<std::u16string>{u"5"}));
    EXPECT_FALSE(combo->GetDroppedState());
}

TEST_F(X11Widgets, TheEditorClosesWhileAnInPlaceEditorOrADroppedListIsOpen) {
    struct Case {
        const char* what;
        bool list;
    };
    for (const Case c : {Case{"an in-place edit", false}, Case{"an in-place list, dropped", true}}) {
        SCOPED_TRACE(c.what);
        variable<std::u16string, MetaData_filename> text(u"old");
        variable<int16_t, MetaData_enum> choice;
        choice.SetEnumList(u"A,B,C");
        CMyTextLabel2* field = c.list ? new CMyListEntry : new CMyTextLabel2;
        ASSERT_TRUE(c.list ? field->FindControl(u"List")->Attach(&choice)
                           : field->FindControl(u"Text")->Attach(&text));
        Add(field, RECT{20, 20, 150, 40});
        OpenEditor();
        Play([](User& u) {
            u.Click(40, 30);
            u.Key(XK_b);
        });
        bool open = false;
        std::unique_ptr<it_visual_ob> it(panel_->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            open = open || dynamic_cast<CMyEdit2*>(it->Current()) != nullptr ||
                   dynamic_cast<CMyComboBox2*>(it->Current()) != nullptr;
        EXPECT_TRUE(open);
        CloseEditor();                       // the address sanitizer watches what follows
        EXPECT_EQ(text.GetValue(), u"old");  // closing is no commit
        screen_ = X11Screen::OpenChildOf(parent_, 400, 300);
        ASSERT_NE(screen_, nullptr);
        view_ = std::make_unique<CTessaLoomViewVST>();
        panel_ = new CMyView(nullptr);
        view_->AddOwnedChild(panel_);
    }
}

}  // namespace
