/*
 * Reads the user, session and elevation of a Windows access token and derives from them the
 * endpoint's names and its access list. The lookups for this process and for another differ only
 * in how they reach a token: both end in IdentityOfToken, which gives an identity only when all
 * three parts could be read. The lookups and the descriptor builder are noexcept, so a failed call
 * or a standard exception comes back as an empty result.
 */
#include "app/instance_identity.h"

#include <sddl.h>

#include <exception>
#include <vector>

namespace {

constexpr wchar_t kEndpointPrefix[] = L"VelunorPlayer-";

template <typename Value>
std::optional<Value> TokenValue(HANDLE token, TOKEN_INFORMATION_CLASS kind) noexcept {
  Value value{};
  DWORD size = 0;
  if (!::GetTokenInformation(token, kind, &value, sizeof(value), &size)) return std::nullopt;
  return value;
}

std::optional<std::wstring> TokenUserSid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The call above passes no buffer, so it fails by design and only reports the size needed; a
  // size still at zero means the token could not be queried.
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  // The SID pointer leads into buffer, which must therefore outlive this conversion.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return std::nullopt;
  }
  // The string was allocated by the system, so it is owned before the copy below, which may throw.
  const UniqueLocalMemory owned(text);
  return std::wstring(text);
}

}  // namespace

std::wstring InstanceIdentity::EndpointStem() const {
  // User "S-1-5-21-7" in session 2, elevated, gives "VelunorPlayer-S-1-5-21-7-2-elevated".
  return kEndpointPrefix + user + L"-" + std::to_wstring(session) + (elevated ? L"-elevated" : L"");
}

std::wstring InstanceIdentity::PipeName() const { return L"\\\\.\\pipe\\" + EndpointStem(); }

std::wstring InstanceIdentity::ClaimName() const { return L"Local\\" + EndpointStem(); }

std::optional<InstanceIdentity> IdentityOfToken(HANDLE token) noexcept {
  try {
    std::optional<std::wstring> user = TokenUserSid(token);
    const std::optional<DWORD> session = TokenValue<DWORD>(token, TokenSessionId);
    const std::optional<TOKEN_ELEVATION> elevation =
        TokenValue<TOKEN_ELEVATION>(token, TokenElevation);
    if (!user || !session || !elevation) return std::nullopt;
    return InstanceIdentity{std::move(*user), *session, elevation->TokenIsElevated != 0};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<InstanceIdentity> CurrentInstanceIdentity() noexcept {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const UniqueKernelHandle owned(token);
  return IdentityOfToken(token);
}

std::optional<InstanceIdentity> IdentityOfProcess(DWORD process_id) noexcept {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return std::nullopt;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
  // IdentityOfToken only borrows the token; closing it is left to this function.
  const UniqueKernelHandle owned(token);
  return IdentityOfToken(token);
}

UniqueLocalMemory UserOnlySecurityDescriptor(const InstanceIdentity& identity) noexcept {
  try {
    // P: protected, nothing inherited. GA: generic all, for the user only.
    const std::wstring text = L"D:P(A;;GA;;;" + identity.user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
      return UniqueLocalMemory();
    }
    return UniqueLocalMemory(descriptor);
  } catch (const std::exception&) {
    return UniqueLocalMemory();
  }
}
