// Prints every module loaded in each running process whose executable is named like the
// argument (letter case ignored), one a line, as the system's module list has it:
//   NAME<tab>wine|other<tab>IMPORTS
// "wine" for a DLL of Wine's own (its image says "Wine builtin DLL" after its DOS header),
// and IMPORTS the DLLs its image imports, at load or delayed, read from the process's memory,
// separated by spaces. Fails (1) when no such process shows any.
#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

class Image {
 public:
  Image(HANDLE process, const BYTE* base) : process_(process), base_(base) {}

  template <typename T>
  bool read(std::size_t offset, T& value) const {
    SIZE_T got = 0;
    return ::ReadProcessMemory(process_, base_ + offset, &value, sizeof value, &got) != 0 && got == sizeof value;
  }

  // The name at `offset`, read up to its end (at most 255 bytes), page by page.
  std::string name(std::size_t offset) const {
    std::string text;
    while (text.size() < 256) {
      const auto at = reinterpret_cast<std::uintptr_t>(base_) + offset + text.size();
      char piece[64];
      const std::size_t toPage = 4096 - (at % 4096);
      const std::size_t n = toPage < sizeof piece ? toPage : sizeof piece;
      SIZE_T got = 0;
      if (::ReadProcessMemory(process_, reinterpret_cast<const void*>(at), piece, n, &got) == 0 || got == 0) break;
      const void* end = std::memchr(piece, '\0', got);
      if (end != nullptr) return text + std::string(piece, static_cast<std::size_t>(static_cast<const char*>(end) - piece));
      text.append(piece, got);
    }
    return {};
  }

  bool wines() const {
    char mark[16];
    return read(sizeof(IMAGE_DOS_HEADER), mark) && std::memcmp(mark, "Wine builtin DLL", sizeof mark) == 0;
  }

  // The DLLs the image names in its import and delay-import tables.
  std::string imports() const {
    IMAGE_DOS_HEADER dos{};
    if (!read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return {};
    const auto nt = static_cast<std::size_t>(dos.e_lfanew);
    DWORD signature = 0;
    WORD magic = 0;
    if (!read(nt, signature) || signature != IMAGE_NT_SIGNATURE) return {};
    const std::size_t optional = nt + sizeof signature + sizeof(IMAGE_FILE_HEADER);
    if (!read(optional, magic)) return {};
    IMAGE_DATA_DIRECTORY directories[IMAGE_NUMBEROF_DIRECTORY_ENTRIES]{};
    const std::size_t at = optional + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                           ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                           : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
    if (!read(at, directories)) return {};
    std::string names;
    const IMAGE_DATA_DIRECTORY loaded = directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (std::size_t i = 0; loaded.VirtualAddress != 0 && i < 4096; ++i) {
      IMAGE_IMPORT_DESCRIPTOR entry{};
      if (!read(loaded.VirtualAddress + i * sizeof entry, entry) || entry.Name == 0) break;
      names += name(entry.Name) + " ";
    }
    const IMAGE_DATA_DIRECTORY delayed = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    for (std::size_t i = 0; delayed.VirtualAddress != 0 && i < 4096; ++i) {
      IMAGE_DELAYLOAD_DESCRIPTOR entry{};
      if (!read(delayed.VirtualAddress + i * sizeof entry, entry) || entry.DllNameRVA == 0) break;
      // The oldest form holds addresses, not offsets.
      const std::size_t offset = (entry.Attributes.AllAttributes & 1) != 0
                                     ? entry.DllNameRVA
                                     : entry.DllNameRVA - static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(base_));
      names += name(offset) + " ";
    }
    if (!names.empty()) names.pop_back();
    return names;
  }

 private:
  HANDLE process_;
  const BYTE* base_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return 1;
  int shown = 0;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = ::Process32FirstW(processes, &process); more; more = ::Process32NextW(processes, &process)) {
    if (::_wcsicmp(process.szExeFile, argv[1]) != 0) continue;
    HANDLE modules = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE) continue;
    HANDLE memory = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.th32ProcessID);
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL next = ::Module32FirstW(modules, &module); next; next = ::Module32NextW(modules, &module)) {
      const Image image(memory, module.modBaseAddr);
      const bool readable = memory != nullptr;
      std::wprintf(L"%ls\t%ls\t%hs\n", module.szModule, readable && image.wines() ? L"wine" : L"other",
                   readable ? image.imports().c_str() : "");
      ++shown;
    }
    if (memory != nullptr) ::CloseHandle(memory);
    ::CloseHandle(modules);
  }
  ::CloseHandle(processes);
  std::fflush(stdout);
  return shown > 0 ? 0 : 1;
}
