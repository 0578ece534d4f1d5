/*
 * Checks how NtWindowProc routes window messages through components, on windows made from a qv4
 * class and on foreign windows it subclasses. Each such window gets a procedure object that acts
 * as its root component. Every message runs through two passes. The preview pass goes to the
 * owner, then to the children with the newest first. The handle pass goes to the owner, then to
 * the children with the oldest first, and stops at the first one that marks the message handled.
 * NtControlMessage, with a sub-code in wParam, identifies the window, hands out its root, and adds
 * or removes children or sets the owner. Sub-codes that carry pointers are refused when posted,
 * sent raw or sent from another thread. Recorders write every pass and notification to a shared
 * log as text lines, so tests compare whole sequences.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "WindowTestSupport.h"
#include "qv4/nt/NtControlMessage.h"
#include "qv4/nt/NtWindowProc.h"
#include "qv4/nt/NtWindowProcedure.h"

namespace qv4 {
namespace {

using test::EventLog;
using test::OwnerRecorder;
using test::Recorder;
using test::kOther;
using test::kPing;

// Control messages carry component pointers in lParam, so the tests cast them here.
LPARAM asParam(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

// Gives the raw pointer that AddChild and RemoveChild expect, while the SPtr in the test keeps the
// object alive.
IComponent* asComponent(const SPtr<Recorder>& recorder) { return recorder.get(); }

using NtWindowProcTest = test::WindowTest;

// Drops the log lines whose text holds NtControlMessage's hex code, so that a test changing
// children inside a handler can compare only the traffic it sent.
std::vector<std::string> withoutControl(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (line.find(test::hex(NtControlMessage)) == std::string::npos)
            result.push_back(line);
    }
    return result;
}

// The owner set at creation first sees WM_CREATE, and never sees WM_NCCREATE in either pass.
TEST_F(NtWindowProcTest, ClassWindowOwnerStartsWithCreate) {
    OwnerRecorder& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NtWindowProc::classWindowProc));
    ASSERT_FALSE(owner.handled.empty());
    EXPECT_EQ(owner.handled.front(), static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(std::count(owner.handled.begin(), owner.handled.end(), WM_NCCREATE), 0);
    EXPECT_EQ(std::count(owner.previewed.begin(), owner.previewed.end(), WM_NCCREATE), 0);
}

// With A added before B, the preview pass runs owner, B, A and the handle pass runs owner, A, B.
TEST_F(NtWindowProcTest, OwnerThenChildrenPreviewAndHandleInTheirOrder) {
    OwnerRecorder& owner = this->owner("owner");
    HWND hwnd = window(&owner);
    SPtr<Recorder> a = recorder("A"), b = recorder("B");
    ASSERT_TRUE(NtWindowProc::addChildComponent(hwnd, a));
    ASSERT_TRUE(NtWindowProc::addChildComponent(hwnd, b));
    log.lines.clear();

    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
    EXPECT_EQ((std::vector<std::string>{"owner preview 8001", "B preview 8001", "A preview 8001",
                                        "owner handle 8001", "A handle 8001", "B handle 8001"}),
              log.lines);

    // Handlers share one record: B sees what A left without handling.
    a->onHandle = [](NtWindowMessage& m) { m.result = 7; };
    // B sees the 7 that A left without marking the message handled, so the sender gets 7 + 1 = 8.
    b->onHandle = [](NtWindowMessage& m) {
        m.result += 1;
        m.handled = true;
    };
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 8);

    // A handling owner ends the chain.
    owner.onHandle = [](NtWindowMessage& m) {
        if (m.message == kOther) {
            m.result = 3;
            m.handled = true;
        }
    };
    log.lines.clear();
    EXPECT_EQ(SendMessageW(hwnd, kOther, 0, 0), 3);
    EXPECT_EQ((std::vector<std::string>{"owner preview 8002", "B preview 8002", "A preview 8002",
                                        "owner handle 8002"}),
              log.lines);
}

// The meddler writes result 99 and handled during preview, yet the sender still gets 0, so preview
// writes don't carry into the handle pass or the answer.
TEST_F(NtWindowProcTest, PreviewChangesAreLost) {
    HWND hwnd = window();
    SPtr<Recorder> a = recorder("A");
    NtWindowProc::addChildComponent(hwnd, a);
    struct Meddler : Recorder {
        using Recorder::Recorder;
        void previewMessage(NtWindowMessage& m) override {
            m.result = 99;
            m.handled = true;
        }
    };
    SPtr<Meddler> meddler = makeObject<Meddler>("M", log);
    NtWindowProc::addChildComponent(hwnd, meddler);
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
}

// A removes B and adds C while it handles a ping. The detach and attach notices come at once, but
// the running dispatch keeps its snapshot, so B still handles that ping. The next ping reaches C,
// which previews first as the newest child.
TEST_F(NtWindowProcTest, ChildrenChangedDuringDispatchWaitForTheNextMessage) {
    HWND hwnd = window();
    SPtr<Recorder> a = recorder("A"), b = recorder("B"), c = recorder("C");
    NtWindowProc::addChildComponent(hwnd, a);
    NtWindowProc::addChildComponent(hwnd, b);
    bool changed = false;
    a->onHandle = [&](NtWindowMessage& m) {
        if (m.message != kPing || changed)
            return;
        changed = true;
        EXPECT_TRUE(NtWindowProc::removeChildComponent(hwnd, b));
        EXPECT_TRUE(NtWindowProc::addChildComponent(hwnd, c));
    };
    log.lines.clear();
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"B preview 8001", "A preview 8001", "A handle 8001",
                                        // the change, dispatched at once
                                        "B detached", "C attached",
                                        // the running dispatch goes on with its snapshot
                                        "B handle 8001"}),
              withoutControl(log.lines));
    log.lines.clear();
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"C preview 8001", "A preview 8001", "A handle 8001", "C handle 8001"}),
              log.lines);
}

// Identify answers IdentityAnswer and GetProcedure answers the root's address. The root yields an
// NtWindow for the same hwnd. Unknown sub-codes answer 0.
TEST_F(NtWindowProcTest, IdentifyAndGetProcedure) {
    HWND hwnd = window();
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::Identify, 0), NtControl::IdentityAnswer);
    SPtr<IComponent> root = NtWindowProc::rootComponent(hwnd);
    ASSERT_TRUE(root);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::GetProcedure, 0), reinterpret_cast<LRESULT>(root.get()));
    auto* window = static_cast<NtWindow*>(root->queryInterface(iid::NtWindow));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->hwnd(), hwnd);
    for (WPARAM unknown : {WPARAM(0), WPARAM(4), WPARAM(9), WPARAM(0x100)})
        EXPECT_EQ(sendControlMessage(hwnd, unknown, 0), 0) << unknown;

    // A component that handles the message first decides the answer.
    SPtr<Recorder> a = recorder("A");
    NtWindowProc::addChildComponent(hwnd, a);
    a->onHandle = [](NtWindowMessage& m) {
        // Children see control messages too, so a child that handles Identify replaces the
        // standard answer with 42.
        if (m.message == NtControlMessage && m.wParam == NtControl::Identify) {
            m.result = 42;
            m.handled = true;
        }
    };
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::Identify, 0), 42);
}

// AddChild with a null pointer answers 0 and sets ERROR_INVALID_ADDRESS. Adding A again answers 1
// and moves it behind B without a second attach notice.
TEST_F(NtWindowProcTest, AddChildMovesAnExistingChildToTheEnd) {
    HWND hwnd = window();
    SPtr<Recorder> a = recorder("A"), b = recorder("B");
    SetLastError(0);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::AddChild, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

    EXPECT_EQ(sendControlMessage(hwnd, NtControl::AddChild, asParam(asComponent(a))), 1);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::AddChild, asParam(asComponent(b))), 1);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::AddChild, asParam(asComponent(a))), 1);
    SPtr<IObjectList> children = NtWindowProc::rootComponent(hwnd)->children();
    ASSERT_EQ(objectCount(children), 2u);
    EXPECT_EQ(children->at(0).get(), static_cast<Object*>(b.get()));
    EXPECT_EQ(children->at(1).get(), static_cast<Object*>(a.get()));
    EXPECT_EQ(a->attachedWindows, (std::vector<HWND>{hwnd}));

    // A component with another living parent is refused.
    HWND other = window();
    // A still has a live parent, so another window refuses it and A's parent stays the first root.
    EXPECT_EQ(sendControlMessage(other, NtControl::AddChild, asParam(asComponent(a))), 0);
    EXPECT_EQ(a->parent().get(), NtWindowProc::rootComponent(hwnd).get());
}

// A null pointer fails with ERROR_INVALID_ADDRESS. Removing A clears its parent and window and
// notifies it once. Removing it again answers 0.
TEST_F(NtWindowProcTest, RemoveChildDetaches) {
    HWND hwnd = window();
    SPtr<Recorder> a = recorder("A");
    NtWindowProc::addChildComponent(hwnd, a);
    SetLastError(0);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::RemoveChild, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::RemoveChild, asParam(asComponent(a))), 1);
    EXPECT_FALSE(a->parent());
    EXPECT_EQ(a->detachedWindows, (std::vector<HWND>{hwnd}));
    EXPECT_EQ(a->window().hwnd(), nullptr);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::RemoveChild, asParam(asComponent(a))), 0);
}

// SetOwner answers 0 and changes nothing while an owner is set. SetOwner with 0 clears the owner
// and answers 1, after which a new owner can be set.
TEST_F(NtWindowProcTest, SetOwnerKeepsTheFirstUntilCleared) {
    OwnerRecorder& first = owner("first");
    OwnerRecorder& second = owner("second");
    HWND hwnd = window(&first);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::SetOwner, asParam(static_cast<INtWindowComponent*>(&second))), 0);
    log.lines.clear();
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"first preview 8001", "first handle 8001"}), log.lines);

    EXPECT_EQ(sendControlMessage(hwnd, NtControl::SetOwner, 0), 1);
    EXPECT_TRUE(NtWindowProc::setOwnerComponent(hwnd, &second));
    log.lines.clear();
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"second preview 8001", "second handle 8001"}), log.lines);
}

// Pointer sub-codes that are posted reach no component at all, so the log stays empty, A is not
// added and the watcher keeps its parent. PreTranslate with a value that is not a MSG is refused
// too.
TEST_F(NtWindowProcTest, PointerSubCodesFromOutsideAreRefusedUnseen) {
    OwnerRecorder& owner = this->owner("owner");
    HWND hwnd = window();
    SPtr<Recorder> watcher = recorder("W"), a = recorder("A");
    NtWindowProc::addChildComponent(hwnd, watcher);
    log.lines.clear();

    PostMessageW(hwnd, NtControlMessage, NtControl::AddChild, asParam(asComponent(a)));
    PostMessageW(hwnd, NtControlMessage, NtControl::SetOwner, asParam(static_cast<INtWindowComponent*>(&owner)));
    PostMessageW(hwnd, NtControlMessage, NtControl::RemoveChild, asParam(asComponent(watcher)));
    PostMessageW(hwnd, NtControlMessage, NtControl::PreTranslate, 0x1234);  // not a MSG
    test::drainMessages();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(a->parent());
    EXPECT_TRUE(watcher->parent());

    // Sent directly instead of through sendControlMessage: refused as well.
    EXPECT_EQ(SendMessageW(hwnd, NtControlMessage, NtControl::GetProcedure, 0), 0);
    EXPECT_EQ(SendMessageW(hwnd, NtControlMessage, NtControl::SetOwner, asParam(&owner)), 0);

    // From another thread: identify is answered, pointers are not given out.
    std::atomic<bool> done{false};
    LRESULT identity = 0, procedure = -1, procedureViaHelper = -1;
    // Identify is answered across threads, but GetProcedure gives 0 both raw and through
    // sendControlMessage.
    std::thread sender([&] {
        identity = SendMessageW(hwnd, NtControlMessage, NtControl::Identify, 0);
        procedure = SendMessageW(hwnd, NtControlMessage, NtControl::GetProcedure, 0);
        procedureViaHelper = sendControlMessage(hwnd, NtControl::GetProcedure, 0);
        done = true;
    });
    // A message sent from another thread is delivered only while this thread retrieves messages,
    // so the loop pumps until the sender is done.
    while (!done) {
        test::drainMessages();
        Sleep(1);
    }
    sender.join();
    EXPECT_EQ(identity, NtControl::IdentityAnswer);
    EXPECT_EQ(procedure, 0);
    EXPECT_EQ(procedureViaHelper, 0);

    // The posted and raw SetOwner calls were refused, so the owner recorder never receives the
    // ping.
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_TRUE(owner.handled.empty());
}

// Attaching swaps in subclassWindowProc and keeps the old procedure. It probes the window once
// with Identify, and the old procedure records that probe. A second attach reuses the same
// procedure and sends no second probe.
TEST_F(NtWindowProcTest, ForeignWindowIsSubclassedOnce) {
    HWND hwnd = foreign();
    auto previous = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    ASSERT_TRUE(NtWindowProc::attach(hwnd));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&NtWindowProc::subclassWindowProc));
    NtWindowProc::NtWindowProcedure* procedure = NtWindowProc::findProcedure(hwnd);
    ASSERT_TRUE(procedure);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(procedure->previousProc()), previous);
    EXPECT_EQ(test::foreignReceived, (std::vector<UINT>{NtControlMessage}));  // the identify probe

    EXPECT_TRUE(NtWindowProc::attach(hwnd));
    EXPECT_EQ(NtWindowProc::findProcedure(hwnd), procedure);
    EXPECT_EQ(test::foreignReceived.size(), 1u);

    // Unhandled messages reach the window's own procedure; control messages never do.
    SendMessageW(hwnd, kPing, 0, 0);
    EXPECT_EQ(sendControlMessage(hwnd, NtControl::Identify, 0), NtControl::IdentityAnswer);
    EXPECT_EQ(sendControlMessage(hwnd, 9, 0), 0);
    EXPECT_EQ(test::foreignReceived, (std::vector<UINT>{NtControlMessage, kPing}));

    SPtr<IComponent> root = NtWindowProc::rootComponent(hwnd);
    EXPECT_EQ(root.get(), static_cast<IComponent*>(procedure));

    SPtr<Recorder> a = recorder("A");
    ASSERT_TRUE(NtWindowProc::addChildComponent(hwnd, a));
    EXPECT_EQ(a->window().hwnd(), hwnd);
    // A child that handles kOther keeps it from the old procedure, so the last message that
    // procedure received is still kPing.
    a->onHandle = [](NtWindowMessage& m) { m.handled = m.message == kOther; };
    SendMessageW(hwnd, kOther, 0, 0);
    EXPECT_EQ(test::foreignReceived.back(), kPing);
}

// addChildComponent, rootComponent and setOwnerComponent each attach a foreign window that is not
// attached yet.
TEST_F(NtWindowProcTest, ForeignWindowIsAttachedOnDemand) {
    HWND first = foreign(), second = foreign();
    SPtr<Recorder> a = recorder("A");
    EXPECT_TRUE(NtWindowProc::addChildComponent(first, a));
    EXPECT_EQ(a->window().hwnd(), first);
    SPtr<IComponent> root = NtWindowProc::rootComponent(second);
    ASSERT_TRUE(root);
    EXPECT_EQ(root.get(), static_cast<IComponent*>(NtWindowProc::findProcedure(second)));
    OwnerRecorder& owner = this->owner("owner");
    EXPECT_TRUE(NtWindowProc::setOwnerComponent(foreign(), &owner));
}

TEST_F(NtWindowProcTest, WindowUsingTheMessageForItselfIsLeftAlone) {
    // Here the foreign procedure answers the control message with 7 instead of IdentityAnswer, so
    // attach fails with ERROR_NOT_SUPPORTED and installs no procedure.
    test::foreignControlAnswer = 7;
    HWND hwnd = foreign();
    SetLastError(0);
    EXPECT_FALSE(NtWindowProc::attach(hwnd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(NtWindowProc::findProcedure(hwnd));
    // Its answers are never taken for pointers.
    EXPECT_FALSE(NtWindowProc::rootComponent(hwnd));
    OwnerRecorder& owner = this->owner("owner");
    EXPECT_FALSE(NtWindowProc::setOwnerComponent(hwnd, &owner));
    EXPECT_FALSE(NtWindowProc::attach(nullptr));
}

// detach fails on a window that was never attached. After attach, detach puts back the window
// procedure read before attaching.
TEST_F(NtWindowProcTest, DetachRestoresTheWindowsProcedure) {
    HWND hwnd = foreign();
    auto previous = GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    EXPECT_FALSE(NtWindowProc::detach(hwnd));
    ASSERT_TRUE(NtWindowProc::attach(hwnd));
    EXPECT_TRUE(NtWindowProc::detach(hwnd));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), previous);
}

// Run for both a class window and a subclassed one. The owner sends a ping while it handles
// WM_NCDESTROY. That nested ping is dispatched in full, and the clean-up runs once, after the
// outer WM_NCDESTROY: it detaches the children in the order they were added and removes the
// procedure.
TEST_F(NtWindowProcTest, CleanUpRunsOnceAfterTheOutermostNcDestroy) {
    for (bool subclassed : {false, true}) {
        log.lines.clear();
        OwnerRecorder& owner = this->owner("owner");
        HWND hwnd = subclassed ? foreign() : window(&owner);
        if (subclassed)
            NtWindowProc::setOwnerComponent(hwnd, &owner);
        owner.onHandle = [&](NtWindowMessage& m) {
            if (m.message == WM_NCDESTROY)
                SendMessageW(hwnd, kPing, 0, 0);
        };
        SPtr<Recorder> kept = recorder("K");
        NtWindowProc::addChildComponent(hwnd, kept);
        // Only the window's child list holds L, so the clean-up both detaches it and destroys it.
        NtWindowProc::addChildComponent(hwnd, recorder("L"));  // held by the window alone
        log.lines.clear();

        DestroyWindow(hwnd);
        EXPECT_EQ((std::vector<std::string>{"owner preview 8001", "L preview 8001", "K preview 8001", "owner handle 8001",
                                            "K handle 8001", "L handle 8001", "K detached", "L detached",
                                            "L destroyed"}),
                  log.lines)
            << subclassed;
        EXPECT_EQ(kept->detachedWindows, (std::vector<HWND>{hwnd}));
        EXPECT_FALSE(kept->parent());
        EXPECT_FALSE(NtWindowProc::findProcedure(hwnd));
    }
}

// The talker sends a ping from inside its detach notice. The clean-up must still detach it only
// once and still remove the procedure.
TEST_F(NtWindowProcTest, ChildTalkingToTheWindowWhileDetachedCleansUpOnce) {
    HWND hwnd = window();
    SPtr<Recorder> talker = recorder("T");
    talker->onDetached = [hwnd] { SendMessageW(hwnd, kPing, 0, 0); };
    NtWindowProc::addChildComponent(hwnd, talker);
    log.lines.clear();

    DestroyWindow(hwnd);
    EXPECT_EQ(talker->detachedWindows, (std::vector<HWND>{hwnd}));
    EXPECT_FALSE(NtWindowProc::findProcedure(hwnd));
}

// A component with children that is no window.
class Node : public ObjectImpl<LeafComponent> {
public:
    // Gives setParent a parent with a child list but no window behind it.
    SPtr<IObjectList> children() override { return m_list; }

private:
    SPtr<IObjectList> m_list = makeObjectList();
};

// Setting a window's root as parent attaches A to that hwnd. A second window's root is refused
// while that parent lives.
TEST_F(NtWindowProcTest, WindowComponentFollowsItsParent) {
    HWND hwnd = window();
    SPtr<IComponent> root = NtWindowProc::rootComponent(hwnd);
    SPtr<Recorder> a = recorder("A");
    ASSERT_TRUE(a->setParent(root));
    EXPECT_EQ(a->window().hwnd(), hwnd);
    EXPECT_FALSE(a->setParent(NtWindowProc::rootComponent(window())));
    EXPECT_EQ(a->attachedWindows, (std::vector<HWND>{hwnd}));
    ASSERT_TRUE(NtWindowProc::detachComponent(a));
    EXPECT_EQ(a->detachedWindows, (std::vector<HWND>{hwnd}));

    SPtr<Node> node = makeObject<Node>();
    // Node has no window, so joining it gives an attach notice with a null hwnd.
    ASSERT_TRUE(a->setParent(node));
    EXPECT_EQ(a->attachedWindows, (std::vector<HWND>{hwnd, nullptr}));

    // detachComponent(nullptr) fails with ERROR_INVALID_ADDRESS. A component answers as
    // INtWindowComponent but not as NtWindow.
    SetLastError(0);
    EXPECT_FALSE(NtWindowProc::detachComponent(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(a->queryInterface(iid::INtWindowComponent), static_cast<INtWindowComponent*>(a.get()));
    EXPECT_EQ(a->queryInterface(iid::NtWindow), nullptr);
}

// Once the test's SPtr is reset, the window holds the last reference. setParent(nullptr) then
// sends the detach notice before the component is destroyed, and the raw pointer stays usable
// until that call returns.
TEST_F(NtWindowProcTest, WindowComponentDetachingItsLastReferenceFinishesFirst) {
    HWND hwnd = window();
    SPtr<Recorder> a = recorder("A");
    NtWindowProc::addChildComponent(hwnd, a);
    IComponent* raw = a.get();
    a.reset();
    log.lines.clear();
    EXPECT_TRUE(raw->setParent(nullptr));
    EXPECT_EQ((std::vector<std::string>{"A detached", "A destroyed"}), log.lines);
}

}  // namespace
}  // namespace qv4
