// The preview holder: idle objects cost nothing; a recorded graph is torn down
// in order, downstream filters first.
#include "preview/camera_show.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camlib/camera_device.h"

namespace quillon {
namespace {

using namespace platform;
using Log = std::vector<std::string>;

// A counted object that logs its calls and its final release.
template <class Base>
struct Logged : Base {
    // The creator holds the first reference (refs starts at 1), so ComPtr::Attach takes it over
    // without an AddRef. The final Release logs "release <name>" and deletes the object, so the
    // log records the order of destruction.
    Logged(Log& l, std::string n) : log(l), name(std::move(n)) {}
    // Refuses every interface and nulls the output, so the code under test can only reach other
    // interfaces where a subclass answers for them.
    HRESULT QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        const uint32_t left = --refs;
        if (left == 0) {
            log.push_back("release " + name);
            delete this;
        }
        return left;
    }
    Log& log;
    std::string name;
    uint32_t refs = 1;
};

struct Filter;
struct Pin : Logged<IPin> {
    Pin(Log& l, std::string n, PIN_DIRECTION d) : Logged(l, std::move(n)), dir(d) {}
    // Returns the peer with a reference added, or null and E_FAIL when the pin is unconnected; the
    // caller must release what it gets.
    HRESULT ConnectedTo(IPin** out) override {
        *out = peer;
        if (!peer) return E_FAIL;
        peer->AddRef();
        return S_OK;
    }
    // Defined after Filter, because adding a reference to the owner needs the complete Filter
    // type.
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    IPin* peer = nullptr;
    Filter* owner = nullptr;
    PIN_DIRECTION dir;
};

struct PinList : Logged<IEnumPins> {
    using Logged::Logged;
    // Hands out one pin per call with an added reference, whatever count is asked for, and returns
    // S_FALSE once the list is used up.
    HRESULT Next(uint32_t, IPin** out, uint32_t* fetched) override {
        if (at >= pins.size()) return S_FALSE;
        *out = pins[at++];
        (*out)->AddRef();
        *fetched = 1;
        return S_OK;
    }
    HRESULT Reset() override {
        at = 0;
        return S_OK;
    }
    std::vector<IPin*> pins;
    size_t at = 0;
};

struct Filter : Logged<IBaseFilter> {
    using Logged::Logged;
    HRESULT EnumPins(IEnumPins** out) override {
        // Each call makes a fresh enumerator named "<filter> pins", so the log shows when the code
        // under test releases it.
        auto* list = new PinList(log, name + " pins");
        list->pins = pins;
        *out = list;
        return S_OK;
    }
    std::vector<IPin*> pins;
};

HRESULT Pin::QueryPinInfo(PIN_INFO* info) {
    info->pFilter = owner;
    owner->AddRef();
    info->dir = dir;
    return S_OK;
}

struct Control : Logged<IMediaControl> {
    using Logged::Logged;
    // Logs the stop and returns result, which a test can set to make Stop fail.
    HRESULT Stop() override {
        log.push_back("stop graph");
        return result;
    }
    HRESULT result = S_OK;
};

struct Graph : Logged<IGraphBuilder> {
    Graph(Log& l, Control* c) : Logged(l, "graph"), control(c) {}
    // Only IID_IMediaControl is answered, with an added reference to the shared Control; the test
    // keeps its own reference and releases it at the end.
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IMediaControl) {
            control->AddRef();
            *out = static_cast<IMediaControl*>(control);
            return S_OK;
        }
        return Logged::QueryInterface(iid, out);
    }
    // Disconnect and RemoveFilter only log, so the expected log spells out the teardown order.
    HRESULT Disconnect(IPin* p) override {
        log.push_back("disconnect " + static_cast<Pin*>(p)->name);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* f) override {
        log.push_back("remove " + static_cast<Filter*>(f)->name);
        return S_OK;
    }
    Control* control;
};

struct Grabber : Logged<ISampleGrabber> {
    using Logged::Logged;
    // Logs whether a callback object or null was set, together with the callback kind.
    HRESULT SetCallback(ISampleGrabberCB* cb, int32_t which) override {
        log.push_back("set callback " + std::string(cb ? "x" : "null") + " " +
                      std::to_string(which));
        return S_OK;
    }
};

struct Window : Logged<IVideoWindow> {
    using Logged::Logged;
    HRESULT put_Owner(intptr_t o) override {
        log.push_back("owner " + std::to_string(o));
        return S_OK;
    }
    HRESULT put_Visible(int32_t v) override {
        log.push_back("visible " + std::to_string(v));
        return S_OK;
    }
};

// Stop on an object with nothing built still returns 1.
TEST(CameraShowHolder, FreshObjectStopsAndDiesWithoutCalls) {
    Log log;
    {
        CameraShow show;
        EXPECT_EQ(show.Stop(), 1);
    }
    CameraDevice device(nullptr);  // its destruction creates, stops and drops one
    EXPECT_TRUE(log.empty());
}

// The holder and its snapshot buffer answer for their callback interface and IUnknown with
// themselves. Any other interface leaves the output untouched, and a null output gives E_POINTER.
TEST(CameraShowHolder, InterfaceRules) {
    CameraShow show;
    for (ISampleGrabberCB* obj : {static_cast<ISampleGrabberCB*>(&show),
                                  static_cast<ISampleGrabberCB*>(&show.snapshotBuffer)}) {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(obj->QueryInterface(IID_ISampleGrabberCB, &out), S_OK);
        EXPECT_EQ(out, obj);
        out = nullptr;
        EXPECT_EQ(obj->QueryInterface(IID_IUnknown, &out), S_OK);
        EXPECT_EQ(out, obj);
        out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(obj->QueryInterface(IID_IMediaControl, &out), E_NOINTERFACE);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
        EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        // The counts are fixed, not counted: AddRef always gives 1 and Release 2, however often
        // they are called, so releasing never destroys the object.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(obj->AddRef(), 1u);
            EXPECT_EQ(obj->Release(), 2u);
            EXPECT_EQ(obj->Release(), 2u);
        }
    }
}

// Arming lasts until a callback is present. The first buffer with a callback delivers its 4 bytes
// and disarms; the next buffer is dropped.
TEST(CameraShowHolder, SnapshotDeliversOneBufferPerArming) {
    CStillSnapshotBuffer snap;
    int delivered = 0;
    uint8_t frame[4] = {};
    EXPECT_EQ(snap.BufferCB(0, frame, 4), S_OK);  // no callback, not armed
    snap.armed = true;
    EXPECT_EQ(snap.BufferCB(0, frame, 4), S_OK);  // armed, no callback: stays armed
    EXPECT_TRUE(snap.armed);
    snap.snapshotCallback = [&](uint8_t*, int32_t len) { delivered += len; };
    EXPECT_EQ(snap.BufferCB(0, frame, 4), S_OK);
    EXPECT_EQ(snap.BufferCB(0, frame, 4), S_OK);
    EXPECT_EQ(delivered, 4);
    EXPECT_FALSE(snap.armed);
    EXPECT_EQ(snap.SampleCB(0, nullptr), E_NOTIMPL);
}

// Traced from the expected log: the graph is stopped, render is reached through capture.out's
// peer, and both pin ends are disconnected before render is removed. The stored interfaces are
// then released in a fixed order, with the grabber callback cleared and the window unowned and
// hidden before they go. The capture filter goes last.
TEST(CameraShowHolder, TearDownRemovesDownstreamFirstThenReleasesInOrder) {
    Log log;
    // capture -> (out) ==> (in) render
    auto* capture = new Filter(log, "capture");
    auto* render = new Filter(log, "render");
    auto* out = new Pin(log, "capture.out", PINDIR_OUTPUT);
    auto* in = new Pin(log, "render.in", PINDIR_INPUT);
    out->owner = capture;
    in->owner = render;
    out->peer = in;
    in->peer = out;
    capture->pins = {out};
    render->pins = {in};
    auto* control = new Control(log, "control");
    {
        CameraShow show;
        show.captureFilter = ComPtr<IBaseFilter>::Attach(capture);
        show.further1 = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "f1"));
        show.further2 = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "f2"));
        show.further3 = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "f3"));
        show.sampleGrabber = ComPtr<ISampleGrabber>::Attach(new Grabber(log, "grabber"));
        show.graph = ComPtr<IGraphBuilder>::Attach(new Graph(log, control));
        show.afterGraph = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "afterGraph"));
        show.videoWindow = ComPtr<IVideoWindow>::Attach(new Window(log, "window"));
        show.last1 = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "l1"));
        show.last3 = ComPtr<IUnknown>::Attach(new Logged<IUnknown>(log, "l3"));
        show.running = show.graphBuilt = show.active = 1;
        log.push_back("-- destroy");
    }
    // The test still holds the Control's first reference; the graph's query reference was released
    // in the teardown, so this release logs "release control" last.
    control->Release();
    // Pins and the render filter are the test's own; the graph walk released what it took.
    EXPECT_EQ(render->refs, 1u);
    EXPECT_EQ(in->refs, 1u);
    EXPECT_EQ(out->refs, 1u);
    const Log expect = {"-- destroy",
                        "stop graph",
                        "release render pins",
                        "disconnect render.in",
                        "disconnect capture.out",
                        "remove render",
                        "release capture pins",
                        "release f2",
                        "release f1",
                        "release f3",
                        "set callback null 1",
                        "release grabber",
                        "owner 0",
                        "visible 0",
                        "release window",
                        "release graph",
                        "release afterGraph",
                        "release l3",
                        "release l1",
                        "release capture",
                        "release control"};
    EXPECT_EQ(log, expect);
    render->Release();
    in->Release();
    out->Release();
}

// A failing stop still returns 1 and clears graphBuilt and active, but running keeps its value.
TEST(CameraShowHolder, FailedStopLeavesRunningButStillTearsDown) {
    Log log;
    auto* control = new Control(log, "control");
    control->result = E_FAIL;
    CameraShow show;
    show.graph = ComPtr<IGraphBuilder>::Attach(new Graph(log, control));
    show.running = show.graphBuilt = show.active = 1;
    EXPECT_EQ(show.Stop(), 1);
    EXPECT_EQ(show.running, 1u);
    EXPECT_EQ(show.graphBuilt, 0u);
    EXPECT_EQ(show.active, 0u);
    show.running = 0;
    control->Release();
}

}  // namespace
}  // namespace quillon
