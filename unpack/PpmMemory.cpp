#include "unpack/PpmMemory.hpp"

#include "platform/Memory.hpp"

namespace voksfx {

namespace {

// Bytes kept zeroed behind the arena: the merge pass reads the 4-byte header
// of the block that follows the topmost free block, which may start exactly
// at the end of the units area.
constexpr uint32_t kTailPadding = 16;

// Header of a free block while blocks are merged: a stamp, the unit count and
// the two links of the working ring.
constexpr uint16_t kFreeStamp = 0xFFFF;

}  // namespace

PpmMemory::PpmMemory() {
  int i = 0;
  int n = 1;
  for (; i < 4; i++, n += 1) unitsOfClass[i] = static_cast<uint8_t>(n);
  for (n++; i < 8; i++, n += 2) unitsOfClass[i] = static_cast<uint8_t>(n);
  for (n++; i < 12; i++, n += 3) unitsOfClass[i] = static_cast<uint8_t>(n);
  for (n++; i < kPpmClassCount; i++, n += 4) unitsOfClass[i] = static_cast<uint8_t>(n);
  for (int units = 1, cls = 0; units <= 128; units++) {
    if (unitsOfClass[cls] < units) cls++;
    classOfUnits[units - 1] = static_cast<uint8_t>(cls);
  }
}

namespace {
// With kKeepBuffersAcrossRuns: the block of the last arena to go is kept
// here for the next one's first reserve instead of being unmapped.
uint8_t* processSpare = nullptr;
size_t processSpareBytes = 0;
}  // namespace

PpmMemory::~PpmMemory() {
  release();
  if constexpr (build::kKeepBuffersAcrossRuns) {
    if (processSpare == nullptr) {
      processSpare = spare;
      processSpareBytes = spareBytes;
      spare = nullptr;
      spareBytes = 0;
    }
    unmapSpare();
  }
}

bool PpmMemory::reserve(uint32_t megabytes) {
  uint32_t size = megabytes << 20;
  if (heap != nullptr && size == arenaSize) return true;
  uint32_t allocated = size / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
  size_t bytes = size_t{allocated} + kTailPadding;
  if constexpr (build::kKeepBuffersAcrossRuns) {
    if (takeKeptBlock(size, allocated, bytes)) return true;
  }
  release();
  if constexpr (build::kKeepBuffersAcrossRuns) unmapSpare();
  // The model reads its arena at random places: the large-page allocation
  // saves most of the address-translation misses. It comes zero-filled.
  heap = static_cast<uint8_t*>(AllocateLarge(bytes));
  if (heap == nullptr) return false;
  heapBytes = bytes;
  lastUnit = allocated - kPpmUnitSize;
  arenaSize = size;
  return true;
}

// Fuzz inputs change the arena size, or drop the arena, on nearly every
// run, and every new mapping costs a fresh zero-filled large page: the block
// mapped last is kept (as the spare while there is no arena) and holds any
// arena that fits. Its tail padding is zeroed as a new mapping's would be;
// accesses past it are caught by checkRange. true when it holds this one.
bool PpmMemory::takeKeptBlock(uint32_t size, uint32_t allocated, size_t bytes) {
  if (heap == nullptr && spare == nullptr && processSpare != nullptr) {
    spare = processSpare;
    spareBytes = processSpareBytes;
    processSpare = nullptr;
    processSpareBytes = 0;
  }
  if (heap == nullptr && spare != nullptr) {
    heap = spare;
    heapBytes = spareBytes;
    spare = nullptr;
    spareBytes = 0;
  }
  if (heap == nullptr || bytes > heapBytes) return false;
  std::memset(heap + allocated, 0, kTailPadding);
  lastUnit = allocated - kPpmUnitSize;
  arenaSize = size;
  textPos = loUnit = hiUnit = unitsStart = unitsFloor = 0;
  std::memset(freeLists, 0, sizeof freeLists);
  return true;
}

void PpmMemory::unmapSpare() {
  FreeLarge(spare, spareBytes);
  spare = nullptr;
  spareBytes = 0;
}

void PpmMemory::release() {
  if constexpr (build::kKeepBuffersAcrossRuns) {
    // Kept for the next reserve (see there); the destructor unmaps it. There
    // is no spare while there is an arena.
    if (heap != nullptr) {
      spare = heap;
      spareBytes = heapBytes;
    }
  } else {
    FreeLarge(heap, heapBytes);
  }
  heap = nullptr;
  heapBytes = 0;
  arenaSize = 0;
  lastUnit = 0;
  textPos = loUnit = hiUnit = unitsStart = unitsFloor = 0;
  std::memset(freeLists, 0, sizeof freeLists);
}

void PpmMemory::reset() {
  std::memset(freeLists, 0, sizeof freeLists);
  textPos = 0;
  uint32_t size2 = kPpmUnitSize * (arenaSize / 8 / kPpmUnitSize * 7);
  uint32_t size1 = arenaSize - size2;
  unitsStart = loUnit = unitsFloor = size1;
  hiUnit = loUnit + size2;
  glueCountdown = 0;
}

void PpmMemory::insertNode(uint32_t block, int cls) {
  store32(block, freeLists[cls]);
  freeLists[cls] = block;
}

uint32_t PpmMemory::removeNode(int cls) {
  uint32_t block = freeLists[cls];
  freeLists[cls] = load32(block);
  return block;
}

void PpmMemory::splitBlock(uint32_t block, int oldClass, int newClass) {
  int surplus = unitsOfClass[oldClass] - unitsOfClass[newClass];
  uint32_t p = block + unitsOfClass[newClass] * kPpmUnitSize;
  int k = classOfUnits[surplus - 1];
  if (unitsOfClass[k] != surplus) {
    k--;
    insertNode(p, k);
    p += unitsOfClass[k] * kPpmUnitSize;
    surplus -= unitsOfClass[k];
  }
  insertNode(p, classOfUnits[surplus - 1]);
}

void PpmMemory::glueFreeBlocks() {
  // The ring's head is a virtual node at address 0.
  uint32_t headNext = 0, headPrev = 0;
  auto next = [&](uint32_t a) { return a == 0 ? headNext : load32(a + 4); };
  auto prev = [&](uint32_t a) { return a == 0 ? headPrev : load32(a + 8); };
  auto setNext = [&](uint32_t a, uint32_t v) {
    if (a == 0)
      headNext = v;
    else
      store32(a + 4, v);
  };
  auto setPrev = [&](uint32_t a, uint32_t v) {
    if (a == 0)
      headPrev = v;
    else
      store32(a + 8, v);
  };
  auto unlink = [&](uint32_t a) {
    uint32_t n = next(a), p = prev(a);
    setNext(p, n);
    setPrev(n, p);
  };

  if (loUnit != hiUnit) *at(loUnit) = 0;
  for (int cls = 0; cls < kPpmClassCount; cls++) {
    while (freeLists[cls] != 0) {
      uint32_t block = removeNode(cls);
      uint32_t first = headNext;
      setNext(block, first);
      setPrev(block, 0);
      setPrev(first, block);
      headNext = block;
      store16(block, kFreeStamp);
      store16(block + 2, unitsOfClass[cls]);
    }
  }
  for (uint32_t p = headNext; p != 0; p = next(p)) {
    for (;;) {
      uint32_t count = load16(p + 2);
      uint32_t after = p + count * kPpmUnitSize;
      if (load16(after) != kFreeStamp) break;
      uint32_t afterCount = load16(after + 2);
      if (count + afterCount >= 0x10000) break;
      unlink(after);
      store16(p + 2, static_cast<uint16_t>(count + afterCount));
    }
  }
  while (headNext != 0) {
    uint32_t p = headNext;
    unlink(p);
    int units = load16(p + 2);
    for (; units > 128; units -= 128, p += 128 * kPpmUnitSize) insertNode(p, kPpmClassCount - 1);
    int cls = classOfUnits[units - 1];
    if (unitsOfClass[cls] != units) {
      cls--;
      int rest = units - unitsOfClass[cls];
      insertNode(p + (units - rest) * kPpmUnitSize, rest - 1);
    }
    insertNode(p, cls);
  }
}

uint32_t PpmMemory::allocUnitsRare(int cls) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    glueFreeBlocks();
    if (freeLists[cls] != 0) return removeNode(cls);
  }
  for (int j = cls + 1; j < kPpmClassCount; j++) {
    if (freeLists[j] != 0) {
      uint32_t block = removeNode(j);
      splitBlock(block, j, cls);
      return block;
    }
  }
  glueCountdown--;
  uint32_t bytes = unitsOfClass[cls] * kPpmUnitSize;
  if (bytes < unitsFloor - textPos) {
    unitsFloor -= bytes;
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

uint32_t PpmMemory::allocContext() {
  if (hiUnit != loUnit) return hiUnit -= kPpmUnitSize;
  if (freeLists[0] != 0) return removeNode(0);
  return allocUnitsRare(0);
}

uint32_t PpmMemory::allocUnits(int n) {
  int cls = classOfUnits[n - 1];
  if (freeLists[cls] != 0) return removeNode(cls);
  uint32_t bytes = unitsOfClass[cls] * kPpmUnitSize;
  if (hiUnit - loUnit >= bytes) {
    uint32_t block = loUnit;
    loUnit += bytes;
    return block;
  }
  return allocUnitsRare(cls);
}

uint32_t PpmMemory::expandUnits(uint32_t block, int n) {
  int oldClass = classOfUnits[n - 1];
  if (oldClass == classOfUnits[n]) return block;
  uint32_t grown = allocUnits(n + 1);
  if (grown != 0) {
    if constexpr (build::kCheckPpmArenaAccesses) {
      checkRange(grown, (n + 1) * kPpmUnitSize);
      checkRange(block, n * kPpmUnitSize);
    }
    std::memmove(heap + grown, heap + block, n * kPpmUnitSize);
    insertNode(block, oldClass);
  }
  return grown;
}

uint32_t PpmMemory::shrinkUnits(uint32_t block, int n, int m) {
  int oldClass = classOfUnits[n - 1];
  int newClass = classOfUnits[m - 1];
  if (oldClass == newClass) return block;
  if (freeLists[newClass] != 0) {
    uint32_t smaller = removeNode(newClass);
    if constexpr (build::kCheckPpmArenaAccesses) {
      checkRange(smaller, m * kPpmUnitSize);
      checkRange(block, n * kPpmUnitSize);
    }
    std::memmove(heap + smaller, heap + block, m * kPpmUnitSize);
    insertNode(block, oldClass);
    return smaller;
  }
  splitBlock(block, oldClass, newClass);
  return block;
}

void PpmMemory::freeUnits(uint32_t block, int n) { insertNode(block, classOfUnits[n - 1]); }

}  // namespace voksfx
