#include "module_memory.hpp"

#include <cstdlib>
#include <new>

namespace lumek::wasm {
namespace {

// Every block starts 8 bytes after what malloc gave: the size that was asked
// for, and a seal that ties it to the block's address. A wrong size, an
// address that was never handed out, or a block given back twice breaks the
// seal (malloc writes its own links over a freed block's first bytes).
struct BlockHeader {
    std::uint32_t size;
    std::uint32_t seal;
};
static_assert(sizeof(BlockHeader) == 8);

constexpr std::uint32_t kLargestBlock = 0x7fffffff;
constexpr std::uint32_t kSealKey = 0x4c46424b;
constexpr std::uint64_t kPageBytes = 65536;

std::uint32_t seal_of(std::uint32_t address, std::uint32_t size) {
    return address ^ size ^ kSealKey;
}

std::uint64_t memory_bytes() {
    return static_cast<std::uint64_t>(__builtin_wasm_memory_size(0)) * kPageBytes;
}

}  // namespace
}  // namespace lumek::wasm

// Built without exceptions, the C++ library's operator new returns null when
// malloc fails, and the containers then write through it. These trap instead.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    lumek::wasm::trap();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace lumek::wasm {

std::uint32_t allocate_block(std::uint32_t size) {
    if (size == 0) return kEmptyBlock;
    if (size > kLargestBlock) trap();
    auto* header = static_cast<BlockHeader*>(std::malloc(std::size_t{size} + sizeof(BlockHeader)));
    if (header == nullptr) trap();
    const std::uint32_t address = address_of(header + 1);
    *header = {size, seal_of(address, size)};
    return address;
}

void release_block(std::uint32_t address, std::uint32_t size) {
    if (size == 0) return;
    if (size > kLargestBlock || address % 8 != 0 || address < sizeof(BlockHeader)) trap();
    require_in_memory(address - sizeof(BlockHeader), 1, sizeof(BlockHeader));
    auto* header = const_cast<BlockHeader*>(pointer_to<BlockHeader>(address)) - 1;
    if (header->size != size || header->seal != seal_of(address, size)) trap();
    header->seal = ~header->seal;
    std::free(header);
}

void require_in_memory(std::uint32_t address, std::uint32_t count, std::uint32_t item_size) {
    const std::uint64_t end = std::uint64_t{address} + std::uint64_t{count} * item_size;
    if (end > memory_bytes()) trap();
}

}  // namespace lumek::wasm
