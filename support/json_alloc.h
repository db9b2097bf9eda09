// An allocator for rapidjson's parse stacks that reports exhausted memory.
//
// rapidjson's CrtAllocator returns null when malloc fails, and its reader
// then writes through that pointer (Stack::Expand, StackStream::Put): the
// process dies of a memory fault instead of seeing std::bad_alloc. Wherever
// the library or the tool owns a reader privately, it takes this allocator
// instead, so that running out of memory raises std::bad_alloc. rapidjson's
// stack leaves its old buffer in place when the allocation throws, so
// nothing leaks and the reader can be destroyed or used again.
#ifndef RPJSON_SUPPORT_JSON_ALLOC_H_
#define RPJSON_SUPPORT_JSON_ALLOC_H_

#include <cstddef>
#include <cstdlib>
#include <new>

#include <rapidjson/encodings.h>
#include <rapidjson/reader.h>

namespace rpjson::detail {

// CrtAllocator's interface, with std::bad_alloc for a failed allocation.
class ThrowingAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void* Realloc(void* original, std::size_t, std::size_t new_size) {
    if (new_size == 0) {
      std::free(original);
      return nullptr;
    }
    void* block = std::realloc(original, new_size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  static void Free(void* block) { std::free(block); }
};

// rapidjson's SAX reader (UTF-8 in and out) on that allocator.
using SaxReader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator>;

}  // namespace rpjson::detail

#endif  // RPJSON_SUPPORT_JSON_ALLOC_H_
