/*
 * Implements the COM-style objects the host walks to find and open simulated cameras.
 * DeviceEnumerator filters the roster by the QUILLON_DEVICE choice and hands the result to a
 * MonikerEnum, which fixes each camera's generation at that moment. Each Moniker can give a
 * PropertyBag with the camera's name and path. It can also bind to a Filter, after checking that
 * the camera still has that generation and taking the process's hold on it. The Filter forwards
 * property requests to the camera's Exchange and reports the topology, while its node instances
 * answer only probes. All objects share the Counted reference count and the context's notes, which
 * a listing clears and a bind adds to.
 */
#include "sim/com_objects.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/device_choice.h"
#include "platform/ks.h"
#include "platform/text.h"
#include "sim/status.h"

namespace sim {

using namespace platform;

namespace {

// The answer to binding a camera that another process holds (the system's "busy").
constexpr HRESULT kStatusInUse = static_cast<HRESULT>(0x800700AAu);

// Type of the topology nodes that are not device-specific (terminals, processing units).
constexpr GUID kOtherNodeType{0x7C0A0200, 0x51E1, 0x4A1D, {0x9E, 0x10, 3, 0, 0, 0, 0, 1}};

// Reference counting shared by every object below: one reference for the
// creator, deleted when the last one goes.
template <class... Interfaces>
class Counted : public Interfaces... {
  public:
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override {
        // The remaining count is taken from Drop's return and not read again afterwards, so only
        // the call that takes it to zero deletes the object.
        const uint32_t left = refs_.Drop();
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~Counted() = default;

    // Hands out `self` as the asked-for interface with a new reference.
    template <class I>
    HRESULT Give(I* self, void** out) {
        // `this` was converted to I* at the call, which picks the base subobject for that
        // interface; with several interfaces inherited, each base has its own address.
        self->AddRef();
        *out = self;
        return S_OK;
    }

  private:
    RefCount refs_;
};

bool ValidHeader(const KSPROPERTY* property, uint32_t propertyLength) {
    // The header must be exactly a KSP_NODE, which is what lets callers reinterpret `property` as
    // one without reading past it.
    return property && propertyLength == sizeof(KSP_NODE);
}

// The instance of one topology node; it only answers discovery probes.
class NodeControl final : public Counted<IKsControl> {
  public:
    NodeControl(std::shared_ptr<SimCamera> camera, uint32_t generation, uint32_t node)
        : camera_(std::move(camera)), generation_(generation), node_(node) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKsControl) return Give<IKsControl>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT KsProperty(KSPROPERTY* property, uint32_t propertyLength, void*, uint32_t dataLength,
                       uint32_t* bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        if (!ValidHeader(property, propertyLength)) return E_INVALIDARG;
        // The data buffer is never touched. Only its length reaches the camera's Probe, together
        // with the generation this node was created under.
        return camera_->Probe(generation_, node_, *reinterpret_cast<const KSP_NODE*>(property),
                              dataLength);
    }

  private:
    std::shared_ptr<SimCamera> camera_;
    const uint32_t generation_;
    const uint32_t node_;
};

// The capture filter of one camera, bound under one generation of it. It holds
// the camera for this process for as long as it lives.
class Filter final : public Counted<IBaseFilter, IKsControl, IKsTopologyInfo> {
  public:
    Filter(std::shared_ptr<SimCamera> camera, uint32_t generation, std::shared_ptr<void> hold)
        : camera_(std::move(camera)), generation_(generation), hold_(std::move(hold)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The control interface first: the library asks for it once per request.
        if (iid == IID_IKsControl) return Give<IKsControl>(this, out);
        if (iid == IID_IUnknown || iid == IID_IBaseFilter) return Give<IBaseFilter>(this, out);
        if (iid == IID_IKsTopologyInfo) return Give<IKsTopologyInfo>(this, out);
        return E_NOINTERFACE;
    }

    // Every well-formed GET or SET reaches the camera and is one exchange,
    // whatever its set, node or selector.
    HRESULT KsProperty(KSPROPERTY* property, uint32_t propertyLength, void* data,
                       uint32_t dataLength, uint32_t* bytesReturned) override {
        // bytesReturned is zeroed before any check, so a rejected request reports no bytes.
        if (bytesReturned) *bytesReturned = 0;
        if (!ValidHeader(property, propertyLength)) return E_INVALIDARG;
        // A null buffer is allowed only with a length of 0.
        if (!data && dataLength) return E_POINTER;
        // Flags must be exactly the GET or the SET value; combinations and other flags are refused
        // before they reach the camera.
        if (property->Flags != kFlagsGet && property->Flags != kFlagsSet) return E_INVALIDARG;
        return camera_->Exchange(generation_, *reinterpret_cast<const KSP_NODE*>(property),
                                 static_cast<uint8_t*>(data), dataLength, bytesReturned);
    }

    HRESULT get_NumNodes(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = camera_->Config().nodes;
        return S_OK;
    }

    HRESULT get_NodeType(uint32_t node, GUID* type) override {
        if (!type) return E_POINTER;
        if (node >= camera_->Config().nodes) return E_INVALIDARG;
        *type = DeviceSpecific(node) ? KSNODETYPE_DEV_SPECIFIC : kOtherNodeType;
        return S_OK;
    }

    HRESULT CreateNodeInstance(uint32_t node, const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Indices at or past Config().nodes are refused before any object is made.
        if (node >= camera_->Config().nodes) return E_INVALIDARG;
        if (!(iid == IID_IUnknown) && !(iid == IID_IKsControl)) return E_NOINTERFACE;
        *out = static_cast<IKsControl*>(new NodeControl(camera_, generation_, node));
        return S_OK;
    }

  private:
    bool DeviceSpecific(uint32_t node) const {
        const CameraConfig& c = camera_->Config();
        // A negative xuNode means the camera has no extension-unit node, so only the listed
        // device-specific nodes match.
        if (c.xuNode >= 0 && node == static_cast<uint32_t>(c.xuNode)) return true;
        return std::find(c.devSpecificNodes.begin(), c.devSpecificNodes.end(), node) !=
               c.devSpecificNodes.end();
    }

    std::shared_ptr<SimCamera> camera_;
    const uint32_t generation_;
    std::shared_ptr<void> hold_;  // after the camera: let go before it
};

class PropertyBag final : public Counted<IPropertyBag> {
  public:
    explicit PropertyBag(std::shared_ptr<SimCamera> camera) : camera_(std::move(camera)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPropertyBag) return Give<IPropertyBag>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT Read(const char16_t* name, VARIANT* value, void*) override {
        if (!name || !value) return E_POINTER;
        const std::optional<std::string>* text = nullptr;
        const std::u16string_view key(name);
        if (key == u"FriendlyName") text = &camera_->Config().name;
        if (key == u"DevicePath") text = &camera_->Config().path;
        // Only FriendlyName and DevicePath are known. An unknown name, and a field absent from the
        // configuration, both return kStatusNoSuchProperty.
        if (!text || !*text) return kStatusNoSuchProperty;
        value->vt = VT_BSTR;
        value->bstrVal = WideFromNarrow(**text);
        return S_OK;
    }

  private:
    std::shared_ptr<SimCamera> camera_;
};

class Moniker final : public Counted<IMoniker> {
  public:
    Moniker(std::shared_ptr<SimCamera> camera, uint32_t generation,
            std::shared_ptr<SimContext> context)
        : camera_(std::move(camera)), generation_(generation), context_(std::move(context)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IMoniker) return Give<IMoniker>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT BindToStorage(void*, IMoniker*, const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Any interface but IPropertyBag is refused. The bag carries no generation and reads the
        // camera's configuration when Read is called.
        if (!(iid == IID_IPropertyBag)) return E_NOINTERFACE;
        *out = static_cast<IPropertyBag*>(new PropertyBag(camera_));
        return S_OK;
    }

    // Opens the camera as a capture filter; the device listed by this moniker
    // must still be plugged in, and no other process may hold it.
    HRESULT BindToObject(void*, IMoniker*, const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Checks run in this order. A camera configured not to bind fails with a note. A camera
        // that is absent or under a different generation fails with kStatusDeviceGone and no note.
        // A camera held elsewhere fails with kStatusInUse and a note.
        if (!camera_->Config().bind) {
            Note("cannot be opened");
            return E_FAIL;
        }
        if (!camera_->Present() || camera_->Generation() != generation_) return kStatusDeviceGone;
        std::shared_ptr<void> hold = camera_->Hold();
        // A null hold means another process holds the camera.
        if (!hold) {
            Note("in use by another program");
            return kStatusInUse;
        }
        // A camera without an extension-unit node still opens; the note only warns.
        if (camera_->Config().xuNode < 0) Note("no vendor extension unit; it cannot be upgraded");
        ComPtr<IBaseFilter> filter =
            ComPtr<IBaseFilter>::Attach(new Filter(camera_, generation_, std::move(hold)));
        // Only what QueryInterface returns reaches the caller; an interface the filter lacks
        // leaves *out null.
        return filter->QueryInterface(iid, out);
    }

  private:
    void Note(const std::string& what) const {
        // Each note reads as the camera's description, a colon and `what`.
        context_->notes.Add(camera_->Description() + ": " + what);
    }

    std::shared_ptr<SimCamera> camera_;
    const uint32_t generation_;
    std::shared_ptr<SimContext> context_;
};

// The cameras listed when the enumerator was created, each under the
// generation it had then.
class MonikerEnum final : public Counted<IEnumMoniker> {
  public:
    MonikerEnum(std::vector<std::shared_ptr<SimCamera>> cameras,
                std::shared_ptr<SimContext> context)
        : context_(std::move(context)) {
        for (auto& camera : cameras) {
            // The generation is read once, here. Monikers from this enumerator carry it even after
            // the camera's generation changes, which is what lets BindToObject refuse a stale
            // listing.
            const uint32_t generation = camera->Generation();
            entries_.push_back({std::move(camera), generation});
        }
    }

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IEnumMoniker) return Give<IEnumMoniker>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT Next(uint32_t count, IMoniker** monikers, uint32_t* fetched) override {
        // `fetched` may be null only when asking for a single moniker.
        if (!monikers || (!fetched && count != 1)) return E_POINTER;
        uint32_t n = 0;
        while (n < count && next_ < entries_.size()) {
            const Entry& e = entries_[next_++];
            // Each moniker is created fresh, and its creation reference goes to the caller.
            monikers[n++] = new Moniker(e.camera, e.generation, context_);
        }
        if (fetched) *fetched = n;
        // Getting fewer monikers than asked, including none at the end of the list, gives S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        // Rewinds over the same entries without listing the roster again, so generations stay as
        // they were captured.
        next_ = 0;
        return S_OK;
    }

  private:
    struct Entry {
        std::shared_ptr<SimCamera> camera;
        uint32_t generation;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;
    std::shared_ptr<SimContext> context_;
};

class DeviceEnumerator final : public Counted<ICreateDevEnum> {
  public:
    DeviceEnumerator(std::shared_ptr<const Roster> roster, std::shared_ptr<SimContext> context,
                     std::string choice)
        : roster_(std::move(roster)), context_(std::move(context)), choice_(std::move(choice)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_ICreateDevEnum)
            return Give<ICreateDevEnum>(this, out);
        return E_NOINTERFACE;
    }

    HRESULT CreateClassEnumerator(const CLSID& category, IEnumMoniker** out, uint32_t) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Any category other than video input gets S_FALSE with *out null and leaves the notes
        // untouched.
        if (!(category == CLSID_VideoInputDeviceCategory)) return S_FALSE;
        context_->notes.Clear();
        // Listed()'s result is held by value and filtered here, so the roster itself is unchanged.
        auto listed = roster_->Listed();
        std::erase_if(listed,
                      [&](const auto& camera) { return !Chosen(choice_, camera->Config()); });
        if (listed.empty() && !choice_.empty()) context_->notes.Add(NoSuchCameraNote(choice_));
        // An empty listing returns S_FALSE with *out null; the note about an unmatched choice is
        // only added when a choice was given.
        if (listed.empty()) return S_FALSE;
        *out = new MonikerEnum(std::move(listed), context_);
        return S_OK;
    }

  private:
    std::shared_ptr<const Roster> roster_;
    std::shared_ptr<SimContext> context_;
    const std::string choice_;
};

}  // namespace

ICreateDevEnum* NewDeviceEnumerator(std::shared_ptr<const Roster> roster,
                                    std::shared_ptr<SimContext> context, std::string choice) {
    return new DeviceEnumerator(std::move(roster), std::move(context), std::move(choice));
}

bool Chosen(std::string_view choice, const CameraConfig& camera) {
    // With a choice given, a camera that has no path is never listed.
    return choice.empty() || (camera.path && SameDevicePath(*camera.path, choice));
}

}  // namespace sim
