/*
 * Swaps one entry in the import address table of the running executable and later puts it back.
 * The constructor walks the PE headers in memory to the slot, saves the pointer it holds and
 * writes the replacement; the destructor writes the saved pointer back. Other modules have tables
 * of their own, so their calls are not affected. Two objects on one slot must be destroyed in
 * reverse order, because each restores what it found.
 */
#include "standin/engine/import_replacement.h"

#include <cstring>

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  // Equal only when both strings ended together: "ole32" against "ole32.dll" compares the
  // terminator with '.' and fails.
  return *a == *b;
}

// The import address table slot of dll!function in the main executable.
const void** FindImportSlot(const char* dll, const char* function) {
  auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    if (!SameNameIgnoringCase(reinterpret_cast<const char*>(base + descriptor->Name), dll)) {
      continue;
    }
    // The lookup table names the functions; the address table holds them.
    const DWORD lookup_at = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                : descriptor->FirstThunk;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + lookup_at);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    // The two tables run in parallel, so both pointers must advance on each pass, skipped entries
    // included.
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++addresses) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
        return reinterpret_cast<const void**>(&addresses->u1.Function);
      }
    }
  }
  return nullptr;
}

// The slot's page may be read-only, so it is made writable for the store and then given back its
// former protection.
void WriteSlot(const void** slot, const void* value) {
  DWORD protection = 0;
  ::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
  *slot = value;
  ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}  // namespace

ImportReplacement::ImportReplacement(const char* dll, const char* function, const void* replacement)
    : slot_(FindImportSlot(dll, function)) {
  // Without a slot there is nothing to restore, and the destructor tests the same pointer.
  if (slot_ == nullptr) return;
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

ImportReplacement::~ImportReplacement() {
  if (slot_ != nullptr) WriteSlot(slot_, original_);
}
