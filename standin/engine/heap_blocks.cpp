#include "standin/engine/heap_blocks.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standin/engine/test_switches.h"
#include "standin/engine/trace_log.h"
#include "standin/engine/trace_names.h"

namespace standin {
namespace {

struct HeapBlock {
  const char* name;
  std::string bytes;
  void* address = nullptr;
};

std::string Header(std::uint32_t names_offset, bool wide) {
  std::string header(20, '\0');
  std::memcpy(header.data(), &names_offset, sizeof(names_offset));
  const std::uint32_t wide_flag = wide ? 1 : 0;
  std::memcpy(header.data() + 16, &wide_flag, sizeof(wide_flag));
  return header;
}

std::string Wide(const char* ascii) {
  std::string units;
  for (const char* at = ascii; *at != '\0'; ++at) {
    units.push_back(*at);
    units.push_back('\0');
  }
  return units;
}

std::vector<HeapBlock>& Blocks() {
  static std::vector<HeapBlock> blocks;
  return blocks;
}

}  // namespace

void AllocateHeapBlocksIfAsked() {
  std::vector<HeapBlock>& blocks = Blocks();
  if (!blocks.empty() || !SwitchOn(L"VELUNOR_STANDIN_HEAP_BLOCKS")) return;
  // A record whose first field is a small number and the rest zeros: to a
  // loose check an empty list whose names start at that number.
  std::string record(64, '\0');
  record[0] = 0x20;
  blocks.push_back({"small_first_field", record});
  // A whole list in a larger block (a buffer with room to spare).
  std::string roomy = Header(20, true) + Wide("C:\\forged.mp4") + std::string(4, '\0');
  roomy.resize(256, '\0');
  blocks.push_back({"list_with_room", roomy});
  // An exact list naming no file.
  blocks.push_back({"empty_list", Header(20, true) + std::string(2, '\0')});
  for (HeapBlock& block : blocks) {
    block.address = HeapAlloc(GetProcessHeap(), 0, block.bytes.size());
    if (block.address == nullptr) continue;
    std::memcpy(block.address, block.bytes.data(), block.bytes.size());
    TraceLine(kHeapBlockTrace)
        .Text("name", block.name)
        .Handle("address", block.address)
        .Integer("size", static_cast<int64_t>(block.bytes.size()))
        .Write();
  }
}

void CheckHeapBlocks() {
  for (HeapBlock& block : Blocks()) {
    if (block.address == nullptr) continue;
    // A freed block fails validation; one freed and given out again holds
    // other bytes.
    const bool intact = HeapValidate(GetProcessHeap(), 0, block.address) != FALSE &&
                        HeapSize(GetProcessHeap(), 0, block.address) == block.bytes.size() &&
                        std::memcmp(block.address, block.bytes.data(), block.bytes.size()) == 0;
    TraceLine(kHeapBlockCheckedTrace).Text("name", block.name).Flag("intact", intact).Write();
    if (intact) HeapFree(GetProcessHeap(), 0, block.address);
    block.address = nullptr;
  }
}

}  // namespace standin
