// Included before every source of the page's build (cmake/web.cmake): what C++20 gives that
// the library of the WebAssembly toolchain (emscripten 3.1.6) still lacks.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
