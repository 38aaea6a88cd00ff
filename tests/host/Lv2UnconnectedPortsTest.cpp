// The built LV2 binary run by a bare host of the test's own, as PipeWire's filter-chain runs it: through the
// C interface, with the atom ports connected or left unconnected (they are lv2:connectionOptional).

#include "HostMaterial.h"
#include "HostTestPaths.h"
#include "Lv2HostFeatures.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// The plug-in's port indices, as its dsp.ttl declares them.
enum Port : uint32_t
{
    mainLeft = 0,
    mainRight = 1,
    sidechainLeft = 2,
    sidechainRight = 3,
    outLeft = 4,
    outRight = 5,
    atomIn = 6,
    atomOut = 7,
    latency = 8,
    freeWheeling = 9,
    enabled = 10
};

// Each run call gets exactly this many frames. Lv2HostFeatures is given it as the block length,
// and the material loop drops any tail shorter than one block.
constexpr uint32_t blockSize = 256;

/** A host as small as an LV2 host can be: URIDs, the block length options, nothing else. */
class BareLv2Host
{
public:
    BareLv2Host()
    {
        // The bundle directory is searched without recursion, and the first .so found is the one
        // loaded.
        const auto binaries = juce::File (QSP_LV2_BUNDLE).findChildFiles (juce::File::findFiles, false, "*.so");
        if (binaries.isEmpty())
            return;

        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not mid-run.
        // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        library = dlopen (binaries.getFirst().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        // Only descriptor index 0 is used. If any step above failed, descriptor stays null and
        // ready() reports false.
        if (auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor")))
            descriptor = entry (0);
    }

    ~BareLv2Host()
    {
        if (library != nullptr)
            dlclose (library);
    }

    bool ready() const { return descriptor != nullptr; }

    /** Runs the material through a new instance; the atom ports only where asked. Returns left then right. */
    std::vector<float> render (bool connectAtomIn, bool connectAtomOut)
    {
        qsp::test::Lv2HostFeatures host ((int32_t) blockSize);
        auto* instance = descriptor->instantiate (descriptor, qsp::test::host::sampleRate,
                                                  (juce::String (QSP_LV2_BUNDLE) + "/").toRawUTF8(), host.instanceFeatures());
        // A failed instantiation yields an empty vector, which the test's ASSERT_FALSE on the
        // connected render catches.
        if (instance == nullptr)
            return {};

        // There is one buffer per audio port, and its index matches Port. Indices 0 to 3 are
        // inputs, filled each block; 4 and 5 are outputs, read after each run.
        std::array<std::array<float, blockSize>, 6> audio {};
        for (uint32_t port = mainLeft; port <= outRight; ++port)
            descriptor->connect_port (instance, port, audio[port].data());

        // Control ports must point at storage that lives through every run. Enabled starts at 1,
        // and latency is written by the plug-in.
        float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
        descriptor->connect_port (instance, latency, &latencyValue);
        descriptor->connect_port (instance, freeWheeling, &freeWheelingValue);
        descriptor->connect_port (instance, enabled, &enabledValue);

        // The two 64 KiB buffers are aligned for the sequence header and live on render's stack,
        // so they outlive every run call below.
        alignas (LV2_Atom_Sequence) std::array<char, 65536> inBuffer {}, outBuffer {};
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (inBuffer.data());
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outBuffer.data());
        if (connectAtomIn)
            descriptor->connect_port (instance, atomIn, in);
        if (connectAtomOut)
            descriptor->connect_port (instance, atomOut, out);

        descriptor->activate (instance);

        const auto material = qsp::test::host::makeMaterial();
        std::vector<float> left, right;

        // Only whole blocks are processed. For example, 1000 samples of material give 3 blocks and
        // 768 samples per channel.
        for (size_t start = 0; start + blockSize <= material.mainLeft.size(); start += blockSize)
        {
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                audio[mainLeft][i] = material.mainLeft[start + i];
                audio[mainRight][i] = material.mainRight[start + i];
                audio[sidechainLeft][i] = material.scLeft[start + i];
                audio[sidechainRight][i] = material.scRight[start + i];
            }

            // An empty input sequence, and the output's capacity, as a host sets them before each run.
            *in = LV2_Atom_Sequence { { sizeof (LV2_Atom_Sequence_Body), host.urid (LV2_ATOM__Sequence) }, { 0, 0 } };
            // The capacity is the buffer less the 8-byte atom header, 65528 bytes.
            out->atom = { (uint32_t) (outBuffer.size() - sizeof (LV2_Atom)), host.urid (LV2_ATOM__Chunk) };

            // The outputs are copied out right after each run, because the next run overwrites the
            // same arrays.
            descriptor->run (instance, blockSize);
            left.insert (left.end(), audio[outLeft].begin(), audio[outLeft].end());
            right.insert (right.end(), audio[outRight].begin(), audio[outRight].end());
        }

        descriptor->deactivate (instance);
        descriptor->cleanup (instance);

        // The result is all of left followed by all of right, 2 × blocks × 256 samples in total.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

private:

    // This handle is owned by the host and closed in the destructor.
    void* library = nullptr;
    // This points into the loaded library, so it is only valid while library stays open.
    const LV2_Descriptor* descriptor = nullptr;
};

TEST (BareLv2Host, AtomPortsLeftUnconnectedChangeNoSampleAndCrashNothing)
{
    BareLv2Host host;
    ASSERT_TRUE (host.ready());

    const auto connected = host.render (true, true);
    ASSERT_FALSE (connected.empty());

    double energy = 0.0;
    for (const auto sample : connected)
        energy += (double) sample * sample;
    // A silent output would let every comparison below pass trivially.
    ASSERT_GT (energy, 0.0) << "the material came through";

    // Each render builds a fresh instance from the same material, so every atom combination must
    // match the all-connected output exactly, sample for sample.
    for (const auto& [in, out] : { std::pair { false, false }, std::pair { true, false }, std::pair { false, true } })
        EXPECT_EQ (host.render (in, out), connected) << "atom in " << (in ? "connected" : "unconnected") << ", out "
                                                     << (out ? "connected" : "unconnected");
}
} // namespace
