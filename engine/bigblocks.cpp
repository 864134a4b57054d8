// SDL's large blocks (the pixels of full-screen surfaces and textures, a few
// megabytes each) on transparent huge pages. Fresh memory is zeroed by the
// kernel a page at a time as it is first touched: for an 8 MB picture that
// is some two thousand faults of 4 KiB pages, most of a first frame's time
// under the software renderer, and four faults of 2 MiB pages. Smaller blocks
// go to SDL's own allocator as before; a block that was not made here (one
// from before the functions were set) is always given back to it.
#include "engine/bigblocks.h"
#include "engine/mapped.h"

#include <SDL2/SDL.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qm::engine::detail {
namespace {

constexpr size_t hugePage = size_t{2} << 20;
// The span made resident in one call (populateInSteps).
constexpr size_t populateStep = hugePage / 8;
constexpr size_t bigBlock = hugePage;  // smaller blocks would not fill one huge page

SDL_malloc_func baseMalloc = nullptr;
SDL_calloc_func baseCalloc = nullptr;
SDL_realloc_func baseRealloc = nullptr;
SDL_free_func baseFree = nullptr;

std::mutex mu;
std::unordered_map<void*, size_t>* blocks = nullptr;  // ours: start → mapped length; never freed
// Freed blocks kept for the next ones: the software renderer makes and frees a
// surface the size of a triangle's bounds for each large one it fills, every
// frame, and a fresh mapping each time cost its faults and zeroing again.
struct spareBlock {
  void* p;
  size_t len;
  std::chrono::steady_clock::time_point kept;  // when it was last made, given back or split
};
std::vector<spareBlock>* spares = nullptr;  // never freed, like blocks
constexpr size_t spareMost = 3, spareBytesMost = size_t{32} << 20;
// A kept block none took for this long goes (dropSpareBlocksKeptLong): the
// renderer's short-lived surfaces take theirs back every frame, while the
// blocks of pictures a screen left behind would stay resident for nothing.
std::chrono::steady_clock::duration spareKeptFor = std::chrono::milliseconds(250);  // a test may change it
size_t spareBytes = 0;
std::atomic<bool> making{false};  // new large blocks are ours (see makeBigBlocks)
std::atomic<bool> pictureSparesOn{false};  // see pictureSpares

// The medium regions (warmMediumPool): each [base, end) mapped and resident,
// handed out from next up, every block after a header of 16 bytes that holds
// its size. One region at a time hands blocks out; a dropped one is unmapped
// once it holds no block (a glyph page made from it may live for the run, so
// a few are kept apart). Guarded by mu; their ranges are also kept in atomics
// so that a free tells a pooled block apart without the lock.
struct mediumRegion {
  uintptr_t base = 0, end = 0, next = 0;
  size_t live = 0;  // blocks handed out and not yet freed
  bool dropped = false;
};
constexpr int poolRegions = 4;
mediumRegion regions[poolRegions];
std::atomic<uintptr_t> regionLo[poolRegions], regionHi[poolRegions];
int current = -1;  // the region that hands blocks out, or none
std::atomic<bool> pooling{false};
std::thread::id poolOwner;  // the thread whose blocks come from it (the frame's)
constexpr size_t poolHeader = 16;
thread_local bool makingPicture = false;  // see pictureBlocks

// The region that holds p, or −1.
int regionOf(const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (int i = 0; i < poolRegions; ++i)
    if (a >= regionLo[i].load(std::memory_order_acquire) && a < regionHi[i].load(std::memory_order_acquire)) return i;
  return -1;
}

// Unmaps region i (call with mu held, once no block of it is held): its
// range is forgotten first, so that memory mapped there later is not taken
// for it.
void unmapRegion(int i) {
  mediumRegion& r = regions[i];
  regionLo[i].store(0, std::memory_order_release);
  regionHi[i].store(0, std::memory_order_release);
  if (r.base != 0 && r.end > r.base) ::munmap(reinterpret_cast<void*>(r.base), r.end - r.base);
  r = {};
  if (current == i) current = -1;
}

// A block of n bytes from the current region, or null (none, no room, not
// pooling, too small). A large one comes here only when it is not made on
// huge pages (makeBigBlocks): a layer of the map's size made in the first
// map frame is a thousand-odd page faults otherwise.
void* fromPool(size_t n) {
  if (n < (makingPicture ? texturePoolMin : poolBlockMin) || !pooling.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(mu);
  if (current < 0 || std::this_thread::get_id() != poolOwner) return nullptr;
  mediumRegion& r = regions[current];
  const uintptr_t at = r.next;
  const uintptr_t after = (at + poolHeader + n + 15) & ~uintptr_t(15);
  if (after > r.end) return nullptr;
  std::memcpy(reinterpret_cast<void*>(at), &n, sizeof n);
  r.next = after;
  r.live++;
  return reinterpret_cast<void*>(at + poolHeader);
}

size_t pooledSize(const void* p) {
  size_t n = 0;
  std::memcpy(&n, static_cast<const char*>(p) - poolHeader, sizeof n);
  return n;
}

// A freed block is never handed out again: the whole pages it alone holds go
// back to the system at once, so that a region some long-lived block keeps
// (a glyph page) does not hold the rest of its frame's memory too.
void freePooled(int i, void* p) {
  const size_t n = pooledSize(p);
  std::lock_guard lock(mu);
  mediumRegion& r = regions[i];
  if (r.live > 0) r.live--;
  if (r.dropped && r.live == 0) {
    unmapRegion(i);
    return;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (at - poolHeader + 4095) & ~uintptr_t(4095), to = (at + n) & ~uintptr_t(4095);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Asks the kernel to make [p, p + len) resident, populateStep bytes at a
// time. The kernel holds the process's map lock while it populates, and a
// thread that maps or unmaps meanwhile (a frame's large allocation, a new
// thread's stack) waits for the whole call: a world's first-frame region in
// one call kept the frame waiting up to 22 ms on a busy machine, where a
// page's first touch is slow.
void populateInSteps(void* p, size_t len) {
#ifdef MADV_POPULATE_WRITE
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = at + len;
  while (at < end) {
    const uintptr_t next = std::min(end, (at + populateStep) & ~uintptr_t(populateStep - 1));
    if (::madvise(reinterpret_cast<void*>(at), next - at, MADV_POPULATE_WRITE) != 0) return;
    at = next;
  }
#else
  (void)p, (void)len;
#endif
}

// Makes the pages of a fresh mapping nobody holds yet resident by writing
// them (the mappings made here ask for huge pages, so where the system has
// them a write brings in 2 MiB at once). Not by asking the kernel
// (populateInSteps): a page fault takes only its mapping's own lock, while
// the kernel's populate holds the process's map lock that the frame's
// allocations wait for, and the threads that warm memory run below the
// frame's priority, so they must not hold it while they wait for a core.
void populateFresh(void* p, size_t len) {
  for (size_t at = 0; at < len; at += 4096) static_cast<volatile unsigned char*>(p)[at] = 0;
}

// A kept block of len to len + 4 MiB, the smallest such; null when none. Call with mu held.
void* takeSpare(size_t len) {
  size_t best = spares->size();
  for (size_t i = 0; i < spares->size(); ++i) {
    const size_t l = (*spares)[i].len;
    if (l >= len && l <= len + (size_t{4} << 20) && (best == spares->size() || l < (*spares)[best].len)) best = i;
  }
  if (best == spares->size()) return nullptr;
  const spareBlock b = (*spares)[best];
  spares->erase(spares->begin() + std::ptrdiff_t(best));
  spareBytes -= b.len;
  // What the block does not need is kept as a block of its own where it
  // makes one (a block warmed for the screen taken by a window's smaller
  // iron: the window's other iron may take the rest in the same frame), or
  // goes back; its pages are resident.
  if (b.len >= len + bigBlock) {
    spares->push_back({static_cast<char*>(b.p) + len, b.len - len, std::chrono::steady_clock::now()});
    spareBytes += b.len - len;
  } else if (b.len > len) {
    ::munmap(static_cast<char*>(b.p) + len, b.len - len);
  }
  blocks->emplace(b.p, len);
  return b.p;
}

// len bytes (a whole number of pages) of fresh memory starting on a huge
// page, huge pages asked for, or null.
void* mapAligned(size_t len) {
  // Over-map by one huge page, then trim to an aligned start.
  void* raw = ::mmap(nullptr, len + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (at + hugePage - 1) & ~(uintptr_t(hugePage) - 1);
  if (start > at) ::munmap(raw, start - at);
  const uintptr_t end = at + len + hugePage;
  if (end > start + len) ::munmap(reinterpret_cast<void*>(start + len), end - (start + len));
  void* p = reinterpret_cast<void*>(start);
  ::madvise(p, len, MADV_HUGEPAGE);
  return p;
}

// A kept block's pages past the n bytes it is taken for go back to the
// system: a block is whole huge pages, and a picture of 2.3 MB (a window's
// iron) held 4 MiB resident, one of the screen's size 0.3 MiB more than it
// needs. The block keeps its length; a block grown into them or taken again
// finds them zeroed.
void releaseTail(void* p, size_t n, size_t len) {
  const size_t from = (n + 4095) / 4096 * 4096;
  if (p != nullptr && from < len) ::madvise(static_cast<char*>(p) + from, len - from, MADV_DONTNEED);
}

// A block of at least n bytes on huge-page-aligned memory, zeroed when asked
// for, or null.
void* mapBig(size_t n, bool zeroed) {
  const size_t len = (n + hugePage - 1) / hugePage * hugePage;
  {
    std::lock_guard lock(mu);
    if (void* p = takeSpare(len)) {
      releaseTail(p, n, len);
      if (zeroed) std::memset(p, 0, n);
      return p;
    }
  }
  void* p = mapAligned(len);
  if (p == nullptr) return nullptr;
  std::lock_guard lock(mu);
  blocks->emplace(p, len);
  return p;
}

// Ours start on a huge page; anything else (every small block) is told
// apart without the lock.
bool mayBeOurs(void* p) { return p != nullptr && (reinterpret_cast<uintptr_t>(p) & (hugePage - 1)) == 0; }

// The mapped length of one of our blocks, or 0 for any other pointer.
size_t ourLength(void* p) {
  if (!mayBeOurs(p)) return 0;
  std::lock_guard lock(mu);
  auto it = blocks->find(p);
  return it == blocks->end() ? 0 : it->second;
}

void SDLCALL bigFree(void* p) {
  if (p != nullptr) {
    if (const int i = regionOf(p); i >= 0) {
      freePooled(i, p);
      return;
    }
  }
  if (!mayBeOurs(p)) {
    baseFree(p);
    return;
  }
  size_t len = 0;
  {
    std::lock_guard lock(mu);
    if (auto it = blocks->find(p); it != blocks->end()) {
      len = it->second;
      blocks->erase(it);
    }
  }
  if (len == 0) {
    baseFree(p);
    return;
  }
  {
    std::lock_guard lock(mu);
    if (spares->size() < spareMost && spareBytes + len <= spareBytesMost) {
      spares->push_back({p, len, std::chrono::steady_clock::now()});
      spareBytes += len;
      return;
    }
  }
  ::munmap(p, len);
}

// A picture's large block from a kept one (see pictureSpares), or null.
void* spareForPicture(size_t n, bool zeroed) {
  if (n < bigBlock || !makingPicture || !pictureSparesOn.load(std::memory_order_relaxed)) return nullptr;
  void* p = nullptr;
  const size_t len = (n + hugePage - 1) / hugePage * hugePage;
  {
    std::lock_guard lock(mu);
    p = takeSpare(len);
  }
  releaseTail(p, n, len);
  if (p != nullptr && zeroed) std::memset(p, 0, n);
  return p;
}

void* SDLCALL bigMalloc(size_t n) {
  if (n >= bigBlock && making.load(std::memory_order_relaxed)) {
    if (void* p = mapBig(n, false)) return p;
  }
  if (void* p = spareForPicture(n, false)) return p;
  if (void* p = fromPool(n)) return p;
  return baseMalloc(n);
}

void* SDLCALL bigCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  const size_t n = count * size;
  if (n >= bigBlock && making.load(std::memory_order_relaxed)) {
    if (void* p = mapBig(n, true)) return p;
  }
  if (void* p = spareForPicture(n, true)) return p;
  // The region's pages are the kernel's zeroed ones, each handed out once.
  if (void* p = fromPool(n)) return p;
  return baseCalloc(count, size);
}

void* SDLCALL bigRealloc(void* p, size_t n) {
  if (p != nullptr && regionOf(p) >= 0) {
    const size_t had = pooledSize(p);
    if (n <= had) return p;
    void* q = bigMalloc(n);
    if (q == nullptr) return nullptr;  // the old block stays, as realloc promises
    std::memcpy(q, p, had);
    bigFree(p);
    return q;
  }
  const size_t len = ourLength(p);
  if (len == 0) {
    if (p == nullptr) return bigMalloc(n);
    // A block of SDL's own allocator grown to a medium size in a frame of
    // many new pictures (the renderer's queue of vertices doubling as the
    // first map frame lists its thousands of copies) moves to the region,
    // whose pages are resident; otherwise it stays with that allocator.
    if (void* q = fromPool(n)) {
      std::memcpy(q, p, std::min(::malloc_usable_size(p), n));
      baseFree(p);
      return q;
    }
    return baseRealloc(p, n);
  }
  if (n <= len) return p;  // it still fits
  void* q = bigMalloc(n);
  if (q == nullptr) return nullptr;  // the old block stays, as realloc promises
  std::memcpy(q, p, len);
  bigFree(p);
  return q;
}

}  // namespace

void* mapBlock(size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmapBlock(void* p, size_t n) {
  if (p != nullptr) ::munmap(p, n);
}

BigBlockFunctions bigBlockFunctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    SDL_GetMemoryFunctions(&baseMalloc, &baseCalloc, &baseRealloc, &baseFree);
    blocks = new std::unordered_map<void*, size_t>();
    spares = new std::vector<spareBlock>();
  });
  return {bigMalloc, bigCalloc, bigRealloc, bigFree};
}

void useBigBlocks() {
#if !defined(__SANITIZE_ADDRESS__)
  static std::once_flag once;
  std::call_once(once, [] {
    const BigBlockFunctions f = bigBlockFunctions();
    SDL_SetMemoryFunctions(f.malloc, f.calloc, f.realloc, f.free);
  });
#endif
}

void makeBigBlocks(bool on) { making.store(on, std::memory_order_relaxed); }

bool makingBigBlocks() { return making.load(std::memory_order_relaxed); }

void makeResident(void* p, size_t n) {
  if (p == nullptr || n == 0) return;
  const uintptr_t page = 4096;
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
  populateInSteps(reinterpret_cast<void*>(from), to - from);
}

int warmBigBlocks(size_t n, int count) {
  bigBlockFunctions();
  const size_t len = (n + hugePage - 1) / hugePage * hugePage;
  if (n < bigBlock) return 0;
  int made = 0;
  for (; made < count; ++made) {
    {
      std::lock_guard lock(mu);
      if (spares->size() >= spareMost || spareBytes + len > spareBytesMost) break;
    }
    void* p = mapAligned(len);
    if (p == nullptr) break;
    populateFresh(p, len);
    std::lock_guard lock(mu);
    spares->push_back({p, len, std::chrono::steady_clock::now()});
    spareBytes += len;
  }
  return made;
}

size_t spareBlocksOf(size_t n) {
  bigBlockFunctions();
  const size_t len = (n + hugePage - 1) / hugePage * hugePage;
  std::lock_guard lock(mu);
  return size_t(std::count_if(spares->begin(), spares->end(), [len](const spareBlock& b) { return b.len >= len; }));
}

void pictureSpares(bool on) { pictureSparesOn.store(on, std::memory_order_relaxed); }

void dropSpareBlocksKeptLong(size_t warm) {
  bigBlockFunctions();
  const auto now = std::chrono::steady_clock::now();
  std::vector<spareBlock> gone;
  {
    std::lock_guard lock(mu);
    // The warm one: the smallest that holds warm bytes.
    size_t keep = spares->size();
    for (size_t i = 0; i < spares->size(); ++i) {
      const size_t l = (*spares)[i].len;
      if (l >= warm && (keep == spares->size() || l < (*spares)[keep].len)) keep = i;
    }
    for (size_t i = 0; i < spares->size();) {
      const spareBlock& b = (*spares)[i];
      if (i == keep || now - b.kept < spareKeptFor) {
        i++;
        continue;
      }
      gone.push_back(b);
      spareBytes -= b.len;
      if (keep == spares->size() - 1) keep = i;  // moves into the place of the one gone
      (*spares)[i] = spares->back();
      spares->pop_back();
    }
  }
  for (const spareBlock& b : gone) ::munmap(b.p, b.len);
}

void setSpareKeptFor(std::chrono::milliseconds d) {
  std::lock_guard lock(mu);
  spareKeptFor = d;
}

void dropSpareBlocks() {
  bigBlockFunctions();
  std::vector<spareBlock> gone;
  {
    std::lock_guard lock(mu);
    gone.swap(*spares);
    spareBytes = 0;
  }
  for (const spareBlock& b : gone) ::munmap(b.p, b.len);
}

void warmMediumPool(size_t n) {
  bigBlockFunctions();
  const size_t len = (n + 4095) / 4096 * 4096;
  if (len == 0) return;
  // On huge pages where the system has them: made resident a huge page a
  // fault instead of a page, the region is ready sooner.
  void* p = mapAligned(len);
  if (p == nullptr) return;
  populateFresh(p, len);
  std::lock_guard lock(mu);
  // A current region that handed nothing out yet is replaced; one in use is
  // dropped (its blocks keep it) for the new one.
  if (current >= 0) {
    mediumRegion& r = regions[current];
    r.dropped = true;
    if (r.live == 0) unmapRegion(current);
    current = -1;
  }
  int slot = -1;
  for (int i = 0; i < poolRegions && slot < 0; ++i)
    if (regions[i].base == 0) slot = i;
  if (slot < 0) {  // every slot still holds blocks of an older region
    ::munmap(p, len);
    return;
  }
  mediumRegion& r = regions[slot];
  r.base = r.next = reinterpret_cast<uintptr_t>(p);
  r.end = r.base + len;
  r.live = 0;
  r.dropped = false;
  regionLo[slot].store(r.base, std::memory_order_release);
  regionHi[slot].store(r.end, std::memory_order_release);
  current = slot;
}

void pictureBlocks(bool on) { makingPicture = on; }

void poolMediumBlocks(bool on) {
  std::lock_guard lock(mu);
  poolOwner = on ? std::this_thread::get_id() : std::thread::id();
  pooling.store(on, std::memory_order_relaxed);
}

void dropMediumPool() {
  std::lock_guard lock(mu);
  if (current < 0) return;
  const int i = current;
  mediumRegion& r = regions[i];
  r.dropped = true;
  current = -1;
  if (r.live == 0) {
    unmapRegion(i);
    return;
  }
  // The rest after the last block handed out, from its next page on: the
  // range shrinks before the pages go.
  const uintptr_t from = (r.next + 4095) & ~uintptr_t(4095);
  if (from < r.end) {
    regionHi[i].store(from, std::memory_order_release);
    ::munmap(reinterpret_cast<void*>(from), r.end - from);
    r.end = from;
  }
}

std::pair<size_t, size_t> mediumPoolUse() {
  std::lock_guard lock(mu);
  if (current < 0) return {0, 0};
  const mediumRegion& r = regions[current];
  return {r.next - r.base, r.end - r.base};
}

size_t spareBlocksHeld() {
  std::lock_guard lock(mu);
  return spares ? spares->size() : 0;
}

std::pair<size_t, size_t> blockBytes() {
  std::lock_guard lock(mu);
  size_t big = spareBytes, medium = 0;
  if (blocks)
    for (const auto& [p, len] : *blocks) big += len;
  for (const mediumRegion& r : regions)
    if (r.base != 0) medium += r.end - r.base;
  return {big, medium};
}

size_t bigBlocksHeld() {
  std::lock_guard lock(mu);
  return blocks ? blocks->size() : 0;
}

}  // namespace qm::engine::detail
