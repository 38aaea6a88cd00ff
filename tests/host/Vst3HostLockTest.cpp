// The built VST3 in a host that holds its plug-in lock around its own calls into the plug-in and takes the
// same lock in restartComponent, as Ardour 7.3 does when the user picks a preset in its preset box: the
// plug-in must never call restartComponent from inside such a call, and the host must still learn of the
// new values.

#include "HostTestPaths.h"
#include "Vst3PresetFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
using namespace Steinberg;
using namespace std::chrono_literals;

/** The host's side: a plug-in lock around its own calls, taken again in restartComponent. A restart on the
    thread that holds the lock would wait for ever in the real host; here it is counted instead. */
class LockingHost final : public Vst::IComponentHandler
{
public:
    template <typename Call>
    void callHoldingThePluginLock (Call&& call)
    {
        const std::scoped_lock lock (pluginLock);
        holder.store (std::this_thread::get_id());
        call();
        holder.store (std::thread::id());
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (holder.load() == std::this_thread::get_id())
        {
            ++callsThatWouldDeadlock;
            return kResultFalse;
        }

        const std::scoped_lock lock (pluginLock);
        restartFlags.fetch_or (flags);
        return kResultOk;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (FUnknownPrivate::iidEqual (interfaceId, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::atomic<int> callsThatWouldDeadlock { 0 };
    std::atomic<int32> restartFlags { 0 };

private:
    std::mutex pluginLock;
    std::atomic<std::thread::id> holder {};
};

/** The VST3 module, its component and edit controller, connected as a host connects them. */
struct HostedVst3
{
    HostedVst3()
    {
        const juce::File bundle (QSP_VST3_BUNDLE);
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library))
            return;

        factory = getFactory();
        TUID componentId {}, controllerId {};

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            const juce::String category (info.category);
            if (category == kVstAudioEffectClass)
                std::memcpy (componentId, info.cid, sizeof (TUID));
            else if (category == kVstComponentControllerClass)
                std::memcpy (controllerId, info.cid, sizeof (TUID));
        }

        componentClass = FUID::fromTUID (componentId);
        factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        if (component == nullptr || controller == nullptr)
            return;

        component->initialize (&application);
        controller->initialize (&application);

        FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~HostedVst3()
    {
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        if (library != nullptr)
            if (auto* moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                moduleExit();
        // The module stays loaded: its message thread may still be winding down.
    }

    bool ready() const { return component != nullptr && controller != nullptr; }

    /** The text the controller gives the current value of the parameter of that title. */
    juce::String currentText (const juce::String& title) const
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) != title)
                continue;

            Vst::String128 text {};
            controller->getParamStringByValue (info.id, controller->getParamNormalized (info.id), text);
            return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
        }
        return {};
    }

    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    FUID componentClass;
    Vst::HostApplication application;
};

/** A factory preset file as hosts list it, in a stream. */
IPtr<MemoryStream> presetStream (const juce::String& name)
{
    juce::MemoryBlock bytes;
    qsp::test::vst3PresetFile (name).loadFileAsData (bytes);
    auto stream = owned (new MemoryStream());
    stream->write (bytes.getData(), (int32) bytes.getSize(), nullptr);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

TEST (Vst3HostLock, APresetFromTheHostsOwnListNeverCallsBackIntoTheHostAndItsValuesArrive)
{
    HostedVst3 plugin;
    ASSERT_TRUE (plugin.ready());

    LockingHost host;
    plugin.controller->setComponentHandler (&host);
    ASSERT_EQ (plugin.currentText ("Depth"), "24.0 dB");

    const auto preset = presetStream ("Kick to Bass - Heavy");
    bool loaded = false;
    host.callHoldingThePluginLock ([&]
    {
        loaded = Vst::PresetFile::loadPreset (preset, plugin.componentClass, plugin.component, plugin.controller);
    });
    ASSERT_TRUE (loaded);
    EXPECT_EQ (host.callsThatWouldDeadlock.load(), 0) << "restartComponent from inside the host's own call";

    // The host hears of the new values from the plug-in's message loop, shortly after, and reads them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((host.restartFlags.load() & Vst::kParamValuesChanged) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (10ms);

    EXPECT_NE (host.restartFlags.load() & Vst::kParamValuesChanged, 0) << "no restart with the new values";
    EXPECT_EQ (plugin.currentText ("Depth"), "30.0 dB");
    EXPECT_EQ (plugin.currentText ("Sensitivity"), "-55.0 dBFS");
}
} // namespace
