/*
 * Implements a small set of Win32 kernel calls on top of POSIX: clocks, sleeping, path resolution,
 * file reading, string helpers and module queries. A file starts in CreateFileA, which wraps a
 * descriptor in a heap object and hands out its address as the HANDLE; ReadFile and GetFileSize
 * cast it back, and CloseHandle ends its life. Failures are reported Win32 style, through a return
 * value plus a per-thread error code, into which errno is translated. Both path-taking calls
 * accept backslashes by turning them into slashes first.
 */
#include "platform/win32/kernel.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Successful calls leave the old value in place, so it means something only right after a call has
// reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;

// Owns its descriptor: only CloseHandle closes it and frees the object, so a HANDLE dropped
// without that call leaks both.
struct FileHandle {
  int fd;
};

int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

std::string WithSlashes(const char* path) {
  std::string converted(path);
  for (char& c : converted)
    if (c == '\\') c = '/';
  return converted;
}

// Lexical normalisation of an absolute path: removes "." and empty components, resolves "..".
std::string Normalise(const std::string& absolute) {
  // Works as a stack: "/a/./b/../c/" pushes a and b, pops b, pushes c and yields "/a/c/". A ".."
  // at the root finds the stack empty and is dropped.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  // A trailing slash survives, and a path with no parts left becomes "/". back() needs a non-empty
  // argument, which the caller ensures by passing a path that starts with '/'.
  if (result.empty() || absolute.back() == '/') result += "/";
  return result;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
  }
}

int programModule;

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = MonotonicNanoseconds();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

// Keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned subtraction of two
// readings still gives the right interval across one wrap.
DWORD timeGetTime() { return (DWORD)(uint64_t)(MonotonicNanoseconds() / 1000000); }

DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD milliseconds) {
  timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept remainder back into wait, so a signal resumes the sleep rather
  // than shortening or restarting it.
  while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!fileName || !*fileName) {
    lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::string path = WithSlashes(fileName);
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      lastError = ErrorFromErrno(errno);
      return 0;
    }
    path = std::string(cwd) + "/" + path;
  }
  std::string full = Normalise(path);
  // The size needed counts the terminator, while the length returned on success does not. For
  // "/a/b" a 4-byte buffer gives 5 and stays untouched; a 5-byte buffer is filled and gives 4.
  if (!buffer || full.size() + 1 > bufferLength) return (DWORD)full.size() + 1;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart) {
    // The result points into the caller's buffer, and is null when the path ends in a slash and so
    // has no file name.
    size_t slash = full.rfind('/');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return (DWORD)full.size();
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, void*, DWORD creationDisposition, DWORD,
                   HANDLE) {
  if (!fileName || !*fileName) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  int flags = (desiredAccess & GENERIC_WRITE) ? ((desiredAccess & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default: lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  std::string path = WithSlashes(fileName);
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // POSIX lets a directory be opened read-only, so the type is checked on the open descriptor,
  // which must be closed again before failing.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // directories do not open as files
    close(fd);
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  return new FileHandle{fd};
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void*) {
  if (bytesRead) *bytesRead = 0;
  if (!file || file == INVALID_HANDLE_VALUE || (!buffer && bytesToRead)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  FileHandle* handle = static_cast<FileHandle*>(file);
  DWORD total = 0;
  // read may deliver less than asked, so it repeats until the request is filled or the file ends.
  // Reaching the end is success with a smaller count, possibly 0.
  while (total < bytesToRead) {
    ssize_t got = read(handle->fd, static_cast<char*>(buffer) + total, bytesToRead - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      lastError = ErrorFromErrno(errno);
      return FALSE;
    }
    if (got == 0) break;
    total += (DWORD)got;
  }
  if (bytesRead) *bytesRead = total;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  if (!file || file == INVALID_HANDLE_VALUE) {
    lastError = ERROR_INVALID_HANDLE;
    return 0xFFFFFFFF;
  }
  struct stat info;
  if (fstat(static_cast<FileHandle*>(file)->fd, &info) != 0) return 0xFFFFFFFF;
  // A 5 GiB file gives 1 in the high half and 0x40000000 in the low half.
  uint64_t size = (uint64_t)info.st_size;
  if (fileSizeHigh) *fileSizeHigh = (DWORD)(size >> 32);
  return (DWORD)size;
}

BOOL CloseHandle(HANDLE object) {
  if (!object || object == INVALID_HANDLE_VALUE) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  FileHandle* handle = static_cast<FileHandle*>(object);
  close(handle->fd);
  delete handle;
  return TRUE;
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxLength) {
  if (!destination || !source || maxLength <= 0) return destination;
  int i = 0;
  // maxLength includes the terminator: with 4, "hello" is cut to "hel".
  for (; i < maxLength - 1 && source[i]; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return destination;
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Null sorts before any string, and two nulls are equal.
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  int order = strcasecmp(a, b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int lstrlenA(LPCSTR text) { return text ? (int)std::strlen(text) : 0; }

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = (int64_t)number * numerator;
  // Widened before negating, since the lowest int has no positive counterpart in 32 bits. For 7 *
  // 3 / 2, half is 1 and (21 + 1) / 2 gives 11; with -7 the magnitude is the same and the result
  // is -11.
  int64_t half = (denominator < 0 ? -(int64_t)denominator : denominator) / 2;
  // Round half away from zero.
  bool negative = (product < 0) != (denominator < 0);
  int64_t magnitude = (product < 0 ? -product : product) + half;
  int64_t quotient = magnitude / (denominator < 0 ? -(int64_t)denominator : denominator);
  int64_t result = negative ? -quotient : quotient;
  // -1 also signals overflow, so callers can't tell it from a genuine result of -1.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return (int)result;
}

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName) return nullptr;
  // Only the address matters: it serves as a unique non-null token for the program itself, and the
  // int is never read.
  return reinterpret_cast<HMODULE>(&programModule);
}
