// Exceptions across modules whose unwinder is linked statically (32-bit
// mingw-w64, DWARF-2 unwinding).
//
// With -static-libgcc every module (the plug-in, each host kit DLL, each
// program) carries an unwinder of its own, which knows only the frames its
// module registered with it at load time. An exception thrown in one module
// and caught in another (a host error leaving the plug-in for its host, an
// exception of the host kit passing through the plug-in) crosses frames of
// both, and that unwinder would stop at the first frame it does not know
// and end the process.
//
// Linked into every module with -Wl,--wrap=_Unwind_Find_FDE, this finds the
// frames the module's own unwinder does not know:
// - in the shared libgcc, when the process has one: a host built with g++'s
//   defaults loads it first, and every module loaded after it, this one
//   included, registers its frames there instead;
// - otherwise in the .eh_frame section of the module that holds the address,
//   registered with this unwinder for the one look-up only (a module may be
//   unloaded later; nothing of it is kept).
// And at load it sets up this module's unwinder, and the shared one if there
// is one, as a first exception would: a personality routine unwinding
// through a module that never threw otherwise fails on the register table
// that only the first unwind fills in.
#include <windows.h>

#include <string.h>
#include <unwind.h>

struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};

const void* __real__Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases);
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);

typedef const void* (*find_fde_fn)(void*, struct dwarf_eh_bases*);
typedef _Unwind_Reason_Code (*backtrace_fn)(_Unwind_Trace_Fn, void*);

static const wchar_t kSharedLibgcc[] = L"libgcc_s_dw2-1.dll";

static HMODULE module_of(const void* address) {
  HMODULE module = NULL;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)address, &module)) {
    return NULL;
  }
  return module;
}

static _Unwind_Reason_Code stop_at_once(struct _Unwind_Context* context,
                                        void* argument) {
  (void)context;
  (void)argument;
  return _URC_END_OF_STACK;
}

// Once per process and shared libgcc (it cannot be unloaded while a module
// that imports it is loaded, and a host that has one keeps it).
static volatile LONG shared_primed = 0;

static void prime_shared(HMODULE shared) {
  if (InterlockedCompareExchange(&shared_primed, 1, 0) != 0) return;
  backtrace_fn backtrace =
      (backtrace_fn)(void (*)(void))GetProcAddress(shared, "_Unwind_Backtrace");
  if (backtrace != NULL) backtrace(stop_at_once, NULL);
}

__attribute__((constructor)) static void prime_unwinders(void) {
  _Unwind_Backtrace(stop_at_once, NULL);
  HMODULE shared = GetModuleHandleW(kSharedLibgcc);
  if (shared != NULL) prime_shared(shared);
}

// The start of the module's .eh_frame: the linker writes its name, nine
// characters, as an offset into a string table that is not loaded ("/4"),
// or cut to eight when it drops the table. The other sections with long
// names are debugging sections, which are discardable. The section starts
// with a CIE (a length, then the id 0).
static const void* frames_of(HMODULE module) {
  const unsigned char* base = (const unsigned char*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return NULL;
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return NULL;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const char* name = (const char*)section->Name;
    const int named = memcmp(name, ".eh_fram", 8) == 0 ||
                      (name[0] == '/' && (section->Characteristics &
                                          IMAGE_SCN_MEM_DISCARDABLE) == 0);
    if (!named || section->Misc.VirtualSize < 8) continue;
    const DWORD* words = (const DWORD*)(base + section->VirtualAddress);
    if (words[0] != 0 && words[0] < section->Misc.VirtualSize &&
        words[1] == 0) {
      return words;
    }
  }
  return NULL;
}

// One registration at a time: two threads registering the same section
// could each take the other's away.
static SRWLOCK registration = SRWLOCK_INIT;

const void* __wrap__Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases) {
  const void* fde = __real__Unwind_Find_FDE(pc, bases);
  if (fde != NULL) return fde;

  HMODULE shared = GetModuleHandleW(kSharedLibgcc);
  if (shared != NULL) {
    prime_shared(shared);
    find_fde_fn find =
        (find_fde_fn)(void (*)(void))GetProcAddress(shared, "_Unwind_Find_FDE");
    if (find != NULL && (fde = find(pc, bases)) != NULL) return fde;
  }

  // This module's frames are registered with this unwinder or with the
  // shared one: registering them again would leave two objects for the same
  // section, of which the removal might take the wrong one.
  HMODULE module = module_of(pc);
  if (module == NULL || module == module_of(&registration)) {
    return NULL;
  }
  const void* frames = frames_of(module);
  if (frames == NULL) return NULL;
  // libgcc's struct object, which it keeps private: six words in GCC 12; room
  // for more.
  void* object[16];
  AcquireSRWLockExclusive(&registration);
  __register_frame_info(frames, object);
  fde = __real__Unwind_Find_FDE(pc, bases);
  __deregister_frame_info(frames);
  ReleaseSRWLockExclusive(&registration);
  return fde;
}
