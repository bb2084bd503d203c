// The endpoint's open-verb class, seen from the process that made it.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/instance_endpoint.h"
#include "app/instance_identity.h"
#include "app/open_verb_class.h"
#include "app/opened_items_inbox.h"

namespace {

// A window shown after the endpoint is made must be one the shell's verb
// reaches: by the time the constructor returns, the class is registered.
// (Registered for another process, a multiple-use class serves this
// process's own apartment too, which is what the test can ask.)
TEST(InstanceEndpointTest, TheVerbsClassIsRegisteredOnceTheEndpointIsMade) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity);
  CLSID class_id{};
  ASSERT_EQ(::CLSIDFromString(kOpenVerbClassId, &class_id), S_OK);
  const auto inbox = std::make_shared<OpenedItemsInbox>(nullptr);
  {
    const InstanceEndpoint endpoint(*identity, std::nullopt, inbox);
    IClassFactory* factory = nullptr;
    EXPECT_EQ(::CoGetClassObject(class_id, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
              S_OK);
    if (factory != nullptr) factory->Release();
  }
  // Revoked with the endpoint.
  IClassFactory* factory = nullptr;
  EXPECT_NE(::CoGetClassObject(class_id, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
            S_OK);
  if (factory != nullptr) factory->Release();
  ::CoUninitialize();
}

}  // namespace
