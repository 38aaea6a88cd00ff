#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace QSP
{
/** Count float arrays of up to Length floats in one block, slot i starting i * 512 bytes into a 4 KiB
    page (the block is page-aligned), so that slot numbers tell the distances of arrays in different
    blocks too.

    The frame loops store into one array while loading from another. Where the two sit at nearly the
    same address modulo 4 KiB, the processor takes the loads for reloads of the stores and holds them
    up (4K aliasing); arrays of 1024 or 4096 floats laid end to end are exactly that. Ring buffers
    rotate by a hop (at least 1 KiB), so the arrays they meet should differ by 512 bytes modulo 1 KiB:
    an odd slot against an even one.

    The block is allocated at construction (an engine's arrays for the largest frame take megabytes, too
    much for the stack frames that hold engines and processors). */
template <size_t Length, size_t Count>
class StaggeredArrays
{
public:
    float* operator[] (size_t slot) noexcept { return storage->floats.data() + slot * stride; }
    const float* operator[] (size_t slot) const noexcept { return storage->floats.data() + slot * stride; }

    static constexpr size_t length = Length;

private:
    static constexpr size_t pageFloats = 1024, stepFloats = 128;
    static constexpr size_t stride = (Length + pageFloats - stepFloats - 1) / pageFloats * pageFloats + stepFloats;
    static_assert (stride >= Length && stride % pageFloats == stepFloats && Count <= pageFloats / stepFloats);

    struct alignas (4096) Block
    {
        std::array<float, Count * stride> floats {};
    };
    std::unique_ptr<Block> storage = std::make_unique<Block>();
};
}
