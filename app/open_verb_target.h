// The open verb's drop target: the shell hands a whole selection of files to
// it in one call, through COM, when the user opens them. Served by the
// primary as a local COM server (started with "-Embedding" when none runs);
// its items join the same batches as forwarded launches.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/instance_identity.h"
#include "app/opened_items_inbox.h"
#include "win32/com_ptr.h"

// The class object that makes the verb's drop targets; they hand the files
// dropped on them to `inbox`. Callers other than `identity` are refused.
ComPtr<IClassFactory> MakeOpenVerbClassFactory(std::shared_ptr<OpenedItemsInbox> inbox,
                                               InstanceIdentity identity) noexcept;

// The files of a data object's file list (CF_HDROP), as they are: nothing
// when it has none, or when the list is not whole, names more than
// kMaxOpenItems files, or holds a name that is not an absolute path of at
// most kMaxOpenItemUnits units of valid UTF-16. Such a list is refused whole.
std::optional<std::vector<std::wstring>> ReadOpenedFileList(IDataObject* data) noexcept;

// Who calls the COM method being served.
enum class ComCaller {
  // The same user in the same session at the same elevation.
  kThisInstance,
  // Anyone else, or a caller COM cannot name.
  kOther,
  // No call from another process is being served (the method was called
  // directly in this process): there is nobody to check.
  kNoCallContext,
};
ComCaller IdentifyComCaller(const InstanceIdentity& identity) noexcept;
