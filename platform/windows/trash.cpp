// The recycle bin, as Explorer puts files there: the shell's file operation
// (IFileOperation) asked to recycle one item, with no window. The shell takes
// the item by its path; the copy stays held meanwhile, sharing reads and
// deletion but no writes, so its contents cannot change, and whether the file
// that went is the one held is read afterwards from the held handle itself.
// The shell's libraries are loaded on the first use only, so that a run that
// trashes nothing needs neither.
#include "platform/trash.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstring>

#include "platform/windows/held_names.h"

namespace {

typedef HRESULT(WINAPI* InitializeCall)(LPVOID, DWORD);
typedef void(WINAPI* UninitializeCall)();
typedef HRESULT(WINAPI* CreateInstanceCall)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef HRESULT(WINAPI* ItemFromNameCall)(PCWSTR, IBindCtx*, REFIID, void**);

struct ShellCalls {
  InitializeCall Initialize = nullptr;
  UninitializeCall Uninitialize = nullptr;
  CreateInstanceCall CreateInstance = nullptr;
  ItemFromNameCall ItemFromName = nullptr;
};

template <typename Call>
Call Find(HMODULE module, const char* name) {
  return module == nullptr ? nullptr : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const ShellCalls& Shell() {
  static const ShellCalls calls = [] {
    HMODULE com = LoadLibraryW(L"ole32.dll");
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    ShellCalls found;
    found.Initialize = Find<InitializeCall>(com, "CoInitializeEx");
    found.Uninitialize = Find<UninitializeCall>(com, "CoUninitialize");
    found.CreateInstance = Find<CreateInstanceCall>(com, "CoCreateInstance");
    found.ItemFromName = Find<ItemFromNameCall>(shell, "SHCreateItemFromParsingName");
    return found;
  }();
  return calls;
}

// Told of the one delete: refuses it unless the shell says it recycles it,
// and notes whether the item came out in the bin.
class RecycleWatch : public IFileOperationProgressSink {
 public:
  bool Refused = false;
  bool Recycled = false;
  HRESULT Result = S_OK;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IFileOperationProgressSink)) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack, for the one operation.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if (DeleteIsRecycle(flags)) return S_OK;
    Refused = true;
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result, IShellItem* created) override {
    Result = result;
    Recycled = SUCCEEDED(result) && created != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return E_ABORT; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return E_ABORT; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return E_ABORT; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return E_ABORT; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

// The path the shell takes: the final path without its "\\?\" (a share's
// "\\?\UNC\server\..." as "\\server\...").
bool ShellPath(HANDLE file, WCHAR (&out)[2 * MAX_PATH]) {
  WCHAR fixed[2 * MAX_PATH];
  WCHAR* path = nullptr;
  DWORD length = FinalPath(file, fixed, ARRAYSIZE(fixed), path);
  bool fits = length > 0;
  if (fits) {
    LPCWSTR from = path;
    bool share = length >= 8 && CompareStringOrdinal(path, 8, L"\\\\?\\UNC\\", 8, TRUE) == CSTR_EQUAL;
    if (share) {
      from = path + 6;  // keeps "\\" of "\\?\UNC\" as the share's start
    } else if (length >= 4 && CompareStringOrdinal(path, 4, L"\\\\?\\", 4, TRUE) == CSTR_EQUAL) {
      from = path + 4;
    }
    fits = lstrlenW(from) < static_cast<int>(ARRAYSIZE(out));
    if (fits) lstrcpynW(out, from, ARRAYSIZE(out));
    if (fits && share) out[0] = L'\\', out[1] = L'\\';
  }
  if (path != fixed) HeapFree(GetProcessHeap(), 0, path);
  return fits;
}

// Asks the shell to recycle the item at path, with no window; S_OK when it
// says the item is in the bin.
HRESULT Recycle(LPCWSTR path, RecycleWatch& watch) {
  const ShellCalls& shell = Shell();
  if (shell.Initialize == nullptr || shell.CreateInstance == nullptr || shell.ItemFromName == nullptr) {
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  HRESULT started = shell.Initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  IFileOperation* operation = nullptr;
  IShellItem* item = nullptr;
  HRESULT result = shell.CreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                        reinterpret_cast<void**>(&operation));
  if (SUCCEEDED(result)) {
    result = operation->SetOperationFlags(FOF_ALLOWUNDO | FOF_NO_UI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE);
  }
  if (SUCCEEDED(result)) result = shell.ItemFromName(path, nullptr, IID_IShellItem, reinterpret_cast<void**>(&item));
  if (SUCCEEDED(result)) result = operation->DeleteItem(item, &watch);
  if (SUCCEEDED(result)) result = operation->PerformOperations();
  BOOL aborted = FALSE;
  if (SUCCEEDED(result) && SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted) result = E_ABORT;
  if (SUCCEEDED(result) && (watch.Refused || !watch.Recycled)) result = FAILED(watch.Result) ? watch.Result : E_ABORT;
  if (item != nullptr) item->Release();
  if (operation != nullptr) operation->Release();
  if (SUCCEEDED(started) && shell.Uninitialize != nullptr) shell.Uninitialize();
  return result;
}

// Whether the held file still has a name and is not about to lose it.
bool StillThere(HANDLE file) {
  FILE_STANDARD_INFO standard = {};
  return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
         standard.NumberOfLinks > 0 && !standard.DeletePending;
}

}  // namespace

bool DeleteIsRecycle(DWORD flags) { return (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0; }

ActBarrier CheckHeldTrash(const HeldFile& copy, int& error) {
  error = 0;
  WCHAR path[2 * MAX_PATH];
  if (!ShellPath(copy.File, path)) {
    error = static_cast<int>(FailureCode());
    return BarrierNoTrash;
  }
  // A network drive or a volume the system keeps no bin on has none to ask of.
  WCHAR root[2 * MAX_PATH];
  if (!GetVolumePathNameW(path, root, ARRAYSIZE(root))) {
    error = static_cast<int>(FailureCode());
    return BarrierNoTrash;
  }
  UINT kind = GetDriveTypeW(root);
  if (kind == DRIVE_REMOTE || kind == DRIVE_CDROM || kind == DRIVE_NO_ROOT_DIR) return BarrierNoTrash;
  return BarrierNone;
}

BOOL TrashHeldFile(HeldFile& copy, WCHAR* trashedPath, size_t room, const HeldFile*) {
  if (room > 0) trashedPath[0] = 0;
  FileId file;
  if (!ReadFileId(copy.File, file) || !NameIs(copy.Folder, copy.Name, file)) return FALSE;
  WCHAR path[2 * MAX_PATH];
  if (!ShellPath(copy.File, path)) return FALSE;
  // Held through the shell's work: reads and its move shared, writes not.
  HANDLE holder = ReOpenFile(copy.File, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
  if (holder == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(copy.File);
  copy.File = INVALID_HANDLE_VALUE;
  RecycleWatch watch;
  HRESULT result = Recycle(path, watch);
  DWORD error = NO_ERROR;
  if (!StillThere(holder)) {
    // Removed for good after all: while the handle is held, that is undone.
    FILE_DISPOSITION_INFO keep = {FALSE};
    SetFileInformationByHandle(holder, FileDispositionInfo, &keep, sizeof keep);
    error = ErrorNoTrash;
  } else if (FAILED(result)) {
    error = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : ErrorNoTrash;
  } else if (NameIs(copy.Folder, copy.Name, file)) {
    // Another file that took its name was what went; the held one stayed.
    error = ErrorNameMoved;
  }
  if (error == NO_ERROR) {
    WCHAR now[2 * MAX_PATH];
    if (ShellPath(holder, now) && static_cast<size_t>(lstrlenW(now)) < room) lstrcpynW(trashedPath, now, room);
  }
  // The copy's own handle again, for the caller to close as any other.
  copy.File = holder;
  if (error != NO_ERROR) {
    SetLastError(error);
    return FALSE;
  }
  CloseHandle(copy.File);
  copy.File = INVALID_HANDLE_VALUE;
  return TRUE;
}
