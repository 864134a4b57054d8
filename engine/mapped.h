// Memory of a few hundred kilobytes and more that goes back to the system the
// moment it is freed. The pixels the engine keeps for its own copies come and
// go as pictures are drawn and forgotten; from the allocator's heap, the
// blocks they left stayed resident between other blocks until it was asked
// to give them back. Engine-internal.
#pragma once

#include <cstddef>
#include <new>

namespace qm::engine::detail {

// From this size on a block is a mapping of its own.
inline constexpr size_t mappedBlockMin = size_t{128} << 10;
// A mapping of n bytes of its own, or null; and giving one back.
void* mapBlock(size_t n);
void unmapBlock(void* p, size_t n);

// The sanitizer build keeps every block with the allocator, whose checks
// then watch the pixels' bounds.
constexpr bool mapped(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  return false;
#else
  return bytes >= mappedBlockMin;
#endif
}

template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (!mapped(bytes)) return static_cast<T*>(::operator new(bytes));
    void* p = mapBlock(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (!mapped(bytes)) {
      ::operator delete(p);
      return;
    }
    unmapBlock(p, bytes);
  }
  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qm::engine::detail
