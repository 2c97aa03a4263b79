// Windows implementation of the player's files, on CreateFileW, FlushFileBuffers and
// MoveFileExW.
#include <windows.h>

#include "util/files.h"
#include "util/unique_handle.h"
#include "util/wide.h"

namespace util {
namespace {

// Error text for the last Windows error on this thread, so it must be called before any other API
// call overwrites it.
std::string why() { return SystemErrorText(::GetLastError()); }

// How long a refused rename is tried again.
constexpr DWORD kRenameRetryMs = 1000;

}  // namespace

Result<std::string> ReadFileBounded(const std::filesystem::path& path, std::size_t max) {
  // Sharing read, write and delete lets other processes keep using the file during the read.
  UniqueHandle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error{"cannot open " + PathText(path) + ": " + why()};
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) == 0) {
      return Error{"cannot read " + PathText(path) + ": " + why()};
    }
    if (n == 0) return content;
    // Written as a subtraction so the size check cannot overflow; `content` never exceeds `max`.
    if (n > max - content.size()) {
      return Error{PathText(path) + " is larger than " + std::to_string(max) + " bytes"};
    }
    content.append(buffer, n);
  }
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                           const std::function<Status()>& beforeRename) {
  const auto failed = [&](const std::string& reason) {
    return Error{"cannot write " + PathText(path) + ": " + reason};
  };
  const std::wstring target = LinkTarget(path).wstring();
  // A random name, created only when nothing is there yet.
  std::wstring temporary;
  UniqueHandle file;
  // CREATE_NEW fails on a name already taken, so a collision just draws another name, for up to 8
  // tries.
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    temporary = target + L"." + ToWide(RandomName()) + L".tmp";
    // Share mode 0 keeps the file from being opened by others while it is written, and
    // FILE_FLAG_OPEN_REPARSE_POINT stops the open from following a link.
    file =
        UniqueHandle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Any failure other than a name collision ends the attempts at once.
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return failed(why());
  // Deletes the new file on every early return, until the rename succeeds.
  struct RemoveUnlessDone {
    const std::wstring& file;
    bool done = false;
    ~RemoveUnlessDone() {
      if (!done) ::DeleteFileW(file.c_str());
    }
  } guard{temporary};
  while (!content.empty()) {
    // WriteFile takes a DWORD count, so large contents are written in pieces of at most 1 GiB.
    const DWORD chunk =
        content.size() < (DWORD{1} << 30) ? static_cast<DWORD>(content.size()) : DWORD{1} << 30;
    DWORD written = 0;
    if (::WriteFile(file.get(), content.data(), chunk, &written, nullptr) == 0)
      return failed(why());
    // A call that reports success but writes nothing would otherwise loop forever.
    if (written == 0) return failed("nothing was written");
    content.remove_prefix(written);
  }
  if (::FlushFileBuffers(file.get()) == 0) return failed(why());
  // The handle must be closed before the rename can move the file.
  file.reset();
  if (beforeRename) {
    if (auto go = beforeRename(); !go) return go;
  }
  // Write-through: the call returns once the rename is on the disk. A virus scanner or an
  // indexer that has the old file open refuses the rename for a moment.
  const DWORD started = ::GetTickCount();
  while (::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = ::GetLastError();
    // Only sharing, access and lock errors are retried, every 50 ms. The unsigned subtraction
    // stays correct when the tick count wraps.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
         error != ERROR_LOCK_VIOLATION) ||
        ::GetTickCount() - started > kRenameRetryMs) {
      return failed(SystemErrorText(error));
    }
    ::Sleep(50);
  }
  guard.done = true;
  return {};
}

}  // namespace util
