// Linux side of the module and resource services.
//
// A module handle is the base address at which a shared object (or the
// executable) is mapped, as dladdr reports it; the module's file is named by
// the dynamic loader. Resources are the entries of the table that the build
// generated into the module that holds this layer (platform/resources.h).
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/resources.h"

namespace rpjson::platform {

struct Resource {};  // only ever a cast of a ResourceEntry

const std::size_t kMaxModulePath = PATH_MAX;

namespace {

// Resource error codes, the values the Windows resource services give.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorResourceTypeNotFound = 1813;
constexpr std::uint32_t kErrorResourceNameNotFound = 1814;

thread_local std::uint32_t t_last_error = 0;

// The address at which a loaded object's lowest segment is mapped: what
// dladdr reports as dli_fbase for an address inside it.
void* object_base(const dl_phdr_info* info) {
  ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest) {
      lowest = info->dlpi_phdr[i].p_vaddr;
    }
  }
  if (lowest == ~static_cast<ElfW(Addr)>(0)) return nullptr;
  const long page = sysconf(_SC_PAGESIZE);
  const ElfW(Addr) mask =
      page > 0 ? ~static_cast<ElfW(Addr)>(page - 1) : ~static_cast<ElfW(Addr)>(0);
  return reinterpret_cast<void*>((info->dlpi_addr + lowest) & mask);
}

void* executable_base() {
  void* base = nullptr;
  // The dynamic loader lists the executable first.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        *static_cast<void**>(data) = object_base(info);
        return 1;
      },
      &base);
  return base;
}

// Copies `path` into buffer, cut short and terminated.
void copy_path(const std::string& path, char* buffer, std::size_t size) {
  const std::size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

std::string absolute_path(const char* name) {
  if (name[0] == '/') return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) != nullptr) return resolved;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return name;
  return std::string(cwd) + "/" + name;
}

std::string executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The path of the module at `base`, or "" if no module is mapped there.
std::string path_of(void* module) {
  if (module == nullptr || module == executable_base()) return executable_path();
  Dl_info info;
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return std::string();
  }
  return absolute_path(info.dli_fname);
}

}  // namespace

void* module_from_address(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool module_file_name(void* module, char* buffer, std::size_t size) {
  if (size == 0) return false;
  const std::string path = path_of(module);
  if (path.empty()) return false;
  copy_path(path, buffer, size);
  return true;
}

void* module_from_path(const char* path) {
  // One walk over the loaded objects that only records each one's base and
  // name; their paths are worked out after it, so that nothing inside the
  // walk's callback takes the loader's lock again (dladdr, another walk).
  struct Loaded {
    void* base;
    std::string name;
  };
  std::vector<Loaded> loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        static_cast<std::vector<Loaded>*>(data)->push_back(
            Loaded{object_base(info), info->dlpi_name != nullptr ? info->dlpi_name : ""});
        return 0;
      },
      &loaded);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (loaded[i].base == nullptr) continue;
    // The dynamic loader lists the executable first, without a name.
    std::string object_path;
    if (i == 0) {
      object_path = executable_path();
    } else if (!loaded[i].name.empty()) {
      object_path = absolute_path(loaded[i].name.c_str());
    }
    if (!object_path.empty() && object_path == path) return loaded[i].base;
  }
  return nullptr;
}

const Resource* find_resource(void* module, int id, const char* type) {
  if (module == nullptr) module = executable_base();
  if (module == nullptr || module != module_from_address(kModuleResources)) {
    t_last_error = kErrorResourceTypeNotFound;
    return nullptr;
  }
  bool type_seen = false;
  for (std::size_t i = 0; i < kModuleResourceCount; ++i) {
    const ResourceEntry& entry = kModuleResources[i];
    if (std::strcmp(entry.type, type) != 0) continue;
    type_seen = true;
    if (entry.id == id) return reinterpret_cast<const Resource*>(&entry);
  }
  t_last_error = type_seen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound;
  return nullptr;
}

std::size_t resource_size(void* /*module*/, const Resource* resource) {
  if (resource == nullptr) {
    t_last_error = kErrorInvalidHandle;
    return 0;
  }
  return reinterpret_cast<const ResourceEntry*>(resource)->size;
}

const void* load_resource(void* /*module*/, const Resource* resource) {
  if (resource == nullptr) {
    t_last_error = kErrorInvalidHandle;
    return nullptr;
  }
  return reinterpret_cast<const ResourceEntry*>(resource)->data;
}

std::uint32_t last_error() { return t_last_error; }

}  // namespace rpjson::platform
