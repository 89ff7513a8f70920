/* What Wine itself charges per file: makes the folders and files of a listing
 * with nothing but the system calls, in one of several call sequences, and
 * prints the time each took. Built and run by bench/wine_file_floor.sh.
 *
 *   wine_file_floor.exe LISTING MODE
 *
 * LISTING has one entry a line: "D path" (a folder) or "F size path" (a
 * file), in the order of a tree walk, paths relative to the current folder
 * with backslashes. MODE names the calls made per file:
 *   create  CreateFileW (CREATE_NEW), WriteFile, CloseHandle
 *   times   create, and SetFileTime on the handle before it is closed
 *   attrs   times, and SetFileAttributesW by name after the close
 *   probe   attrs, and GetFileAttributesW on the name before it is made
 *   posix   create with FILE_FLAG_POSIX_SEMANTICS (an exact-case lookup)
 *   relative  NtCreateFile with the name relative to a handle of its folder
 *           (kept open from the folder's creation), WriteFile, CloseHandle
 *   relposix  relative, and an exact-case lookup
 *   threads  times, but with the folders made first and the files then made
 *           by four threads at once, each taking every fourth file: what a
 *           second thread would buy (the product has one)
 */
#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef NTSTATUS(NTAPI* CreateCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

/* The files of the listing for the threads mode. */
#define MaxFiles 200000
#define Threads 4
static wchar_t* fileNames[MaxFiles];
static unsigned long fileSizes[MaxFiles];
static int fileCount;
static char data[1 << 20];
static const FILETIME stamp = {0x12345678u, 0x01d00000u};

/* Writes size bytes of the data into h. */
static int WriteAll(HANDLE h, unsigned long size) {
  while (size > 0) {
    DWORD piece = size > sizeof data ? (DWORD)sizeof data : (DWORD)size, done = 0;
    if (!WriteFile(h, data, piece, &done, NULL) || done != piece) return 0;
    size -= piece;
  }
  return 1;
}

/* Makes every Threads-th file from the first; returns 0 or the error code. */
static DWORD WINAPI MakeTheirShare(LPVOID first) {
  for (int i = (int)(INT_PTR)first; i < fileCount; i += Threads) {
    HANDLE h = CreateFileW(fileNames[i], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                           CREATE_NEW, 0, NULL);
    if (h == INVALID_HANDLE_VALUE || !WriteAll(h, fileSizes[i])) {
      const DWORD error = GetLastError();
      return error != 0 ? error : 1;
    }
    SetFileTime(h, NULL, NULL, &stamp);
    CloseHandle(h);
  }
  return 0;
}

/* The folders made so far, with a handle of each for the relative modes. */
#define MaxFolders 4096
static wchar_t* folderNames[MaxFolders];
static HANDLE folderHandles[MaxFolders];
static int folderCount;

static HANDLE FolderOf(const wchar_t* name, const wchar_t** rest) {
  const wchar_t* slash = wcsrchr(name, L'\\');
  *rest = slash != NULL ? slash + 1 : name;
  if (slash == NULL) return NULL;
  const size_t n = (size_t)(slash - name);
  for (int i = folderCount - 1; i >= 0; i--)
    if (wcslen(folderNames[i]) == n && wcsncmp(folderNames[i], name, n) == 0)
      return folderHandles[i];
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: wine_file_floor LISTING "
                    "create|times|attrs|probe|posix|relative|relposix|threads\n");
    return 2;
  }
  const char* mode = argv[2];
  const int attrs = strcmp(mode, "attrs") == 0 || strcmp(mode, "probe") == 0;
  const int times = strcmp(mode, "times") == 0 || attrs;
  const int probe = strcmp(mode, "probe") == 0;
  const int posix = strcmp(mode, "posix") == 0 || strcmp(mode, "relposix") == 0;
  const int relative = strncmp(mode, "rel", 3) == 0;
  const int threads = strcmp(mode, "threads") == 0;
  CreateCall create = (CreateCall)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateFile");
  FILE* listing = fopen(argv[1], "rb");
  if (listing == NULL) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  for (size_t i = 0; i < sizeof data; i++) data[i] = (char)('a' + i % 26);
  static char line[4096];
  static wchar_t name[4096];
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  long files = 0, folders = 0;
  while (fgets(line, sizeof line, listing) != NULL) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n < 3) continue;
    if (line[0] == 'D') {
      MultiByteToWideChar(CP_UTF8, 0, line + 2, -1, name, 4096);
      if (!CreateDirectoryW(name, NULL)) {
        fprintf(stderr, "CreateDirectory %s: %lu\n", line + 2, GetLastError());
        return 1;
      }
      if (relative && folderCount < MaxFolders) {
        folderNames[folderCount] = _wcsdup(name);
        folderHandles[folderCount] =
            CreateFileW(name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        folderCount++;
      }
      folders++;
      continue;
    }
    char* path = NULL;
    unsigned long size = strtoul(line + 2, &path, 10);
    MultiByteToWideChar(CP_UTF8, 0, path + 1, -1, name, 4096);
    if (threads) {
      if (fileCount == MaxFiles) {
        fprintf(stderr, "more than %d files\n", MaxFiles);
        return 1;
      }
      fileSizes[fileCount] = size;
      fileNames[fileCount++] = _wcsdup(name);
      files++;
      continue;
    }
    if (probe && GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) {
      fprintf(stderr, "%s exists\n", path + 1);
      return 1;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (relative) {
      const wchar_t* rest;
      UNICODE_STRING part;
      OBJECT_ATTRIBUTES attributes;
      IO_STATUS_BLOCK io;
      HANDLE made;
      part.Buffer = (PWSTR)0;
      InitializeObjectAttributes(&attributes, &part, posix ? 0 : OBJ_CASE_INSENSITIVE,
                                 FolderOf(name, &rest), NULL);
      part.Buffer = (PWSTR)rest;
      part.Length = part.MaximumLength = (USHORT)(wcslen(rest) * sizeof(wchar_t));
      if (create(&made, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, NULL,
                 FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_CREATE,
                 FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0) == 0)
        h = made;
    } else {
      h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                      posix ? FILE_FLAG_POSIX_SEMANTICS : 0, NULL);
    }
    if (h == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "CreateFile %s: %lu\n", path + 1, GetLastError());
      return 1;
    }
    if (!WriteAll(h, size)) return 1;
    if (times) SetFileTime(h, NULL, NULL, &stamp);
    CloseHandle(h);
    if (attrs) SetFileAttributesW(name, FILE_ATTRIBUTE_ARCHIVE);
    files++;
  }
  if (threads) {
    HANDLE workers[Threads];
    for (int t = 0; t < Threads; t++)
      workers[t] = CreateThread(NULL, 0, MakeTheirShare, (LPVOID)(INT_PTR)t, 0, NULL);
    WaitForMultipleObjects(Threads, workers, TRUE, INFINITE);
    for (int t = 0; t < Threads; t++) {
      DWORD code = 1;
      GetExitCodeThread(workers[t], &code);
      if (code != 0) {
        fprintf(stderr, "a thread failed to make its files: %lu\n", code);
        return 1;
      }
    }
  }
  QueryPerformanceCounter(&end);
  const double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
  printf("%s: %ld files, %ld folders, %.3f s, %.1f us a file\n", mode, files, folders, seconds,
         seconds * 1e6 / (double)(files > 0 ? files : 1));
  return 0;
}
