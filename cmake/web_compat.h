// Included before every source of the page's build (cmake/web.cmake): what C++20 gives that the
// library of the WebAssembly toolchain (emscripten 3.1.6, libc++ 14) still lacks, over the
// compiler's own builtins. Only what the project uses.
#pragma once

#include <atomic>
#include <bit>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_bit_cast)
// Relies on <bit> being included above the guard, since that header defines the feature macro when
// the library has its own version.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    // The builtin also works in constant expressions, where a memcpy could not keep this
    // constexpr; a 32-bit float 1.0f read as uint32_t gives 0x3F800000.
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_atomic_ref)
// Holds only a pointer, so the object must outlive it, and while threads share the object each
// access must go through such a reference.
template <class T>
class atomic_ref {
    static_assert(std::is_trivially_copyable_v<T>, "atomic_ref needs a trivially copyable type");
    T* at_;

public:
    explicit atomic_ref(T& object) noexcept : at_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const noexcept {
        // The cast works because the library numbers its memory orders as the builtins do.
        return __atomic_load_n(at_, int(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store_n(at_, value, int(order));
    }
    T exchange(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_exchange_n(at_, value, int(order));
    }
    // May fail even when the values match, so call it in a loop; failure stores the current value
    // in expected, with relaxed ordering whatever order says.
    bool compare_exchange_weak(T& expected, T desired,
                               memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_compare_exchange_n(at_, &expected, desired, true, int(order),
                                           int(memory_order_relaxed));
    }
    bool compare_exchange_strong(T& expected, T desired,
                                 memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_compare_exchange_n(at_, &expected, desired, false, int(order),
                                           int(memory_order_relaxed));
    }
    // Returns the value from before the addition: 5 plus 3 gives back 5 and leaves 8.
    T fetch_add(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_add(at_, value, int(order));
    }
    T fetch_sub(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_sub(at_, value, int(order));
    }
};
#endif

}  // namespace std
