// Windows side of the module and resource services: the kernel's own module
// lookup, file name and resource functions. A module handle is an HMODULE
// and a resource an HRSRC.
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace rpjson::platform {

struct Resource {};  // only ever a cast of an HRSRC

// MAX_PATH: the buffer size that module file names are asked for with.
const std::size_t kMaxModulePath = MAX_PATH;

void* module_from_address(const void* address) {
  HMODULE module = nullptr;
  // The call's own result is not needed: on failure the handle stays null.
  (void)GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(address),
                           &module);
  // That lookup counted one more reference to the module. Nothing here needs
  // the module kept loaded, and a reference taken by every call (the log
  // asks for each record) would keep a host from ever unloading the library:
  // it is given back at once.
  if (module != nullptr) FreeLibrary(module);
  return module;
}

bool module_file_name(void* module, char* buffer, std::size_t size) {
  if (size == 0) return false;
  const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  // Written into a buffer of our own first: older systems (and Wine) leave
  // a path that does not fit unterminated, and a failed call must leave the
  // caller's buffer as it was.
  std::vector<char> path(capacity, '\0');
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), path.data(), capacity);
  if (n == 0) return false;
  const std::size_t length = n < capacity ? n : capacity - 1;
  for (std::size_t i = 0; i < length; ++i) buffer[i] = path[i];
  buffer[length] = '\0';
  return true;
}

void* module_from_path(const char* path) {
  // A null name would give the executable; no path names no module.
  if (path == nullptr || path[0] == '\0') return nullptr;
  return GetModuleHandleA(path);
}

const Resource* find_resource(void* module, int id, const char* type) {
  const HRSRC resource = FindResourceA(static_cast<HMODULE>(module), MAKEINTRESOURCEA(id), type);
  return reinterpret_cast<const Resource*>(resource);
}

std::size_t resource_size(void* module, const Resource* resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return SizeofResource(static_cast<HMODULE>(module),
                        reinterpret_cast<HRSRC>(const_cast<Resource*>(resource)));
}

const void* load_resource(void* module, const Resource* resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const HGLOBAL loaded = LoadResource(static_cast<HMODULE>(module),
                                      reinterpret_cast<HRSRC>(const_cast<Resource*>(resource)));
  if (loaded == nullptr) return nullptr;
  return LockResource(loaded);
}

std::uint32_t last_error() { return GetLastError(); }

}  // namespace rpjson::platform
