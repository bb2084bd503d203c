// A class object registered with COM for other processes to create
// (CoRegisterClassObject), revoked once when the owner goes.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

class ClassObjectRegistration {
 public:
  ClassObjectRegistration() noexcept = default;
  ~ClassObjectRegistration() { Revoke(); }
  ClassObjectRegistration(ClassObjectRegistration&& other) noexcept
      : cookie_(std::exchange(other.cookie_, 0)) {}
  ClassObjectRegistration& operator=(ClassObjectRegistration&& other) noexcept {
    if (this != &other) {
      Revoke();
      cookie_ = std::exchange(other.cookie_, 0);
    }
    return *this;
  }
  ClassObjectRegistration(const ClassObjectRegistration&) = delete;
  ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;

  // Registers factory as the class's local server for any number of callers;
  // empty when COM refuses.
  static ClassObjectRegistration Register(REFCLSID class_id, IUnknown* factory) noexcept {
    ClassObjectRegistration registration;
    if (FAILED(::CoRegisterClassObject(class_id, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                       &registration.cookie_))) {
      registration.cookie_ = 0;
    }
    return registration;
  }

  explicit operator bool() const noexcept { return cookie_ != 0; }

  void Revoke() noexcept {
    if (const DWORD cookie = std::exchange(cookie_, 0)) ::CoRevokeClassObject(cookie);
  }

 private:
  DWORD cookie_ = 0;
};
