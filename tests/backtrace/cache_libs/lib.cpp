// One of the five small shared objects of the mapping-cache fixture; built
// once per LIB_INDEX.
#define NAME2(a, b) a##b
#define NAME(a, b) NAME2(a, b)

extern "C" [[gnu::noinline]] void* NAME(bt_cache_lib_, LIB_INDEX)() {
  return reinterpret_cast<void*>(&NAME(bt_cache_lib_, LIB_INDEX));
}
