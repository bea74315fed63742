/*
 * Presents the real cameras through COM-style objects: a device enumerator lists the capture nodes
 * afresh, a moniker list hands out one moniker per node, and binding a moniker opens and locks the
 * node and wraps it in a filter whose KS property calls become UVC extension-unit queries. The
 * unit appears as a single topology node, and its node instance answers only a support request, by
 * probing the unit. Every object is reference counted and shares the backend's Context: its system
 * calls, unit profile, notes, held nodes and per-node query start times. Every query on a node
 * passes through the hung-query check before it reaches the driver.
 */
#include "platform/linux/uvc_objects.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/ks.h"

namespace platform::uvc {

namespace {

// Both request kinds carry the topology flag because the property is addressed to a node;
// KsProperty accepts exactly these two flag values and no other combination.
constexpr uint32_t kGetRequest = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr uint32_t kSetRequest = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;

// Reference counting shared by every object below: one reference for the
// creator, deleted when the last one goes.
template <class... Interfaces>
class Counted : public Interfaces... {
  public:
    uint32_t AddRef() override { return refs_.Add(); }
    // Deletes the object on the drop that leaves zero; the count returned is the one taken before
    // the delete, so nothing touches the object afterwards.
    uint32_t Release() override {
        const uint32_t left = refs_.Drop();
        if (left == 0) delete this;
        return left;
    }

  protected:
    // Virtual so the delete in Release destroys the most derived object.
    virtual ~Counted() = default;

    template <class I>
    static HRESULT Give(I* self, void** out) {
        self->AddRef();
        *out = self;
        return S_OK;
    }

  private:
    RefCount refs_;
};

// Accepts only a property block exactly the size of a node request; any other length, or null,
// yields null, and callers then answer E_INVALIDARG.
const KSP_NODE* AsNodeRequest(const KSPROPERTY* property, uint32_t propertyLength) {
    if (!property || propertyLength != sizeof(KSP_NODE)) return nullptr;
    // The header is the first member of the node request the caller built.
    return reinterpret_cast<const KSP_NODE*>(property);
}

// A control transfer takes about a millisecond; one still going after this
// long is one the camera will not answer.
constexpr int64_t kHungQueryMs = 500;

// Example: a steady-clock reading of 0 ms is returned as 1, which QueryUnlessHung can tell apart
// from an idle node.
int64_t NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + 1;  // never 0
}

// QueryUnit, unless the node's query in progress is hung: then the camera is
// not answering, and this query fails at once (ETIMEDOUT) rather than wait
// behind it in the driver and reach the camera after its caller gave up.
HRESULT QueryUnlessHung(std::atomic<int64_t>& start, SystemCalls& sys, int fd, uint8_t unit,
                        uint8_t selector, uint8_t query, std::span<uint8_t> data) {
    // Example: a query began at 10000 and is still running. A new query at 10600 sees 600 ≥ 500
    // and fails with ETIMEDOUT without reaching the driver, while one at 10300 goes ahead.
    const int64_t now = NowMs();
    const int64_t began = start.load(std::memory_order_relaxed);
    if (began != 0 && now - began >= kHungQueryMs) return StatusFromErrno(ETIMEDOUT);
    // Stamped before the ioctl and cleared after it returns, whatever the result, so the value is
    // nonzero only while a query is in the driver.
    start.store(now, std::memory_order_relaxed);
    const HRESULT hr = QueryUnit(sys, fd, unit, selector, query, data);
    start.store(0, std::memory_order_relaxed);
    return hr;
}

// Formats the status as its message followed by eight hex digits; the low 16 bits of the status
// are taken as the errno whose message leads.
std::string StatusText(HRESULT status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(status));
    const int error = static_cast<int>(static_cast<uint32_t>(status) & 0xFFFF);
    return std::generic_category().message(error) + " (" + code + ")";
}

// The capture filter of one camera: holds the open, locked device node for as
// long as anyone holds the filter or one of its node instances.
class Filter final : public Counted<IBaseFilter, IKsControl, IKsTopologyInfo> {
  public:
    // The query-start atomic comes from the shared per-node table, so filters bound separately to
    // one node watch the same start time.
    Filter(std::shared_ptr<Context> context, std::shared_ptr<const CaptureNode> node,
           std::shared_ptr<const UniqueFd> fd)
        : context_(std::move(context)),
          node_(std::move(node)),
          fd_(std::move(fd)),
          queryStart_(context_->queryStarts.ForNode(node_->devNode)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The control interface first: the library asks for it once per request.
        if (iid == IID_IKsControl) return Give<IKsControl>(this, out);
        // IUnknown is answered through IBaseFilter, so every request for the object's identity
        // returns the same pointer.
        if (iid == IID_IUnknown || iid == IID_IBaseFilter) return Give<IBaseFilter>(this, out);
        if (iid == IID_IKsTopologyInfo) return Give<IKsTopologyInfo>(this, out);
        return E_NOINTERFACE;
    }

    // A GET or SET of one of the unit's controls: one query at the control's length.
    HRESULT KsProperty(KSPROPERTY* property, uint32_t propertyLength, void* data,
                       uint32_t dataLength, uint32_t* bytesReturned) override {
        // Cleared first so every failure path reports zero bytes.
        if (bytesReturned) *bytesReturned = 0;
        const KSP_NODE* request = AsNodeRequest(property, propertyLength);
        if (!request) return E_INVALIDARG;
        const uint32_t flags = request->Property.Flags;
        // Flags must be exactly GET or SET with the topology bit; a support request or any extra
        // bit is refused here, and support requests go to the node instance instead.
        if (flags != kGetRequest && flags != kSetRequest) return E_INVALIDARG;
        const bool set = flags == kSetRequest;
        // A request for another node id or another property set is not for the library's unit, so
        // it is reported as a missing control, as the driver reports ENOENT.
        if (!ServesUnit(*request)) return kNoSuchControl;
        const UnitControl* control = context_->profile.Find(request->Property.Id);
        if (!control) return kNoSuchControl;
        // The caller's buffer must match the control's fixed length exactly, and a SET on a
        // read-only control is refused before the driver is asked.
        if ((set && !control->settable) || dataLength != control->length) return E_INVALIDARG;
        // Checked after the length, so a null buffer with the wrong length reports E_INVALIDARG.
        if (!data) return E_POINTER;
        // The driver knows only the controls the unit declares; asking it for
        // another would fail the same way, so it is not asked.
        if (!node_->unit->Declares(control->selector)) return kNoSuchControl;
        // The span is exactly the control's length, already checked equal to dataLength, so the
        // driver reads or writes only within the caller's buffer.
        const HRESULT hr = QueryUnlessHung(
            *queryStart_, *context_->sys, fd_->Get(), node_->unit->unitId,
            static_cast<uint8_t>(control->selector), set ? UVC_SET_CUR : UVC_GET_CUR,
            std::span(static_cast<uint8_t*>(data), control->length));
        // Only a successful GET reports bytes; a SET sends nothing back.
        if (hr == S_OK && !set && bytesReturned) *bytesReturned = control->length;
        return hr;
    }

    // There is one topology node when the camera has the library's unit and none otherwise;
    // HasNode gives that node the id kUnitNode.
    HRESULT get_NumNodes(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = node_->unit ? 1 : 0;
        return S_OK;
    }

    HRESULT get_NodeType(uint32_t node, GUID* type) override {
        if (!type) return E_POINTER;
        // Only the unit's node exists; any other id is an invalid argument.
        if (!HasNode(node)) return E_INVALIDARG;
        *type = KSNODETYPE_DEV_SPECIFIC;
        return S_OK;
    }

    HRESULT CreateNodeInstance(uint32_t node, const IID& iid, void** out) override;

    // Whether the unit is one the library can use: it declares every control
    // the library needs and the driver answers for it.
    HRESULT ProbeUnit() {
        const ExtensionUnit& unit = *node_->unit;
        std::string missing;
        // The first required control, in profile order, is the one the driver is asked about.
        const UnitControl* first = nullptr;
        for (const UnitControl& c : context_->profile.controls) {
            if (!c.required) continue;
            if (!first) first = &c;
            // Missing selectors build a comma list. Example: if selectors 2 and 5 are undeclared,
            // the note ends "lacks controls 2, 5".
            if (!unit.Declares(c.selector))
                missing += (missing.empty() ? "" : ", ") + std::to_string(c.selector);
        }
        if (!missing.empty()) {
            context_->notes.Add(DescribeNode(*node_) +
                                ": its vendor extension unit lacks controls " + missing);
            // A unit that lacks required controls is never sent a query.
            return kNoSuchControl;
        }
        // A profile with no required control passes without asking the driver.
        if (!first) return S_OK;
        // GET_INFO returns one byte of capability flags; only whether the driver answers matters,
        // not the value.
        uint8_t info = 0;
        const HRESULT hr = QueryUnlessHung(*queryStart_, *context_->sys, fd_->Get(), unit.unitId,
                                           static_cast<uint8_t>(first->selector), UVC_GET_INFO,
                                           std::span(&info, 1));
        if (hr != S_OK)
            context_->notes.Add(
                DescribeNode(*node_) +
                ": the driver does not answer for its vendor extension unit: " + StatusText(hr));
        return hr;
    }

    // Without a unit there are no node ids at all, so even kUnitNode is refused.
    bool HasNode(uint32_t node) const { return node_->unit && node == kUnitNode; }

    // Both the node id and the property set must match, and the set comparison checks all 16
    // bytes.
    bool ServesUnit(const KSP_NODE& request) const {
        return HasNode(request.NodeId) && request.Property.Set == context_->profile.set;
    }

  private:
    std::shared_ptr<Context> context_;
    std::shared_ptr<const CaptureNode> node_;
    std::shared_ptr<const UniqueFd> fd_;
    std::shared_ptr<std::atomic<int64_t>> queryStart_;
};

// The instance of the unit's node: it answers the discovery probe only.
class UnitNodeControl final : public Counted<IKsControl> {
  public:
    explicit UnitNodeControl(Filter* filter) : filter_(filter) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKsControl) return Give<IKsControl>(this, out);
        return E_NOINTERFACE;
    }

    // Answers only requests that carry the support flag; the data buffer is ignored, and the
    // answer is the filter's probe result.
    HRESULT KsProperty(KSPROPERTY* property, uint32_t propertyLength, void*, uint32_t,
                       uint32_t* bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        const KSP_NODE* request = AsNodeRequest(property, propertyLength);
        // Other flag bits may come with SETSUPPORT; only the presence of that bit is tested.
        if (!request || !(request->Property.Flags & KSPROPERTY_TYPE_SETSUPPORT))
            return E_INVALIDARG;
        if (!filter_->ServesUnit(*request)) return kNoSuchControl;
        return filter_->ProbeUnit();
    }

  private:
    ComPtr<Filter> filter_;
};

// Each call creates a new instance, holding one reference owned by the caller.
HRESULT Filter::CreateNodeInstance(uint32_t node, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!HasNode(node)) return E_INVALIDARG;
    if (!(iid == IID_IUnknown) && !(iid == IID_IKsControl)) return E_NOINTERFACE;
    *out = static_cast<IKsControl*>(new UnitNodeControl(this));
    return S_OK;
}

class PropertyBag final : public Counted<IPropertyBag> {
  public:
    explicit PropertyBag(std::shared_ptr<const CaptureNode> node) : node_(std::move(node)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPropertyBag) return Give<IPropertyBag>(this, out);
        return E_NOINTERFACE;
    }

    // Only FriendlyName and DevicePath are served, matched exactly and case-sensitively; any other
    // name gets E_INVALIDARG.
    HRESULT Read(const char16_t* name, VARIANT* value, void*) override {
        if (!name || !value) return E_POINTER;
        const std::u16string_view key(name);
        const std::u16string* text = nullptr;
        if (key == u"FriendlyName") text = &node_->friendlyName;
        if (key == u"DevicePath") text = &node_->devicePath;
        if (!text) return E_INVALIDARG;
        value->vt = VT_BSTR;
        value->bstrVal = *text;
        return S_OK;
    }

  private:
    std::shared_ptr<const CaptureNode> node_;
};

class Moniker final : public Counted<IMoniker> {
  public:
    Moniker(std::shared_ptr<Context> context, std::shared_ptr<const CaptureNode> node)
        : context_(std::move(context)), node_(std::move(node)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IMoniker) return Give<IMoniker>(this, out);
        return E_NOINTERFACE;
    }

    // Every call gives a new property bag over the same shared node description.
    HRESULT BindToStorage(void*, IMoniker*, const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IPropertyBag)) return E_NOINTERFACE;
        *out = static_cast<IPropertyBag*>(new PropertyBag(node_));
        return S_OK;
    }

    // Opens and locks the camera's node; the filter keeps it until its last
    // reference goes. A node another program holds is left to that program.
    HRESULT BindToObject(void*, IMoniker*, const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Checked before the node is opened, so asking for an unsupported interface never opens or
        // locks the camera.
        if (!(iid == IID_IUnknown) && !(iid == IID_IBaseFilter) && !(iid == IID_IKsControl) &&
            !(iid == IID_IKsTopologyInfo))
            return E_NOINTERFACE;
        // Opened read-write with close-on-exec, so programs this process executes do not inherit
        // the descriptor.
        const int fd = context_->sys->Open(node_->devNode, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            context_->notes.Add(OpenFailureNote(node_->devNode, -fd));
            // The open's errno becomes the returned status, and the note keeps it for diagnostics.
            return StatusFromErrno(-fd);
        }
        // Take either locks this descriptor or drops it, closing it, in favour of a descriptor
        // this process already holds for the node.
        std::shared_ptr<const UniqueFd> held =
            context_->held.Take(*context_->sys, node_->devNode, UniqueFd(context_->sys, fd));
        // Null only when the lock is refused and no live descriptor of this process is recorded
        // for the node.
        if (!held) {
            context_->notes.Add(DescribeNode(*node_) + ": in use by another program");
            return StatusFromErrno(EBUSY);
        }
        ComPtr<Filter> filter =
            ComPtr<Filter>::Attach(new Filter(context_, node_, std::move(held)));
        return filter->QueryInterface(iid, out);
    }

  private:
    std::shared_ptr<Context> context_;
    std::shared_ptr<const CaptureNode> node_;
};

class MonikerList final : public Counted<IEnumMoniker> {
  public:
    MonikerList(std::shared_ptr<Context> context, std::vector<CaptureNode> nodes)
        : context_(std::move(context)) {
        // Each node is moved into its own shared description, which every moniker handed out for
        // that node shares.
        for (CaptureNode& n : nodes) nodes_.push_back(std::make_shared<CaptureNode>(std::move(n)));
    }

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IEnumMoniker) return Give<IEnumMoniker>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT Next(uint32_t count, IMoniker** monikers, uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        if (!monikers) return E_POINTER;
        // With a count above one, the caller must take the fetched count, since fewer monikers may
        // come back.
        if (count > 1 && !fetched) return E_INVALIDARG;
        uint32_t n = 0;
        // Each moniker is new and holds one reference owned by the caller. Example: with 3 nodes,
        // next_ at 2 and count 2, one moniker is returned, fetched is 1, and the result is
        // S_FALSE.
        while (n < count && next_ < nodes_.size())
            monikers[n++] = new Moniker(context_, nodes_[next_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    // Only rewinds; the node list stays as it was when the enumerator was created and is not
    // listed again.
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

  private:
    std::shared_ptr<Context> context_;
    std::vector<std::shared_ptr<const CaptureNode>> nodes_;
    size_t next_ = 0;
};

class DeviceEnumerator final : public Counted<ICreateDevEnum> {
  public:
    explicit DeviceEnumerator(std::shared_ptr<Context> context) : context_(std::move(context)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_ICreateDevEnum)
            return Give<ICreateDevEnum>(this, out);
        return E_NOINTERFACE;
    }

    // Lists the cameras afresh on every call; S_FALSE and no enumerator when there are none.
    HRESULT CreateClassEnumerator(const CLSID& category, IEnumMoniker** out, uint32_t) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Any other category is treated as empty, not as an error.
        if (!(category == CLSID_VideoInputDeviceCategory)) return S_FALSE;
        NodeListing listing = ListCaptureNodes(*context_->sys, context_->paths,
                                               ToUsbGuid(context_->profile.set), context_->choice);
        // Each listing replaces the notes, so diagnostics describe the latest listing plus any
        // notes added since by binds and probes.
        context_->notes.Replace(std::move(listing.notes));
        if (listing.cameras.empty()) return S_FALSE;
        *out = new MonikerList(context_, std::move(listing.cameras));
        return S_OK;
    }

  private:
    std::shared_ptr<Context> context_;
};

}  // namespace

// The listing's notes are swapped in whole, and notes from earlier listings are dropped.
void NoteLog::Replace(std::vector<std::string> notes) {
    std::lock_guard<std::mutex> guard(lock_);
    notes_ = std::move(notes);
}

void NoteLog::Add(const std::string& note) {
    std::lock_guard<std::mutex> guard(lock_);
    // Duplicates are dropped, so repeated binds or probes of one camera add their note only once;
    // the scan is linear.
    for (const std::string& n : notes_)
        if (n == note) return;
    notes_.push_back(note);
}

std::string NoteLog::Text() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const std::string& n : notes_) {
        // Puts one note on each line with no trailing newline; an empty log gives an empty string.
        if (!text.empty()) text += '\n';
        text += n;
    }
    return text;
}

std::shared_ptr<const UniqueFd> HeldNodes::Take(SystemCalls& sys, const std::string& devNode,
                                                UniqueFd fd) {
    std::lock_guard<std::mutex> guard(lock_);
    // Locking and recording happen under one mutex, so a second thread refused by the first
    // thread's lock finds the first descriptor already recorded rather than an empty entry.
    const int r = sys.Flock(fd.Get(), LOCK_EX | LOCK_NB);
    if (r == -EWOULDBLOCK) {
        // Refused to this very process too when it holds the node already
        // through another descriptor: that descriptor serves.
        return held_[devNode].lock();
    }
    // Any other failure (a file system without locks) keeps nobody out: the
    // node is used as it was before locks existed.
    auto locked = std::make_shared<const UniqueFd>(std::move(fd));
    // Only a weak reference is kept: when the last owner drops the descriptor, it is closed, its
    // lock is released, and this entry expires.
    held_[devNode] = locked;
    return locked;
}

std::shared_ptr<std::atomic<int64_t>> QueryStarts::ForNode(const std::string& devNode) {
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] inserts an empty entry on first use, which is then filled; later calls for the
    // same node return the same atomic, and entries are never removed.
    std::shared_ptr<std::atomic<int64_t>>& start = starts_[devNode];
    if (!start) start = std::make_shared<std::atomic<int64_t>>(0);
    return start;
}

// Returns the enumerator holding one reference owned by the caller.
ICreateDevEnum* NewDeviceEnumerator(std::shared_ptr<Context> context) {
    return new DeviceEnumerator(std::move(context));
}

HRESULT QueryUnit(SystemCalls& sys, int fd, uint8_t unit, uint8_t selector, uint8_t query,
                  std::span<uint8_t> data) {
    uvc_xu_control_query q{};
    q.unit = unit;
    q.selector = selector;
    q.query = query;
    // The size is cast to 16 bits; the callers here pass a control's uint16_t length or a single
    // byte.
    q.size = static_cast<uint16_t>(data.size());
    q.data = data.data();
    // RetryIoctl repeats the call on EINTR; any other negative result becomes a status carrying
    // its errno, and any non-negative result is S_OK.
    const int r = RetryIoctl(sys, fd, UVCIOC_CTRL_QUERY, &q);
    return r < 0 ? StatusFromErrno(-r) : S_OK;
}

}  // namespace platform::uvc
