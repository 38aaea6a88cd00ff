/*
 * Gives a test host the three features an LV2 plug-in can ask for at instantiation: a URID map, an
 * options list with the block lengths, and the bounded-block promise. The map's handle, the
 * options and the feature arrays all point into the object itself. So it is built once and never
 * copied, and it must outlive every use of the pointers it hands out.
 */
#pragma once

// What the smallest LV2 host hands a plug-in: URIDs, the block length options and the promise of bounded
// blocks. The test hosts that run the built LV2 through its C interface share it.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace qsp::test
{
class Lv2HostFeatures
{
public:
    explicit Lv2HostFeatures (int32_t maxBlockLength) : maxBlock (maxBlockLength)
    {
        // Both block length options point at maxBlock, so the minimum block length equals the
        // maximum. The all-zero entry ends the list.
        options = { LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                         urid (LV2_ATOM__Int), &maxBlock },
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                                         urid (LV2_ATOM__Int), &maxBlock },
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    }

    // Copying is deleted because the map's handle is this and the features point at members: a
    // copy would still point into the original.
    Lv2HostFeatures (const Lv2HostFeatures&) = delete;
    Lv2HostFeatures& operator= (const Lv2HostFeatures&) = delete;

    // A new URI gets the next number, starting at 1, and a URI seen before gets its stored number
    // back. So zero, which ends the options list, is never handed out.
    LV2_URID urid (const char* uri) { return urids.emplace (uri, (LV2_URID) urids.size() + 1).first->second; }

    LV2_URID_Map* map() { return &uridMap; }
    const LV2_Feature* mapFeature() const { return &features[0]; }

    /** The features for instantiate(), null-terminated. */
    const LV2_Feature* const* instanceFeatures() const { return featureList.data(); }

private:
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map uridMap { this, [] (LV2_URID_Map_Handle self, const char* uri)
                           { return static_cast<Lv2HostFeatures*> (self)->urid (uri); } };
    int32_t maxBlock;
    std::array<LV2_Options_Option, 3> options {};
    // Declared after uridMap and options, so their addresses are valid here; the options
    // themselves are only filled in by the constructor body.
    const std::array<LV2_Feature, 3> features { { { LV2_URID__map, &uridMap },
                                                  { LV2_OPTIONS__options, options.data() },
                                                  { LV2_BUF_SIZE__boundedBlockLength, nullptr } } };
    // The null-terminated list that instanceFeatures() returns.
    const std::array<const LV2_Feature*, 4> featureList { &features[0], &features[1], &features[2], nullptr };
};
}
