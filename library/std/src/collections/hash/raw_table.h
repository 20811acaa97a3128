// `RawTable<T>`: the open-addressing table behind `HashMap` and `HashSet`.
//
// One heap block holds the elements and, after them, one control byte per
// bucket:
//
//   [ element buckets-1 ... element 1, element 0 ][ ctrl 0 .. ctrl buckets-1 ][ 16 more ]
//                                                 ^ ctrl_
//
// Element i sits just below the control bytes, at `(T*)ctrl_ - 1 - i`, so
// the table keeps a single pointer. A control byte is
//   0xFF  EMPTY     never used since the last clear: a probe stops here
//   0x80  DELETED   a tombstone: the element left, probes go on past it
//   0x00..0x7F      FULL, holding the top 7 bits of the element's hash (h2)
// The bucket count is a power of two. A lookup starts at `hash & mask` and
// loads 16 control bytes at a time; one SSE2 comparison finds every byte
// equal to h2 (candidates to compare keys with) and one finds the EMPTY
// bytes (the end of the probe). Groups follow each other with a triangular
// stride (16, 32, 48, ... bytes further), which visits every group of a
// power-of-two table.
//
// The 16 bytes after the last bucket repeat the first 16 control bytes, so
// a group loaded near the end reads the buckets it wraps around to. In a
// table of fewer than 16 buckets they sit at 16 + i; the bytes between the
// last bucket and 16 stay EMPTY, so every probe of a small table ends in its
// first group, which sees each bucket once.
//
// At most 7/8 of the buckets are full (all but one for tables of up to 8
// buckets); `growth_left` counts the EMPTY buckets an insertion may still
// take. Removing an element leaves EMPTY when no probe can have passed
// through its bucket (there is an EMPTY byte within the 16 buckets around
// it), else a tombstone; tombstones are reused by insertions and dropped
// when the table is rebuilt. A full table whose live elements would fit in
// half of its capacity is rebuilt at its own size (clearing tombstones);
// otherwise it grows to the next power of two.
//
// A table without a block points at a shared group of 16 EMPTY bytes, with
// mask 0 and no room, so lookups need no special case and the first
// insertion allocates.
//
// Elements move between blocks by relocation (core/src/mem/relocate.h):
// bytewise for trivially relocatable types, else move construction and
// destruction of the source. The hash function is passed to the operations
// that may rebuild the table; it must not panic while the table is being
// rebuilt (the rebuild does not unwind: such a panic ends the process).
#pragma once

#include <emmintrin.h>

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/api.h"
#include "core/src/mem/relocate.h"
#include "core/src/primitive.h"

namespace nolm::std::collections::hash::raw {

inline constexpr usize GROUP_WIDTH = 16;
inline constexpr u8 CTRL_EMPTY = 0xFF;
inline constexpr u8 CTRL_DELETED = 0x80;
inline constexpr usize NOT_FOUND = ~usize(0);

// The control bytes of a table without a block.
alignas(16) inline constexpr u8 EMPTY_CTRL[GROUP_WIDTH] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The set bits of a group match, one per byte position.
struct BitMask {
  u32 bits;
  bool any() const { return bits != 0; }
  usize lowest() const { return usize(__builtin_ctz(bits)); }
  void remove_lowest() { bits &= bits - 1; }
  // Positions below the first set bit (16 when none is set).
  usize trailing_zeros() const { return bits == 0 ? GROUP_WIDTH : usize(__builtin_ctz(bits)); }
  // Positions above the last set bit (16 when none is set).
  usize leading_zeros() const { return bits == 0 ? GROUP_WIDTH : usize(__builtin_clz(bits)) - 16; }
};

// 16 control bytes.
struct Group {
  __m128i v;
  static Group load(const u8* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  static Group load_aligned(const u8* p) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))};
  }
  BitMask match_byte(u8 b) const {
    return {u32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(b)))))};
  }
  BitMask match_empty() const { return match_byte(CTRL_EMPTY); }
  // EMPTY and DELETED are the bytes with the top bit set.
  BitMask match_empty_or_deleted() const { return {u32(_mm_movemask_epi8(v))}; }
  BitMask match_full() const { return {u32(_mm_movemask_epi8(v)) ^ 0xFFFFu}; }
};

inline bool is_full(u8 c) {
  return c < 0x80;
}
inline u8 h2(u64 hash) {
  return u8(hash >> 57);
}

// The elements a table of `bucket_mask + 1` buckets may hold.
inline constexpr usize bucket_mask_to_capacity(usize bucket_mask) {
  return bucket_mask < 8 ? bucket_mask : ((bucket_mask + 1) / 8) * 7;
}
// The bucket count that holds `cap` elements; 0 on overflow.
inline constexpr usize capacity_to_buckets(usize cap) {
  if (cap < 4) return 4;
  if (cap < 8) return 8;
  if (cap > (usize(1) << 60)) return 0;
  usize adjusted = cap * 8 / 7;
  usize b = 16;
  while (b < adjusted) b <<= 1;
  return b;
}

// A walk over the full buckets of a table, group by group.
template <class T>
class RawIter {
 public:
  RawIter() = default;
  RawIter(u8* ctrl, usize buckets, usize items)
      : ctrl_(ctrl), buckets_(buckets), remaining_(items) {
    if (remaining_ != 0) mask_ = Group::load_aligned(ctrl_).match_full();
  }
  // The index of the next full bucket, or NOT_FOUND.
  usize next_index() {
    if (remaining_ == 0) return NOT_FOUND;
    while (!mask_.any()) {
      pos_ += GROUP_WIDTH;
      mask_ = Group::load_aligned(ctrl_ + pos_).match_full();
    }
    usize i = pos_ + mask_.lowest();
    mask_.remove_lowest();
    --remaining_;
    return i;
  }
  T* next() {
    usize i = next_index();
    return i == NOT_FOUND ? nullptr : reinterpret_cast<T*>(ctrl_) - 1 - i;
  }
  usize len() const { return remaining_; }

 private:
  u8* ctrl_ = const_cast<u8*>(EMPTY_CTRL);
  usize buckets_ = 0;
  usize remaining_ = 0;
  usize pos_ = 0;
  BitMask mask_{0};
};

template <class T>
class RawTable {
  static constexpr usize ALIGN = alignof(T) > GROUP_WIDTH ? alignof(T) : GROUP_WIDTH;

 public:
  RawTable() = default;
  // Room for `capacity` elements without growing.
  static RawTable with_capacity(usize capacity) {
    RawTable t;
    if (capacity != 0) t.allocate(buckets_for(capacity));
    return t;
  }
  RawTable(RawTable&& o) noexcept
      : ctrl_(o.ctrl_),
        bucket_mask_(o.bucket_mask_),
        growth_left_(o.growth_left_),
        items_(o.items_) {
    o.reset_empty();
  }
  RawTable& operator=(RawTable&& o) noexcept {
    if (this != &o) {
      drop_elements();
      free_block();
      ctrl_ = o.ctrl_;
      bucket_mask_ = o.bucket_mask_;
      growth_left_ = o.growth_left_;
      items_ = o.items_;
      o.reset_empty();
    }
    return *this;
  }
  RawTable(const RawTable&) = delete;
  RawTable& operator=(const RawTable&) = delete;
  ~RawTable() {
    drop_elements();
    free_block();
  }

  usize len() const { return items_; }
  usize buckets() const { return has_block() ? bucket_mask_ + 1 : 0; }
  usize capacity() const { return items_ + growth_left_; }
  usize growth_left() const { return growth_left_; }
  u8 ctrl(usize i) const { return ctrl_[i]; }

  T* bucket(usize i) const { return reinterpret_cast<T*>(ctrl_) - 1 - i; }

  // The bucket of the element with hash `hash` that `eq` accepts, or
  // NOT_FOUND.
  template <class Eq>
  usize find(u64 hash, Eq&& eq) const {
    const u8 tag = h2(hash);
    usize pos = usize(hash) & bucket_mask_;
    // Most keys sit in their first group, close to bucket `pos`: start
    // fetching that element while the control bytes are still on their
    // way, so that a lookup in a large table waits for one cache miss, not
    // two in a row. The hint asks for no lasting cache space, so that
    // failed lookups (which never read it) do not evict control bytes. A
    // prefetch never faults; the address is formed as an integer since the
    // bucket may not exist (the shared empty group).
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<usize>(ctrl_) - (pos + 1) * sizeof(T)), 0,
        0);
    usize stride = 0;
    for (;;) {
      const Group g = Group::load(ctrl_ + pos);
      for (BitMask m = g.match_byte(tag); m.any(); m.remove_lowest()) {
        const usize i = (pos + m.lowest()) & bucket_mask_;
        if (NOLM_LIKELY(eq(*bucket(i)))) return i;
      }
      if (NOLM_LIKELY(g.match_empty().any())) return NOT_FOUND;
      stride += GROUP_WIDTH;
      pos = (pos + stride) & bucket_mask_;
    }
  }

  // Inserts an element known to be absent; `make(void* at)` constructs it
  // in place. `hasher(const T&)` rehashes elements if the table grows.
  // Returns the new element.
  template <class Hasher, class Make>
  T* insert(u64 hash, Make&& make, Hasher&& hasher) {
    usize i = find_insert_slot(hash);
    u8 old = ctrl_[i];
    if (NOLM_UNLIKELY(growth_left_ == 0 && old == CTRL_EMPTY)) {
      reserve_rehash(1, hasher);
      i = find_insert_slot(hash);
      old = ctrl_[i];
    }
    T* slot = bucket(i);
    make(static_cast<void*>(slot));
    growth_left_ -= old == CTRL_EMPTY ? 1 : 0;
    set_ctrl(i, h2(hash));
    ++items_;
    return slot;
  }

  // Marks bucket `i` free; its element must already be destroyed or moved.
  void erase_no_drop(usize i) {
    const usize before = (i - GROUP_WIDTH) & bucket_mask_;
    const BitMask empty_before = Group::load(ctrl_ + before).match_empty();
    const BitMask empty_after = Group::load(ctrl_ + i).match_empty();
    // A probe reached bucket i without stopping only if a run of at least
    // 16 non-EMPTY buckets covers it.
    u8 c;
    if (empty_before.leading_zeros() + empty_after.trailing_zeros() >= GROUP_WIDTH) {
      c = CTRL_DELETED;
    } else {
      c = CTRL_EMPTY;
      ++growth_left_;
    }
    set_ctrl(i, c);
    --items_;
  }
  void erase(usize i) {
    bucket(i)->~T();
    erase_no_drop(i);
  }
  // Moves the element of bucket `i` into raw memory at `dst` and frees the
  // bucket.
  void take_into(usize i, T* dst) {
    core::mem::relocate_at(bucket(i), dst);
    erase_no_drop(i);
  }

  // Room for `additional` more elements without growing.
  template <class Hasher>
  void reserve(usize additional, Hasher&& hasher) {
    if (NOLM_UNLIKELY(additional > growth_left_)) reserve_rehash(additional, hasher);
  }

  // Shrinks to the smallest table holding max(len, min_size) elements.
  template <class Hasher>
  void shrink_to(usize min_size, Hasher&& hasher) {
    const usize target = min_size > items_ ? min_size : items_;
    if (target == 0) {
      drop_elements();
      free_block();
      reset_empty();
      return;
    }
    const usize b = buckets_for(target);
    if (b < buckets()) resize_to_buckets(b, hasher);
  }

  // Drops every element; the block is kept.
  void clear() {
    drop_elements();
    clear_no_drop();
  }
  // Forgets every element without dropping it (they were moved out).
  void clear_no_drop() {
    if (!has_block()) return;
    __builtin_memset(ctrl_, CTRL_EMPTY, bucket_mask_ + 1 + GROUP_WIDTH);
    items_ = 0;
    growth_left_ = bucket_mask_to_capacity(bucket_mask_);
  }

  RawIter<T> iter() const { return RawIter<T>(ctrl_, buckets(), items_); }

 private:
  // A real table has at least 4 buckets; the shared empty group has mask 0
  // (compared by mask, not address: each binary may have its own copy).
  bool has_block() const { return bucket_mask_ != 0; }

  void reset_empty() {
    ctrl_ = const_cast<u8*>(EMPTY_CTRL);
    bucket_mask_ = 0;
    growth_left_ = 0;
    items_ = 0;
  }

  static usize buckets_for(usize capacity) {
    const usize b = capacity_to_buckets(capacity);
    if (b == 0) ::nolm::alloc::raw_vec::capacity_overflow();
    return b;
  }
  static usize ctrl_offset(usize buckets) {
    return (buckets * sizeof(T) + ALIGN - 1) & ~(ALIGN - 1);
  }
  static ::nolm::alloc::alloc::Layout layout(usize buckets) {
    if (buckets > (usize(1) << 62) / sizeof(T)) ::nolm::alloc::raw_vec::capacity_overflow();
    return {ctrl_offset(buckets) + buckets + GROUP_WIDTH, ALIGN};
  }

  // A fresh block of `buckets` EMPTY buckets; the table must be blockless.
  void allocate(usize buckets) {
    const ::nolm::alloc::alloc::Layout l = layout(buckets);
    u8* base = static_cast<u8*>(__nolm_alloc(l.size, l.align));
    if (base == nullptr) ::nolm::alloc::alloc::handle_alloc_error(l);
    ctrl_ = base + ctrl_offset(buckets);
    bucket_mask_ = buckets - 1;
    __builtin_memset(ctrl_, CTRL_EMPTY, buckets + GROUP_WIDTH);
    growth_left_ = bucket_mask_to_capacity(bucket_mask_);
    items_ = 0;
  }
  void free_block() {
    if (!has_block()) return;
    const usize b = bucket_mask_ + 1;
    const ::nolm::alloc::alloc::Layout l = layout(b);
    __nolm_dealloc(ctrl_ - ctrl_offset(b), l.size, l.align);
  }
  void drop_elements() {
    if constexpr (!::std::is_trivially_destructible_v<T>) {
      RawIter<T> it = iter();
      while (T* p = it.next()) p->~T();
    }
  }

  void set_ctrl(usize i, u8 c) {
    ctrl_[i] = c;
    ctrl_[((i - GROUP_WIDTH) & bucket_mask_) + GROUP_WIDTH] = c;
  }

  // The first EMPTY or DELETED bucket on the probe sequence of `hash`. The
  // table always has one.
  usize find_insert_slot(u64 hash) const {
    usize pos = usize(hash) & bucket_mask_;
    usize stride = 0;
    for (;;) {
      const BitMask m = Group::load(ctrl_ + pos).match_empty_or_deleted();
      if (NOLM_LIKELY(m.any())) {
        usize i = (pos + m.lowest()) & bucket_mask_;
        // In a table smaller than a group, the padding EMPTY bytes map back
        // onto buckets that may be full; the first group has the real
        // free bucket.
        if (NOLM_UNLIKELY(is_full(ctrl_[i])))
          i = Group::load_aligned(ctrl_).match_empty_or_deleted().lowest();
        return i;
      }
      stride += GROUP_WIDTH;
      pos = (pos + stride) & bucket_mask_;
    }
  }

  template <class Hasher>
  NOLM_COLD void reserve_rehash(usize additional, Hasher& hasher) {
    const usize new_items = items_ + additional;
    if (new_items < items_) ::nolm::alloc::raw_vec::capacity_overflow();
    const usize full_cap = bucket_mask_to_capacity(bucket_mask_);
    if (has_block() && new_items <= full_cap / 2) {
      // Mostly tombstones: rebuild at the same size.
      resize_to_buckets(bucket_mask_ + 1, hasher);
    } else {
      resize_to_buckets(buckets_for(new_items > full_cap + 1 ? new_items : full_cap + 1), hasher);
    }
  }

  // Moves every element into a fresh block of `buckets` buckets.
  template <class Hasher>
  void resize_to_buckets(usize buckets, Hasher& hasher) noexcept {
    RawTable fresh;
    fresh.allocate(buckets);
    RawIter<T> it = iter();
    for (usize i = it.next_index(); i != NOT_FOUND; i = it.next_index()) {
      T* src = bucket(i);
      const u64 hash = hasher(static_cast<const T&>(*src));
      const usize j = fresh.find_insert_slot(hash);
      fresh.set_ctrl(j, h2(hash));
      core::mem::relocate_at(src, fresh.bucket(j));
    }
    fresh.items_ = items_;
    fresh.growth_left_ -= items_;
    // Every element has moved: free the old block without dropping.
    free_block();
    ctrl_ = fresh.ctrl_;
    bucket_mask_ = fresh.bucket_mask_;
    growth_left_ = fresh.growth_left_;
    items_ = fresh.items_;
    fresh.reset_empty();
  }

  u8* ctrl_ = const_cast<u8*>(EMPTY_CTRL);
  usize bucket_mask_ = 0;
  usize growth_left_ = 0;
  usize items_ = 0;
};

}  // namespace nolm::std::collections::hash::raw

// The table holds its block through a pointer; nothing points back at it.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::std::collections::hash::raw::RawTable<T>>
    : ::std::true_type {};
