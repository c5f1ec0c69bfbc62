#pragma once

#include <cstdint>

// Reproducible pseudo-random numbers as pure functions of (seed, key, index): the same question always
// gets the same answer, whatever was asked before, so the simulation needs no generator state.
namespace seeded {

inline std::uint64_t mix(std::uint64_t x)
{
    // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline std::uint64_t hash(std::uint32_t seed, std::uint64_t key, std::uint64_t index = 0)
{
    return mix(mix(mix(seed) ^ key) ^ index);
}

// Uniform in [0, 1).
inline double unit(std::uint32_t seed, std::uint64_t key, std::uint64_t index = 0)
{
    return double(hash(seed, key, index) >> 11) * 0x1.0p-53;
}

inline double between(std::uint32_t seed, std::uint64_t key, double low, double high, std::uint64_t index = 0)
{
    return low + (high - low) * unit(seed, key, index);
}

} // namespace seeded
