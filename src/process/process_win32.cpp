// Windows implementation of process::Find and process::Output, on CreateProcessW, and of
// process::FindRunning, on a Toolhelp32 snapshot.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <chrono>
#include <cwctype>
#include <memory>
#include <optional>
#include <utility>

#include "process/process.h"
#include "util/unique_handle.h"
#include "util/wide.h"

namespace process {
namespace {

using util::UniqueHandle;

class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (initialised_) ::DeleteProcThreadAttributeList(get());
  }
  bool init(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    initialised_ = ::InitializeProcThreadAttributeList(get(), count, 0, &size) != 0;
    return initialised_;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()); }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  bool initialised_ = false;
};

std::string lastErrorText() { return util::SystemErrorText(::GetLastError()); }

// Between a refused start and the second try.
constexpr DWORD kRestartPause = 250;

std::wstring environmentVariable(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(n < size ? n : 0);
  return value;
}

// The non-empty pieces of a ';'-separated list, with the quotes PATH entries may carry.
std::vector<std::wstring> listItems(const std::wstring& list) {
  std::vector<std::wstring> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring item = list.substr(start, end - start);
    std::erase(item, L'"');
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool hasExtension(const std::wstring& name, const wchar_t* extension) {
  const std::wstring ext = extension;
  return name.size() >= ext.size() && lowerCase(name.substr(name.size() - ext.size())) == ext;
}

// Only programs proper run: a .bat or .cmd would run through cmd.exe, which reads its
// arguments as syntax of its own.
bool isProgram(const std::wstring& name) { return hasExtension(name, L".exe") || hasExtension(name, L".com"); }

// A folder named from the root of a drive ("C:\Windows") or a network share. A relative
// PATH entry (".", "tools", "\bin" on the current drive, "C:bin") would be resolved against
// the current directory, which for a download is often the Downloads folder.
bool isAbsoluteFolder(const std::wstring& dir) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const wchar_t drive = static_cast<wchar_t>(dir.empty() ? 0 : dir[0] | 0x20);
  if (dir.size() >= 3 && drive >= L'a' && drive <= L'z' && dir[1] == L':' && separator(dir[2])) return true;
  return dir.size() >= 2 && separator(dir[0]) && separator(dir[1]);
}

// The executable search of a command prompt, without what could run a program planted
// beside the player's files: each absolute PATH directory in order (never the current
// directory, never a relative entry), each trying the name as given when it has an
// extension and then the name with each of PATHEXT's program extensions (.COM, .EXE).
std::optional<std::wstring> search(const std::wstring& program) {
  std::vector<std::wstring> extensions;
  for (std::wstring& ext : listItems(environmentVariable(L"PATHEXT"))) {
    if (isProgram(ext)) extensions.push_back(std::move(ext));
  }
  if (extensions.empty()) extensions = {L".COM", L".EXE"};
  const auto nameStart = program.find_last_of(L"\\/:");
  const bool hasAnExtension =
      program.find(L'.', nameStart == std::wstring::npos ? 0 : nameStart + 1) != std::wstring::npos;

  const auto tryBase = [&](const std::wstring& base) -> std::optional<std::wstring> {
    if (hasAnExtension) {
      if (isProgram(base) && isFile(base)) return base;
      return std::nullopt;
    }
    for (const std::wstring& ext : extensions) {
      if (isFile(base + ext)) return base + ext;
    }
    return std::nullopt;
  };
  if (nameStart != std::wstring::npos) {  // a path: no search
    if (!isAbsoluteFolder(program)) return std::nullopt;
    return tryBase(program);
  }
  for (const std::wstring& dir : listItems(environmentVariable(L"PATH"))) {
    if (!isAbsoluteFolder(dir)) continue;
    const wchar_t last = dir.back();
    if (auto found = tryBase(last == L'\\' || last == L'/' ? dir + program : dir + L'\\' + program)) {
      return found;
    }
  }
  return std::nullopt;
}

// One argument as the C runtime's parser (CommandLineToArgvW rules) gets it back unchanged.
void appendArgument(std::wstring& commandLine, const std::wstring& arg) {
  if (!commandLine.empty()) commandLine += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    commandLine += arg;
    return;
  }
  commandLine += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quotation mark.
    commandLine.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    commandLine += c;
  }
  commandLine.append(backslashes * 2, L'\\');
  commandLine += L'"';
}

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows\\System32");
}

util::Status inheritable(HANDLE handle) {
  if (::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
    return util::Error{"cannot prepare a handle for the child: " + lastErrorText()};
  }
  return {};
}

UniqueHandle openNull(DWORD access) {
  return UniqueHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
}

}  // namespace

util::Result<std::string> Find(const std::string& program) {
  if (auto found = search(util::ToWide(program))) return util::ToUtf8(*found);
  return util::Error{"cannot start " + program + ": " + util::SystemErrorText(ERROR_FILE_NOT_FOUND)};
}

util::Result<std::string> Output(const std::string& program, const std::vector<std::string>& args,
                                 Limits limits) {
  const std::wstring wideProgram = util::ToWide(program);
  const std::optional<std::wstring> path = search(wideProgram);
  if (!path) return util::Error{"cannot start " + program + ": " + util::SystemErrorText(ERROR_FILE_NOT_FOUND)};

  const std::wstring application = *path;
  std::wstring commandLine = L"\"" + *path + L"\"";
  for (const std::string& arg : args) appendArgument(commandLine, util::ToWide(arg));
  // The child starts in the system folder, not in whatever folder this program was started
  // from: nothing it loads or opens by a relative name comes from there.
  const std::wstring directory = systemDirectory();

  UniqueHandle readEnd;
  UniqueHandle writeEnd;
  {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (::CreatePipe(&r, &w, nullptr, 0) == 0) return util::Error{"cannot create a pipe: " + lastErrorText()};
    readEnd = UniqueHandle(r);
    writeEnd = UniqueHandle(w);
  }
  UniqueHandle nullInput = openNull(GENERIC_READ);
  UniqueHandle nullOutput = openNull(GENERIC_WRITE);
  if (!nullInput || !nullOutput) return util::Error{"cannot open the null device: " + lastErrorText()};
  for (HANDLE h : {writeEnd.get(), nullInput.get(), nullOutput.get()}) {
    if (auto made = inheritable(h); !made) return made.error();
  }

  // Only these three handles reach the child, whatever else this process holds.
  AttributeList attributes;
  HANDLE inherited[] = {nullInput.get(), writeEnd.get(), nullOutput.get()};
  if (!attributes.init(1) ||
      ::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr) == 0) {
    return util::Error{"cannot prepare to start " + program + ": " + lastErrorText()};
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullInput.get();
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = nullOutput.get();
  startup.lpAttributeList = attributes.get();

  // A job owns the child and whatever it starts (PowerShell starts helpers of its own), so
  // that nothing is left running if this process gives up on it.
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits, sizeof jobLimits);
  }

  // A start can be refused for a moment: an antivirus scanner holding the file open, a
  // system short of resources (under Wine, a new process that ends before it has started).
  // It is tried once more a moment later, and the error says so.
  PROCESS_INFORMATION started{};
  const auto start = [&]() -> DWORD {
    const BOOL made = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                       EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                                           CREATE_UNICODE_ENVIRONMENT,
                                       nullptr, directory.c_str(), &startup.StartupInfo, &started);
    return made != 0 ? ERROR_SUCCESS : ::GetLastError();
  };
  if (start() != ERROR_SUCCESS) {
    ::Sleep(kRestartPause);
    if (const DWORD refused = start(); refused != ERROR_SUCCESS) {
      return util::Error{"cannot start " + program + " (tried twice): " + util::SystemErrorText(refused)};
    }
  }
  UniqueHandle child(started.hProcess);
  UniqueHandle thread(started.hThread);
  // A child this program gives up on is ended with its whole job, or alone without one.
  struct EndOnExit {
    HANDLE process;
    HANDLE job;
    bool finished = false;
    ~EndOnExit() {
      if (finished) return;
      if (job != nullptr) ::TerminateJobObject(job, 1);
      ::TerminateProcess(process, 1);
    }
  } guard{child.get(), nullptr};
  if (job && ::AssignProcessToJobObject(job.get(), child.get()) != 0) guard.job = job.get();
  ::ResumeThread(thread.get());
  thread.reset();
  writeEnd.reset();  // so reading ends when the child closes its standard output
  nullInput.reset();
  nullOutput.reset();
  const auto deadline = std::chrono::steady_clock::now() + limits.time;

  // An anonymous pipe cannot be read with a time-out, so it is read only as far as it holds
  // data, and looked at again shortly while it is empty.
  std::string output;
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr) == 0) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return util::Error{"cannot read the output of " + program + ": " + lastErrorText()};
    }
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return TimeLimitError(program, limits);
      ::Sleep(5);
      continue;
    }
    DWORD n = 0;
    if (::ReadFile(readEnd.get(), buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) == 0) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return util::Error{"cannot read the output of " + program + ": " + lastErrorText()};
    }
    if (n > limits.output - output.size()) return OutputLimitError(program, limits);
    output.append(buffer, n);
  }
  readEnd.reset();

  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  const DWORD waited = ::WaitForSingleObject(child.get(), wait);
  if (waited == WAIT_TIMEOUT) return TimeLimitError(program, limits);  // closed its output, kept running
  if (waited != WAIT_OBJECT_0) return util::Error{"cannot wait for " + program + ": " + lastErrorText()};
  guard.finished = true;
  DWORD status = 0;
  if (::GetExitCodeProcess(child.get(), &status) == 0) {
    return util::Error{"cannot wait for " + program + ": " + lastErrorText()};
  }
  if (status != 0) return util::Error{program + " exited with status " + std::to_string(status)};
  return output;
}

util::Result<std::vector<RunningProcess>> FindRunning(const std::string& name) {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return util::Error{"CreateToolhelp32Snapshot failed: " + lastErrorText()};
  const std::wstring wanted = util::ToWide(name);
  std::vector<RunningProcess> found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more != 0 && found.size() < kMaxRunning;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), static_cast<int>(wanted.size()), TRUE) !=
        CSTR_EQUAL) {
      continue;
    }
    RunningProcess running;
    running.pid = entry.th32ProcessID;
    // The least access there is: an elevated process of the same user grants it.
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process) {
      std::wstring path(32768, L'\0');  // the longest path Windows has
      DWORD size = static_cast<DWORD>(path.size());
      if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size) != 0) {
        path.resize(size);
        running.image = std::filesystem::path(path);
      }
    }
    found.push_back(std::move(running));
  }
  return found;
}

bool SnapshotAvailable() { return true; }

// A process's arguments are readable by the same user and administrators alone.
void RemoveOpeningFile(const std::filesystem::path&) {}

util::Status OpenInBrowser(const std::string& url, const std::filesystem::path&) {
  // The shell's handler of addresses, run by rundll32 from the system folder: it starts the
  // user's default browser, and this process loads none of the shell's window libraries.
  const std::wstring directory = systemDirectory();
  const std::wstring application = directory + L"\\rundll32.exe";
  std::wstring commandLine = L"\"" + application + L"\" url.dll,FileProtocolHandler ";
  commandLine += util::ToWide(url);  // this program's own address: no spaces, no quotes
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT, nullptr, directory.c_str(), &startup, &started) == 0) {
    return util::Error{"cannot start rundll32: " + lastErrorText()};
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

}  // namespace process
